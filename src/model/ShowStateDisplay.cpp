/*
 * Turns a show phase and the current time into the banner to show: label, timer text, accent,
 * subtitle, progress and visibility. Timers are computed from whole-second differences and
 * formatted by one of three text helpers, which treat negative and non-finite input as zero.
 * Nothing is stored between calls, so the caller has to ask again as time passes.
 */
#include "model/ShowStateDisplay.h"

#include "model/ShowStateCalculator.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// Pads to at least two digits without cutting longer values: 7 gives "07", 123 gives "123".
QString showStateTwoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

qint64 showStateWholeSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    // The clamp comes before the cast because converting a double outside the range of qint64 is
    // undefined behaviour.
    return qint64(std::floor(std::clamp(seconds, -1e12, 1e12)));
}

}  // namespace

// Changes unit at one hour: 3599 s gives "59:59" as minutes and seconds, 3600 s gives "01:00" as
// hours and minutes.
QString ShowStateDisplay::elapsedText(double seconds)
{
    const qint64 s = std::max<qint64>(0, showStateWholeSeconds(seconds));
    if (s < 3600)
        return showStateTwoDigits(s / 60) + QLatin1Char(':') + showStateTwoDigits(s % 60);
    return showStateTwoDigits(s / 3600) + QLatin1Char(':') + showStateTwoDigits(s % 3600 / 60);
}

QString ShowStateDisplay::shortTimerText(double seconds)
{
    const qint64 s = std::max<qint64>(0, showStateWholeSeconds(seconds));
    // Only the minutes are capped, while the seconds run on: 6059 s is 100 min 59 s and gives
    // "99:59".
    return showStateTwoDigits(std::min<qint64>(99, s / 60)) + QLatin1Char(':') + showStateTwoDigits(s % 60);
}

// Keeps the seconds beyond one hour, with unpadded hours: 5025 s gives "1:23:45".
QString ShowStateDisplay::countdownText(double seconds)
{
    const qint64 s = std::max<qint64>(0, showStateWholeSeconds(seconds));
    if (s < 3600)
        return showStateTwoDigits(s / 60) + QLatin1Char(':') + showStateTwoDigits(s % 60);
    return QString::number(s / 3600) + QLatin1Char(':') + showStateTwoDigits(s % 3600 / 60) + QLatin1Char(':')
           + showStateTwoDigits(s % 60);
}

QString ShowStateDisplay::accentRawValue(Accent accent)
{
    switch (accent) {
    case Accent::neutral:
        return QStringLiteral("neutral");
    case Accent::green:
        return QStringLiteral("green");
    case Accent::yellow:
        return QStringLiteral("yellow");
    case Accent::red:
        return QStringLiteral("red");
    }
    return QStringLiteral("neutral");
}

std::optional<ShowStateDisplay::Accent> ShowStateDisplay::accentFromRawValue(const QString& raw)
{
    // Searches through accentRawValue so both directions share one set of words; a new accent must
    // be added to this list as well to be found.
    for (Accent accent : {Accent::neutral, Accent::green, Accent::yellow, Accent::red})
        if (accentRawValue(accent) == raw)
            return accent;
    return std::nullopt;
}

// Joins the displayed fields into one comparable text. Progress is rounded to three decimals, so a
// smaller change alone gives the same key.
QString ShowStateDisplay::cacheKey() const
{
    const QChar bar(QLatin1Char('|'));
    return label + bar + timerText + bar + accentRawValue(accent) + bar + subtitle.value_or(QString()) + bar
           + (progress ? QString::asprintf("%.3f", *progress) : QString()) + bar
           + (hidden ? QStringLiteral("true") : QStringLiteral("false"));
}

qint64 ShowStateCalculator::wholeSecondsBetween(const QDateTime& from, const QDateTime& to)
{
    if (!from.isValid() || !to.isValid())
        return 0;
    const auto floorSeconds = [](const QDateTime& d) {
        const qint64 ms = d.toMSecsSinceEpoch();
        // Integer division truncates toward zero, so times before the epoch need this form to
        // round down: -1 ms gives -1 s, and -1000 ms also gives -1 s.
        return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    };
    // Rounding each time before subtracting makes the result step when the clock's second changes:
    // from 10.9 s to 11.1 s counts as 1, though only 0.2 s passed.
    return std::max<qint64>(0, floorSeconds(to) - floorSeconds(from));
}

