/*
 * Converts sample levels to meter positions on a decibel scale, works out how shown levels fall
 * between measurements, and decides and words the alert for silent input. Each function gets its
 * earlier value, its target or the current time from the caller and returns the next value, so
 * steps must be fed back by whoever keeps the meters. Missing entries and NaN are turned into
 * defined results here, so that they don't reach a meter or the alert text.
 */
#include "audio/AudioMeterMath.h"

#include "audio/AudioSettingsKeys.h"
#include "foundation/UserDefaults.h"

namespace corvallet {

double AudioMeterMath::rms(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (float v : samples)
        sum += double(v) * double(v);
    return std::sqrt(sum / double(samples.size()));
}

float AudioMeterMath::trackMeterValue(double rms, float gain)
{
    // NaN is tested on its own because std::max(NaN, 0.001) returns its first argument, the NaN.
    const double g = std::isnan(gain) ? 1.0 : std::max(double(gain), 0.001);
    const double level = 20.0 * std::log10(rms * g + kTinyLevel);
    if (!(level >= -60))  // also a NaN level
        return 0;
    if (level < -24)
        return float((level + 60) / 36 * 0.5);
    // An rms of 0.1 at gain 1 is -20 dB, which gives 4 / 12 * 0.2 + 0.5, about 0.57.
    if (level < -12)
        return float((level + 24) / 12 * 0.2 + 0.5);
    return float(std::min((level + 12) / 12 * 0.3 + 0.7, 1.0));
}

AudioMeterMath::LTCLevel AudioMeterMath::ltcMeterLevel(double rms)
{
    // The argument order matters: with the NaN candidate first, std::max passes it on to the check
    // below.
    const double value = std::max((dBFS(rms) + 60) / 60, 0.0);
    if (std::isnan(value))
        return {};
    return {float(value), float(std::min(value, 1.0))};
}

float AudioMeterMath::busStep(float current, float target)
{
    if (target >= current)
        return target;
    return std::max(target, current * 0.88f);
}

std::optional<QList<float>> AudioMeterMath::decayBusLevels(const QList<float>& current, const QList<float>& targets)
{
    QList<float> next = current;
    bool moved = false;
    for (qsizetype i = 0; i < current.size(); ++i) {
        // A bus without a target falls towards 0.
        const float target = i < targets.size() ? targets[i] : 0.0f;
        const float value = busStep(current[i], target);
        // The threshold holds per bus, so one with a smaller step keeps its old value even when
        // another moves.
        if (std::fabs(value - current[i]) > 0.001f) {
            next[i] = value;
            moved = true;
        }
    }
    if (!moved)
        return std::nullopt;
    return next;
}

QList<float> AudioMeterMath::fittedBusLevels(const QList<float>& levels, int busCount)
{
    // A negative count gives an empty list.
    QList<float> out = levels.mid(0, std::max(busCount, 0));
    while (out.size() < busCount)
        out.append(0.0f);
    return out;
}

float AudioMeterMath::staleStep(float value, std::optional<double> lastBufferAt, double now)
{
    if (value <= 0)
        return value;
    if (!lastBufferAt)
        return 0;
    if (now - *lastBufferAt < kStaleAfter)
        return value;
    const float fallen = value * 0.7f;
    // Multiplying by 0.7 alone would only approach 0, so the fall is cut off: 0.0014 becomes
    // 0.00098 and then 0.
    return fallen < 0.001f ? 0.0f : fallen;
}

std::optional<double> AudioMeterMath::secondsSinceAudibleSignal(std::optional<double> liveSince,
                                                                const QList<std::optional<double>>& countedAudibleAt,
                                                                double now)
{
    if (!liveSince || countedAudibleAt.isEmpty())
        return std::nullopt;
    double latest = -INFINITY;
    // Live since 100 with times {none, 130} gives 130, so at 150 the silence is 20 seconds.
    for (const auto& at : countedAudibleAt)
        latest = std::max(latest, at.value_or(*liveSince));
    return std::max(0.0, now - latest);
}

bool AudioMeterMath::silentAlertEnabled(const UserDefaults& defaults)
{
    return defaults.boolValue(AudioSettingsKeys::silentAlertEnabled).value_or(true);
}

double AudioMeterMath::silentAlertSeconds(const UserDefaults& defaults)
{
    double seconds = defaults.doubleValue(AudioSettingsKeys::silentAlertSeconds).value_or(60);
    // std::clamp would let a NaN through.
    if (std::isnan(seconds))
        seconds = 60;
    return std::clamp(seconds, 10.0, 600.0);
}

bool AudioMeterMath::silentAlertHolds(bool enabled, std::optional<double> silentSeconds, double alertSeconds)
{
    return enabled && silentSeconds && *silentSeconds >= alertSeconds;
}

QString AudioMeterMath::silentAlertText(double seconds)
{
    // Caps the value before the cast, since converting a double outside the range of qint64 is
    // undefined.
    constexpr double kLimit = 9.0e15;
    const qint64 s = std::isfinite(seconds) && seconds > 0 ? qint64(std::trunc(std::min(seconds, kLimit))) : 0;
    const QString prefix = QStringLiteral("AUDIO SILENT FOR ");
    auto unit = [](qint64 n, const char* one, const char* many) {
        return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
    };
    if (s < 60)
        return prefix + QString::number(s) + QStringLiteral(" SECONDS");
    if (s < 3600)
        return prefix + unit(s / 60, "MINUTE", "MINUTES");
    QString text = prefix + unit(s / 3600, "HOUR", "HOURS");
    // 3700 seconds are 61 whole minutes, leaving 1 after the hour; a remainder of 0 is not
    // mentioned.
    const qint64 minutes = (s / 60) % 60;
    if (minutes != 0)
        text += QLatin1Char(' ') + unit(minutes, "MINUTE", "MINUTES");
    return text;
}

}  // namespace corvallet
