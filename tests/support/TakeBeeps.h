#pragma once

// A take's sound tracks read back for the beeps a test's sound sources made
// at every whole second of the host clock (JackBeeper, PulseBeeper): where
// each beep lies in its track, when a track's first sample plays, and how
// far a beep lies off its second.

#include <QProcess>
#include <QString>

#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace corvallet::test {

struct Beep {
    double at = 0;      // its first loud sample, in seconds of the track
    double length = 0;  // to its last loud sample
};

// The beeps of a 48 kHz track: its samples above half the beep's `level`
// there, a beep starting after at least half a second below it. One the
// server cut (a capture that opened in its middle, a server that stopped in
// it) is short.
inline std::vector<Beep> beepsOf(const std::vector<float>& samples, float level)
{
    std::vector<Beep> beeps;
    std::optional<std::size_t> lastLoud;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        if (std::abs(samples[n]) < level / 2)
            continue;
        if (!lastLoud || n - *lastLoud > 24000)
            beeps.push_back({double(n) / 48000, 0});
        beeps.back().length = double(n) / 48000 - beeps.back().at;
        lastLoud = n;
    }
    return beeps;
}

// Heard whole: a beep of `seconds` that no cut shortened (a cut beep's
// start is not where it was due).
inline bool wholeBeep(const Beep& beep, double seconds)
{
    return beep.length > seconds - 0.005;
}

// When a sound track's first decoded sample plays, in seconds of the take
// (its codec's priming and the muxer's shift applied, as a player applies
// them); none when ffprobe cannot tell.
inline std::optional<double> trackStart(const QString& movie, const QString& stream)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", stream, "-show_entries",
                                            "frame=best_effort_timestamp_time", "-read_intervals", "%+#1", "-of",
                                            "csv=p=0", movie});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        return std::nullopt;
    bool parsed = false;
    const double at = probe.readAllStandardOutput().split('\n').front().split(',').front().trimmed().toDouble(&parsed);
    return parsed ? std::optional(at) : std::nullopt;
}

// How far `at` lies off the second `from` keeps (from + a whole number).
inline double offTheSecond(double at, double from)
{
    return (at - from) - std::round(at - from);
}

}  // namespace corvallet::test
