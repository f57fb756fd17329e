/*
 * Turns the stored settings of an overlay widget into values ready for drawing: a colour, a clock
 * text and an image path. The functions keep no state and work from their arguments, though the
 * image lookup also asks the disk. Unusable colour or path input comes back as nullopt, which
 * textColor turns into white.
 */
#include "overlays/OverlayWidgetValues.h"

#include "foundation/Bookmark.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cctype>

namespace corvallet {

QColor textColor(const OverlayWidgetConfig& widget)
{
    return parseOverlayColor(widget.color).value_or(QColor(Qt::white));
}

std::optional<QColor> parseOverlayColor(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString hex = *text;
    // Only outer spaces and tabs go; one between the digits stays and fails the digit check below.
    while (!hex.isEmpty() && (hex.front() == QLatin1Char(' ') || hex.front() == QLatin1Char('\t')))
        hex.remove(0, 1);
    while (!hex.isEmpty() && (hex.back() == QLatin1Char(' ') || hex.back() == QLatin1Char('\t')))
        hex.chop(1);
    hex.remove(QLatin1Char('#'));
    bool ok = false;
    // A text of another length leaves ok false, which is what rejects an empty one: all_of is true
    // for no characters.
    const uint value = hex.size() == 6 ? hex.toUInt(&ok, 16) : 0;
    // toUInt accepts a leading sign or "0x"; six digits exactly are wanted.
    const bool digitsOnly = std::all_of(hex.cbegin(), hex.cend(), [](QChar c) { return isxdigit(c.toLatin1()) != 0; });
    if (!ok || !digitsOnly)
        return std::nullopt;
    // FF8000 gives 255, 128 and 0.
    return QColor((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
}

QString formatWallClock(const QDateTime& date, const QString& pattern)
{
    const QDateTime local = date.toLocalTime();
    const QDate day = local.date();
    const QTime time = local.time();
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    QString text = pattern;
    // yyyy has to go before yy, or 2025 would come out as 2525. Matching is case-sensitive, which
    // keeps MM (month) apart from mm (minute).
    text.replace(QStringLiteral("yyyy"), QStringLiteral("%1").arg(day.year(), 4, 10, QLatin1Char('0')));
    text.replace(QStringLiteral("yy"), two(day.year() % 100));
    text.replace(QStringLiteral("MM"), two(day.month()));
    text.replace(QStringLiteral("dd"), two(day.day()));
    text.replace(QStringLiteral("HH"), two(time.hour()));
    text.replace(QStringLiteral("mm"), two(time.minute()));
    text.replace(QStringLiteral("ss"), two(time.second()));
    return text;
}

std::optional<QString> resolvedPNGPath(const OverlayWidgetConfig& widget, const QString& showFolder)
{
    if (widget.pngRelativePath && !widget.pngRelativePath->isEmpty() && !showFolder.isEmpty()) {
        const QString relative = *widget.pngRelativePath;
        const QString cleaned = QDir::cleanPath(relative);
        // The raw text is split as well, so a/../b.png is refused although it cleans to b.png.
        const bool escapes = QDir::isAbsolutePath(relative) || cleaned == QLatin1String("..")
            || cleaned.startsWith(QLatin1String("../")) || relative.split(QLatin1Char('/')).contains(QStringLiteral(".."));
        if (!escapes) {
            const QString path = QDir(showFolder).filePath(cleaned);
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    // Also reached when the relative path was refused or names no file.
    if (widget.pngBookmarkData) {
        const auto resolved = Bookmark::resolve(*widget.pngBookmarkData);
        if (resolved && QFileInfo(resolved->path).isFile())
            return resolved->path;
    }
    return std::nullopt;
}

}  // namespace corvallet
