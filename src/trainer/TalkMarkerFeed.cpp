/*
 * Turns a stream of meter levels into talk start times. Levels of the watched track are smoothed
 * into an envelope, which drives a two-state detector, waiting or talking; the end of a talk only
 * returns it to waiting and is not passed on to the caller.
 */
#include "trainer/TalkMarkerFeed.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {
constexpr double kEnvelopeRelease = 0.06;
}

std::optional<TalkDetector::Event> TalkDetector::process(float level, double time)
{
    if (!talkStart) {
        if (level >= onLevel) {  // false for a level that is not a number
            if (!risingSince)
                risingSince = time;
            lastLoud = time;
            // Loud from 10.0 to 10.5 reports a start at 10.0; one level below onLevel before
            // minTalk has passed discards the rise.
            if (time - *risingSince >= minTalk) {
                talkStart = risingSince;
                return Started{*risingSince};
            }
        } else {
            risingSince.reset();
        }
        return std::nullopt;
    }
    if (level >= offLevel) {
        lastLoud = time;
    } else if (time - lastLoud >= hang) {
        // The silent hang is left out: start 10, last loud 12 and quiet until 13.5 gives 2
        // seconds.
        const double duration = lastLoud - *talkStart;
        talkStart.reset();
        risingSince.reset();
        return Ended{duration};
    }
    return std::nullopt;
}

std::optional<double> TalkMarkerFeed::ingest(int trackIndex, float level, double time)
{
    std::lock_guard guard(m_lock);
    if (!m_armed || trackIndex != m_trackIndex)
        return std::nullopt;
    double decay = 1;
    if (m_lastAt) {
        const double d = time - *m_lastAt;
        if (d >= 0)
            decay = std::exp(-d / kEnvelopeRelease);  // a clock that runs back does not decay
    }
    // Rises at once and falls gradually: 0.2 followed by silence stays above 0.05 for about 83 ms,
    // so brief dips do not restart the rise.
    m_envelope = std::max(level, float(m_envelope * decay));
    m_lastAt = time;
    const auto event = m_detector.process(m_envelope, time);
    if (event && std::holds_alternative<TalkDetector::Started>(*event))
        return std::get<TalkDetector::Started>(*event).at;
    return std::nullopt;
}

void TalkMarkerFeed::configure(const Settings& settings)
{
    // One lock over all the fields keeps ingest from seeing new levels with old detector state.
    std::lock_guard guard(m_lock);
    m_armed = settings.armed;
    m_trackIndex = settings.trackIndex;
    m_detector.onLevel = settings.threshold;
    m_detector.offLevel = 0.6f * settings.threshold;
    m_detector.minTalk = 0.4;
    m_detector.hang = 1.5;
    m_detector.risingSince.reset();
    m_detector.talkStart.reset();
    m_detector.lastLoud = 0;
    m_envelope = 0;
    m_lastAt.reset();
}

bool TalkMarkerFeed::armed() const
{
    std::lock_guard guard(m_lock);
    return m_armed;
}

float TalkMarkerFeed::envelope() const
{
    std::lock_guard guard(m_lock);
    return m_envelope;
}

}  // namespace corvallet
