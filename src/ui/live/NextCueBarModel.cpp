/*
 * Turns the LTC status, the current LTC text and the cuepoint list into one ready-to-draw
 * snapshot, or into nothing. No state is kept between calls, so the result depends on the
 * arguments alone.
 */
#include "ui/live/NextCueBarModel.h"

#include "model/TimecodeSection.h"
#include "ui/kit/Palette.h"

#include <cmath>

namespace corvallet {

std::optional<NextCueBarModel::Shown> NextCueBarModel::shown(LTCStatus status, const QString& currentLTC,
                                                             const QList<Cuepoint>& cuepoints)
{
    if (status != LTCStatus::locked || cuepoints.isEmpty())
        return std::nullopt;
    const auto now = parseTimecodeComponents(currentLTC);
    if (!now)
        return std::nullopt;
    constexpr double kLimit = 3.6e9;  // a million hours
    const Cuepoint* next = nullptr;
    // The first later time in list order wins, so the nearest cue is found only when the list is
    // sorted by time. A cue at exactly the current time counts as passed.
    for (const Cuepoint& c : cuepoints) {
        if (!std::isfinite(c.ltcSeconds) || std::fabs(c.ltcSeconds) > kLimit)
            continue;
        if (c.ltcSeconds > *now) {
            next = &c;
            break;
        }
    }
    if (!next)
        return std::nullopt;
    Shown s;
    s.remaining = std::max(next->ltcSeconds - *now, 0.0);
    s.go = s.remaining <= 0.5;
    if (s.go)
        s.color = Palette::green();
    else if (s.remaining < 3)
        s.color = Palette::red();
    else if (s.remaining < 10)
        s.color = Palette::orange();
    else
        s.color = Palette::accentBlue();
    s.backgroundOpacity = s.go ? 0.22 : 0.08;
    s.phaseText = s.go ? QStringLiteral("GO") : QStringLiteral("STANDBY");
    s.name = next->text.isEmpty() ? QStringLiteral("Cuepoint") : next->text;
    s.atText = QStringLiteral("@ ") + formatSecondsHMS(next->ltcSeconds);
    // Truncated, not rounded: 75.9 s left gives 75 and reads 1:15, and the last second before the
    // cue reads 0:00.
    const qint64 whole = qint64(s.remaining);
    s.timeLeft = QString::number(whole / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(whole % 60, 2, 10, QLatin1Char('0'));
    return s;
}

}  // namespace corvallet
