#pragma once

#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

namespace corvallet {

class UserDefaults;

// The pure measures behind the audio meters and the silent-input alert: how
// a buffer's level maps to a meter value, how meters rise and fall, how long
// the inputs have been silent and how that is said. Callable from any
// thread; nothing here keeps state.
class AudioMeterMath {
public:
    // The smallest normal 32-bit float: keeps log10 of silence finite.
    static constexpr double kTinyLevel = 1.1754944e-38;
    // A meter value above this counts as "signal" for the signal stamps.
    static constexpr float kSignalStampLevel = 0.02f;
    // Sound above this (before the track gain) counts as audible.
    static constexpr double kAudibleDBFS = -60;

    // Root mean square; 0 for an empty buffer.
    static double rms(std::span<const float> samples);
    static double dBFS(double rms) { return 20.0 * std::log10(rms + kTinyLevel); }
    // The track meter scale: below -60 dBFS 0; to -24 dBFS 0 ... 0.5; to
    // -12 dBFS 0.5 ... 0.7; to 0 dBFS 0.7 ... 1 (and 1 above). The gain is
    // taken as at least 0.001 (-60 dB).
    static float trackMeterValue(double rms, float gain);
    static bool isAudible(double rms) { return dBFS(rms) > kAudibleDBFS; }
    // The LTC input scale, linear in dB: -60 dBFS is 0, 0 dBFS is 1. `value`
    // is before the upper limit, for the signal test (> 0.02).
    struct LTCLevel {
        float value = 0;
        float level = 0;
    };
    static LTCLevel ltcMeterLevel(double rms);

    // A muted track or a missing channel: the meter falls by 0.85 a buffer.
    static float mutedFall(float previous) { return previous * 0.85f; }
    // Instant rise, slow fall by 0.97 a buffer.
    static float trackRiseFall(float reported, float previous) { return std::max(reported, previous * 0.97f); }
    // One 0.05 s step of a bus meter towards its target: up at once, down by
    // 0.88 a step but not below the target.
    static float busStep(float current, float target);
    // The displayed bus levels after one step, or none when no bus moved by
    // more than 0.001 (then nothing is written).
    static std::optional<QList<float>> decayBusLevels(const QList<float>& current, const QList<float>& targets);
    // `levels` padded with zeros and cut to `busCount`.
    static QList<float> fittedBusLevels(const QList<float>& levels, int busCount);
    // A meter whose device stopped delivering: after `staleAfter` seconds it
    // falls by 0.7 a tick, and to 0 below 0.001; without a buffer time at all
    // it is 0 at once.
    static float staleStep(float value, std::optional<double> lastBufferAt, double now);
    static constexpr double kStaleAfter = 0.5;

    // Seconds since the latest audible time of the counted tracks, absent
    // times standing for `liveSince`; none outside live mode or without
    // counted tracks.
    static std::optional<double> secondsSinceAudibleSignal(std::optional<double> liveSince,
                                                           const QList<std::optional<double>>& countedAudibleAt,
                                                           double now);

    // The alert's settings, read on every use: corvallet.audio.silentAlertEnabled
    // (true unless a flag says otherwise) and corvallet.audio.silentAlertSeconds
    // (60 unless a number says otherwise, held within 10 ... 600).
    static bool silentAlertEnabled(const UserDefaults& defaults);
    static double silentAlertSeconds(const UserDefaults& defaults);
    // The alert holds: enabled, a measure, and at least the setting.
    static bool silentAlertHolds(bool enabled, std::optional<double> silentSeconds, double alertSeconds);
    // "AUDIO SILENT FOR 45 SECONDS", "... 1 MINUTE", "... 2 HOURS 1 MINUTE".
    // Whole seconds, fraction dropped; negative or non-finite counts as 0.
    static QString silentAlertText(double seconds);
};

}  // namespace corvallet
