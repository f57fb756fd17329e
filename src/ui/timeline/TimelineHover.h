#pragma once

#include "model/CueEvent.h"

#include <QImage>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

// Answers with a still frame of the take near a time, or nothing, on the
// main thread, later or at once.
using TimelineThumbnailProvider =
    std::function<void(double time, std::function<void(std::optional<QImage>)> done)>;

// The pointer over the timeline's track: the time under it, the cue nearest
// it and the thumbnail of its whole second. At most one frame request per
// second crossed; requests under way run to their end and a frame is kept
// only when it still belongs to the second under the pointer.
class TimelineHover {
public:
    bool isHovering = false;
    double hoverX = 0;
    double hoverW = 1;
    double hoverThumbTime = 0;
    std::optional<CueEvent> hoverCue;
    std::optional<QImage> hoverThumb;
    int hoverThumbKey = -1;

    // Called when the thumbnail changes.
    void setOnThumbChanged(std::function<void()> handler) { m_onThumbChanged = std::move(handler); }

    // The pointer moved to x on a track `width` wide showing viewStart +
    // visibleSpan.
    void moved(double x, double width, double viewStart, double visibleSpan, double duration,
               const QList<CueEvent>& cues, const TimelineThumbnailProvider& provider);
    // The pointer left the track: the last request's answer is dropped.
    void ended();
    int requestsMade() const { return m_requests; }

private:
    struct Request {
        bool cancelled = false;
    };
    std::function<void()> m_onThumbChanged;
    std::shared_ptr<Request> m_last;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    int m_requests = 0;
};

}  // namespace corvallet
