#include "export/StoredPictureCut.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace corvallet {

namespace {

// Times this close are the same instant (a microsecond, far below a picture's time).
constexpr double kSameTime = 1e-6;

}  // namespace

StoredPictureCut::StoredPictureCut(MediaTime start, MediaTime end)
    : m_start(start), m_end(end), m_startSeconds(start.seconds()), m_endSeconds(end.seconds())
{
}

bool StoredPictureCut::beforeEnd(double shown) const
{
    return shown < m_endSeconds - kSameTime;
}

bool StoredPictureCut::laterShownBeforeEnd(std::size_t from, double after) const
{
    for (std::size_t i = from; i < m_waiting.size(); ++i)
        if (m_waiting[i].timed && beforeEnd(m_waiting[i].shown) && m_waiting[i].shown > after)
            return true;
    return false;
}

void StoredPictureCut::add(EncodedSample sample)
{
    if (m_endKnown || sample.isNull())
        return;
    const MediaTime shown = sample.presentationTime();
    const MediaTime decoded = sample.decodeTime().isValid() ? sample.decodeTime() : shown;
    // A sample decoded at or after the end is shown after it, as is every one
    // decoded after it: none of them is needed.
    if (decoded.isValid() && decoded.seconds() >= m_endSeconds - kSameTime) {
        m_startKnown = true;
        m_endKnown = true;
        return;
    }
    // Every later sample is decoded after this one, so shown after the start.
    if (decoded.isValid() && decoded.seconds() > m_startSeconds + kSameTime)
        m_startKnown = true;
    Waiting waiting;
    waiting.timed = shown.isValid();
    if (waiting.timed) {
        waiting.shown = shown.seconds();
        if (waiting.shown <= m_startSeconds + kSameTime)
            m_shownAtStart = std::max(m_shownAtStart.value_or(waiting.shown), waiting.shown);
    }
    waiting.sample = std::move(sample);
    m_waiting.push_back(std::move(waiting));
}

void StoredPictureCut::finish()
{
    m_startKnown = true;
    m_endKnown = true;
}

std::optional<EncodedSample> StoredPictureCut::take()
{
    while (!m_waiting.empty()) {
        Waiting& front = m_waiting.front();
        if (!front.timed) {
            EncodedSample sample = std::move(front.sample);
            m_waiting.pop_front();
            return sample;
        }
        const bool atOrBeforeStart = front.shown <= m_startSeconds + kSameTime;
        if (atOrBeforeStart && !m_startKnown)
            return std::nullopt;  // a later sample may be the one shown at the start
        if (!beforeEnd(front.shown)) {
            // Shown after the end: kept when a picture shown before it is
            // decoded later (it may be decoded from this one).
            if (laterShownBeforeEnd(1, -std::numeric_limits<double>::infinity())) {
                EncodedSample sample = std::move(front.sample);
                m_waiting.pop_front();
                return sample;
            }
            if (!m_endKnown)
                return std::nullopt;
            m_waiting.pop_front();
            continue;
        }
        const bool followed = laterShownBeforeEnd(1, front.shown);
        if (!followed && !m_endKnown)
            return std::nullopt;  // it may be the last shown before the end
        EncodedSample sample = std::move(front.sample);
        double shown = front.shown;
        m_waiting.pop_front();
        if (atOrBeforeStart && m_shownAtStart && shown == *m_shownAtStart && shown < m_startSeconds) {
            sample = sample.withPresentationTime(m_start);
            shown = m_startSeconds;
        }
        if (!followed && (!m_lastWritten || shown >= *m_lastWritten)) {
            const MediaTime at = sample.presentationTime();
            sample = sample.withDuration(MediaTime{m_end.convertedTo(at.scale).value - at.value, at.scale});
        }
        m_lastWritten = std::max(m_lastWritten.value_or(shown), shown);
        return sample;
    }
    return std::nullopt;
}

Expected<std::optional<EncodedSample>> StoredPictureCut::next(const Read& read)
{
    for (;;) {
        if (std::optional<EncodedSample> kept = take())
            return kept;
        if (isDone())
            return std::optional<EncodedSample>();
        Expected<std::optional<EncodedSample>> sample = read();
        if (!sample)
            return sample.error();
        if (*sample)
            add(std::move(**sample));
        else
            finish();
    }
}

}  // namespace corvallet
