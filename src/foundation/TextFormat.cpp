/*
 * Turns durations, times and strings into short display text. Both duration formatters go through
 * wholeSeconds(), which drops fractions and makes unusable input 0, while fittedToBytes() shortens
 * text to a UTF-8 size, keeping visible characters whole where it can.
 */
#include "TextFormat.h"

#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// Whole seconds of a non-negative duration; huge values are clamped so the
// arithmetic below cannot overflow.
qint64 wholeSeconds(double seconds)
{
    // NaN and infinity become 0 along with negatives, so they show as "0:00".
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    // Well inside the qint64 range, beyond which the cast would be undefined.
    constexpr double kLimit = 9.0e15;
    return static_cast<qint64>(std::trunc(std::min(seconds, kLimit)));
}

QString twoDigits(qint64 value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

}  // namespace

// 3599.9 gives "59:59", and 3725 gives "1:02:05".
QString formatClockDuration(double seconds)
{
    const qint64 s = wholeSeconds(seconds);
    if (s < 3600)
        return QString::number(s / 60) + QLatin1Char(':') + twoDigits(s % 60);
    return QString::number(s / 3600) + QLatin1Char(':') + twoDigits((s % 3600) / 60) + QLatin1Char(':')
        + twoDigits(s % 60);
}

// Minutes run on past an hour: 3725 gives "62:05".
QString minutesSecondsText(double seconds)
{
    const qint64 s = wholeSeconds(seconds);
    return QString::number(s / 60) + QLatin1Char(':') + twoDigits(s % 60);
}

QString relativeAgoText(const QDateTime& now, const QDateTime& event)
{
    // Millisecond difference divided by 1000 truncates towards zero.
    const qint64 elapsed = event.msecsTo(now) / 1000;
    // An event in the future gives a negative value and reads "0s ago".
    if (elapsed < 60)
        return QString::number(std::max<qint64>(elapsed, 0)) + QStringLiteral("s ago");
    if (elapsed < 3600)
        return QString::number(elapsed / 60) + QStringLiteral("m ago");
    return QString::number(elapsed / 3600) + QStringLiteral("h ago");
}

QString firstUpper(const QString& text)
{
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

QString curlyQuoted(const QString& text)
{
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

QString fittedToBytes(const QString& text, qsizetype bytes)
{
    if (text.toUtf8().size() <= bytes)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    qsizetype used = 0;
    // toNextBoundary() gives -1 at the end, which stops the loop. With room for 3 bytes, "née"
    // keeps n (1) and é (2) and becomes "né".
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
        const qsizetype size = QStringView(text).mid(kept, at - kept).toUtf8().size();
        if (used + size > bytes)
            break;
        used += size;
        kept = at;
    }
    if (kept == 0) {
        // The first character alone is longer: whole code points of it.
        for (char32_t c : QStringView(text).toUcs4()) {
            // The code point's length in UTF-8. An e with a separate combining accent takes 1 + 2
            // bytes, so a limit of 2 keeps the bare e.
            const qsizetype size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
            if (used + size > bytes)
                break;
            used += size;
            // kept counts UTF-16 units, and a code point above 0xFFFF takes two.
            kept += c > 0xFFFF ? 2 : 1;
        }
    }
    return text.left(kept);
}

}  // namespace corvallet
