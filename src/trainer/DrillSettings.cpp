/*
 * Works out the score factor for the difficulty toggles and turns typed cue numbers into a time
 * range on a take.
 */
#include "trainer/DrillSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace corvallet::DrillSettings {

namespace {

// Takes the text only if all of it is one finite number: "12.5" passes, while "12,5", " 12", "+12"
// and "inf" give none.
std::optional<double> rangeNumber(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    if (ec != std::errc() || end != bytes.constData() + bytes.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool isLightingCue(const CueEvent& cue)
{
    switch (cue.source) {
    case CueSource::grandMA3:
    case CueSource::grandMA2:
    case CueSource::eos:
    // Cues of unknown source count as lighting, so they can bound a range.
    case CueSource::unknown: return true;
    default: return false;
    }
}

}  // namespace

double difficultyMultiplier(bool hideVideo, bool hideHints)
{
    double base = 1.0;
    if (hideVideo && hideHints)
        base = 1.8;
    else if (hideVideo)
        base = 1.5;
    else if (hideHints)
        base = 1.3;
    return base;
}

std::optional<std::pair<double, double>> cueRange(const QList<CueEvent>& cues, const QString& fromText,
                                                  const QString& toText)
{
    QList<CueEvent> lighting;
    for (const CueEvent& cue : cues) {
        if (isLightingCue(cue))
            lighting.append(cue);
    }
    std::stable_sort(lighting.begin(), lighting.end(),
                     [](const CueEvent& a, const CueEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    double start = 0;
    if (const auto from = rangeNumber(fromText)) {
        // The search runs in time order, not by number, so the earliest cue that qualifies sets
        // the start.
        for (const CueEvent& cue : lighting) {
            if (cue.cueNumber >= *from) {
                start = cue.videoTimestamp;
                break;
            }
        }
    }
    double end = std::numeric_limits<double>::max();
    if (const auto to = rangeNumber(toText)) {
        // Searched from the end: with cues 1, 2 and 1 again at 5, 20 and 30 s, "to 1" ends at 30
        // s.
        for (auto it = lighting.crbegin(); it != lighting.crend(); ++it) {
            if (it->cueNumber <= *to) {
                end = it->videoTimestamp;
                break;
            }
        }
    }
    // From 3 to 1, with those cues at 40 s and 5 s, lands here.
    if (end < start)
        return std::nullopt;
    return std::make_pair(start, end);
}

}  // namespace corvallet::DrillSettings
