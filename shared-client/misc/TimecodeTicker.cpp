/*
 * Turns the timecode text of each state document into a frame count tied to a wall-clock instant,
 * then works out the running time from that pair on demand. Ingesting a state updates the transit
 * estimate first and re-anchors with it; the readers only add the elapsed time, capped by the
 * freewheel limit, and change nothing. Text that does not parse removes the count, and the readers
 * then give dashes or no value.
 */
#include "TimecodeTicker.h"

#include <cmath>
#include <limits>

namespace CorvalletKit {

namespace {

// The digits are checked here because QString::toLongLong would also accept surrounding spaces. A
// lone sign or a value beyond 64 bits gives nothing.
std::optional<qint64> tickerWholeNumber(const QString& piece)
{
    qsizetype i = 0;
    if (!piece.isEmpty() && (piece[0] == QLatin1Char('+') || piece[0] == QLatin1Char('-')))
        i = 1;
    if (i >= piece.size())
        return std::nullopt;
    for (qsizetype j = i; j < piece.size(); ++j)
        if (piece[j] < QLatin1Char('0') || piece[j] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = (piece[0] == QLatin1Char('+') ? piece.mid(1) : piece).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<LTCMath::Parsed> LTCMath::parseFrames(const QString& text, qint64 rate)
{
    if (rate < 1)
        return std::nullopt;
    const bool drop = text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('.'));
    QString unified = text;
    unified.replace(QLatin1Char(';'), QLatin1Char(':')).replace(QLatin1Char('.'), QLatin1Char(':'));
    const QStringList pieces = unified.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() != 4)
        return std::nullopt;
    qint64 values[4];
    for (int i = 0; i < 4; ++i) {
        const auto value = tickerWholeNumber(pieces[i]);
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    // Folds the four fields into one count: at rate 25, 01:00:00:12 goes 1, 60, 3600, 90012. An
    // overflow at any step rejects the whole text.
    qint64 frames = values[0];
    auto step = [&](qint64 factor, qint64 add) {
        return !__builtin_mul_overflow(frames, factor, &frames) && !__builtin_add_overflow(frames, add, &frames);
    };
    if (!step(60, values[1]) || !step(60, values[2]) || !step(rate, values[3]))
        return std::nullopt;
    return Parsed{double(frames), drop};
}

QString LTCMath::formatFrames(qint64 rate, bool dropFrame, double frames)
{
    const QString none = QStringLiteral("--:--:--:--");
    // The upper bound is 2^63; converting a double that large to qint64 would be undefined.
    if (rate < 1 || std::isnan(frames) || frames < 0 || frames >= 9.2233720368547758e18)
        return none;
    const qint64 total = qint64(frames);
    const qint64 secs = total / rate;
    const qint64 frame = total - secs * rate;
    const qint64 hours = (secs / 3600) % 24;
    const qint64 minutes = (secs / 60) % 60;
    const qint64 seconds = secs % 60;
    auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds)
           + QLatin1Char(dropFrame ? ';' : ':') + two(frame);
}

void TimecodeTicker::ingestState(const ServerState& state, double now)
{
    freewheelSeconds = state.isDemo ? 90 : 12;
    if (state.ltcSampledAtEpoch && *state.ltcSampledAtEpoch > 1'000'000'000) {
        const double sample = std::clamp(now - *state.ltcSampledAtEpoch, 0.0, 2.0);
        // An estimate of 0 means none yet, so the first sample is taken whole. Later ones weigh a
        // fifth: 0.1 s followed by a 0.2 s sample gives 0.12 s.
        transitEstimate = transitEstimate == 0 ? sample : 0.8 * transitEstimate + 0.2 * sample;
    }
    // The text was true when it was sampled, not on arrival, so the anchor lies earlier by the
    // transit time.
    reanchor(state.ltc, state.fps, now - transitEstimate);
}

void TimecodeTicker::reanchor(const QString& text, double rate, double at)
{
    const double rounded = std::round(rate);
    const bool usable = std::isfinite(rounded) && rounded >= 1 && rounded < 9.2233720368547758e18;
    fps = usable ? qint64(rounded) : 25;
    const auto parsed = LTCMath::parseFrames(text, fps);
    if (!parsed) {
        baseFrames.reset();
        return;
    }
    if (baseFrames) {
        const double predicted = *baseFrames + (at - anchoredAt) * double(fps);
        // At 25 fps, 1000 frames anchored 2 s ago predict 1050. A host count of 1040 is within
        // 12.5 frames and keeps 1050; 1080 is not and replaces it.
        baseFrames = std::abs(parsed->frames - predicted) <= double(fps) * 0.5 ? predicted : parsed->frames;
    } else {
        baseFrames = parsed->frames;
    }
    dropFrame = parsed->dropFrame;
    anchoredAt = at;
}

double TimecodeTicker::elapsed(double t) const
{
    const double e = t - anchoredAt;
    if (std::isnan(e) || e < 0)
        return 0;
    return std::min(e, freewheelSeconds);
}

QString TimecodeTicker::currentText(double t) const
{
    if (!baseFrames)
        return QStringLiteral("--:--:--:--");
    return LTCMath::formatFrames(fps, dropFrame, *baseFrames + elapsed(t) * double(fps));
}

std::optional<double> TimecodeTicker::currentSeconds(double t) const
{
    if (!baseFrames)
        return std::nullopt;
    // Unlike the formatted text, this does not wrap at 24 hours.
    return (*baseFrames + elapsed(t) * double(fps)) / double(fps);
}

bool TimecodeTicker::isHolding(double t) const
{
    return baseFrames && t - anchoredAt > freewheelSeconds;
}

}  // namespace CorvalletKit
