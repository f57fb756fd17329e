/*
 * Turns pointer moves into the time, nearby cue and thumbnail under the pointer. moved() asks the
 * provider for a frame only when the second changes; the answer is checked against the current
 * state before it is kept, and ended() clears that state.
 */
#include "ui/timeline/TimelineHover.h"

#include "library/HoverThumbnails.h"
#include "ui/timeline/TimelineCueIndex.h"

#include <algorithm>

namespace corvallet {

void TimelineHover::moved(double x, double width, double viewStart, double visibleSpan, double duration,
                          const QList<CueEvent>& cues, const TimelineThumbnailProvider& provider)
{
    hoverX = x;
    hoverW = width;
    isHovering = true;
    const double t = std::clamp(viewStart + x / std::max(width, 1.0) * visibleSpan, 0.0, std::max(duration, 0.0));
    hoverCue.reset();
    if (const auto i = TimelineCueIndex::nearestCue(cues, t, 0.018 * visibleSpan))
        hoverCue = cues[*i];
    // Set before the provider runs, which may answer at once: the callback compares its key with
    // this time.
    hoverThumbTime = t;
    if (!provider || !(duration > 0))
        return;
    const int key = hoverBucket(t);
    if (key == hoverThumbKey)
        return;
    hoverThumbKey = key;
    ++m_requests;
    auto request = std::make_shared<Request>();
    m_last = request;
    std::weak_ptr<int> alive = m_alive;
    provider(t, [this, alive, request, key](std::optional<QImage> image) {
        // alive comes first: the callback holds the request itself, but this object may be gone.
        if (alive.expired() || request->cancelled)
            return;
        if (isHovering && image && hoverBucket(hoverThumbTime) == key) {
            hoverThumb = std::move(image);
            if (m_onThumbChanged)
                m_onThumbChanged();
        }
    });
}

void TimelineHover::ended()
{
    hoverCue.reset();
    isHovering = false;
    hoverThumb.reset();
    hoverThumbKey = -1;
    if (m_last)
        m_last->cancelled = true;
    m_last.reset();
}

}  // namespace corvallet