QString ShowStateCalculator::curtainTimeText(const QDateTime& curtain)
{
    static const QString pattern = QStringLiteral("HH:mm");
    return curtain.toLocalTime().toString(pattern);
}

ShowStateDisplay ShowStateCalculator::preshowCountdown(const std::optional<QDateTime>& nextCurtain,
                                                       const QDateTime& now)
{
    if (nextCurtain && nextCurtain->isValid() && now.isValid()) {
        const double ahead = double(now.msecsTo(*nextCurtain)) / 1000.0;
        // A curtain that is due now or has passed gets no countdown; exactly two hours ahead still
        // does and reads "2:00:00".
        if (ahead > 0 && ahead <= 7200) {
            ShowStateDisplay display;
            display.label = QStringLiteral("TOP OF SHOW");
            display.timerText = ShowStateDisplay::countdownText(ahead);
            display.subtitle = curtainTimeText(*nextCurtain);
            return display;
        }
    }
    // The pre-show branch of display uses neither the time nor the interval count, so an invalid
    // time and the 0 do no harm here.
    ShowStateDisplay display = ShowStateCalculator::display(ShowPhase::preshow(), now, 0);
    display.hidden = true;
    return display;
}

ShowStateDisplay ShowStateCalculator::display(const ShowPhase& phase, const QDateTime& now, int intervalCount)
{
    ShowStateDisplay display;
    switch (phase.kind) {
    case ShowPhase::Kind::preshow:
        display.label = QStringLiteral("PRESHOW");
        display.timerText = QStringLiteral("\u2014:\u2014");
        return display;
    case ShowPhase::Kind::act:
        display.label = QStringLiteral("ACT ") + QString::number(phase.number);
        display.timerText = ShowStateDisplay::elapsedText(double(ShowStateCalculator::wholeSecondsBetween(phase.startedAt, now)));
        return display;
    case ShowPhase::Kind::interval: {
        display.label = intervalCount == 1 ? QStringLiteral("INTERVAL")
                                           : QStringLiteral("INTERVAL ") + QString::number(phase.number);
        const qint64 elapsed = ShowStateCalculator::wholeSecondsBetween(phase.startedAt, now);
        // Without a usable planned length there is nothing to count down to, so the timer counts
        // up from the interval's start.
        if (!phase.plannedDuration || !std::isfinite(*phase.plannedDuration)) {
            display.timerText = QStringLiteral("\u2191 ") + ShowStateDisplay::shortTimerText(double(elapsed));
            display.subtitle = QStringLiteral("no duration set");
            return display;
        }
        // Rounded to whole seconds to match elapsed, and clamped so that the cast and the
        // subtraction below cannot overflow.
        const qint64 planned = qint64(std::clamp(std::round(*phase.plannedDuration), -1e9, 1e9));
        const qint64 remaining = planned - elapsed;
        // With 900 s planned, 700 s elapsed leaves 200 and shows "03:20" after a down arrow; 960 s
        // elapsed gives -60 and shows "01:00" after a minus sign.
        display.timerText = remaining >= 0
                                ? QStringLiteral("\u2193 ") + ShowStateDisplay::shortTimerText(double(remaining))
                                : QStringLiteral("\u2212 ") + ShowStateDisplay::shortTimerText(double(-remaining));
        // Red begins one second past the plan; exactly 0 left is still yellow, and exactly 300
        // left is still green.
        display.accent = remaining < 0     ? ShowStateDisplay::Accent::red
                         : remaining < 300 ? ShowStateDisplay::Accent::yellow
                                           : ShowStateDisplay::Accent::green;
        // Goes above 1 in overtime, such as 960 / 900 = 1.067, so a user of this value must expect
        // that. A plan under one second counts as complete, which also avoids dividing by zero.
        display.progress = planned >= 1 ? double(elapsed) / double(planned) : 1.0;
        return display;
    }
    case ShowPhase::Kind::finished:
        display.label = QStringLiteral("TOTAL");
        display.timerText = ShowStateDisplay::elapsedText(phase.totalDuration);
        display.subtitle = QStringLiteral("Final");
        // The total stays visible through 600 s after the end and is hidden from 601 s; without a
        // valid end time it stays visible.
        display.hidden = phase.endedAt.isValid() && phase.endedAt.secsTo(now) > 600;
        return display;
    }
    return display;
}

}  // namespace corvallet
