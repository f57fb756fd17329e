/*
 * Cleans, measures and formats the short texts and numbers of cues and notes. The trimming and
 * number helpers stand alone, while the label functions build on each other: singleLineLabel
 * strips control characters first, then flattens line breaks, trims and cuts. The overloads taking
 * a QString return their argument when it needs no change and otherwise hand over to the
 * QStringView versions. Lengths that matter to a reader are counted in graphemes, not in UTF-16
 * units.
 */
#include "model/RecordText.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace corvallet {

namespace {

// Line feed and carriage return are control characters, and the Unicode line and paragraph
// separators have categories of their own, so none of them match. A no-break space does.
bool isSpaceNotBreak(QChar c)
{
    if (c == QLatin1Char('\t'))
        return true;
    return c.category() == QChar::Separator_Space;
}

// Compares with ASCII ranges, so digits of other scripts are refused.
bool isHex(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

}  // namespace

QString trimmedText(QStringView text)
{
    return text.trimmed().toString();
}

QString trimmedOfSpaces(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // The begin < end test stops the scan on text that is all spaces; the second loop then has
    // nothing to do and the result is empty.
    while (begin < end && isSpaceNotBreak(text[begin]))
        ++begin;
    while (end > begin && isSpaceNotBreak(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

QString formatG(double value)
{
    std::array<char, 64> buffer{};
    // std::to_chars ignores the locale and writes no terminating null, so the length has to come
    // from result.ptr.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::general, 6);
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

bool isUUIDText(QStringView text)
{
    static constexpr std::array<int, 5> groups{8, 4, 4, 4, 12};
    if (text.size() != 36)
        return false;
    // One position runs through all groups and the hyphens between them. The length test above
    // keeps it in range: 32 digits and 4 hyphens make 36.
    qsizetype pos = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        for (int i = 0; i < groups[g]; ++i, ++pos) {
            if (!isHex(text[pos]))
                return false;
        }
        if (g + 1 < groups.size()) {
            if (text[pos] != QLatin1Char('-'))
                return false;
            ++pos;
        }
    }
    return true;
}

std::optional<std::int64_t> framesForSeconds(double seconds, double fps)
{
    // Rounded first, so a product just below the limit that rounds onto it is
    // refused too.
    const double rounded = std::round(seconds * fps);
    // The limit also keeps the cast below defined, as a double beyond the 64-bit range could not
    // be converted. 2.5 s at 25 fps is 62.5 and gives 63.
    if (!std::isfinite(rounded) || std::fabs(rounded) >= 1e12)
        return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

QString elapsedOffsetText(double seconds)
{
    if (!std::isfinite(seconds))
        return QStringLiteral("+0s");
    // Rounding comes before the split into minutes, so 59.6 gives "+1m0s" and not "+60s". The
    // clamp keeps the cast to 64 bits in range.
    const double rounded = std::clamp(std::round(seconds), -1e15, 1e15);
    const auto n = static_cast<std::int64_t>(rounded);
    if (n >= 60)
        return QStringLiteral("+%1m%2s").arg(n / 60).arg(n % 60);
    return QStringLiteral("+%1s").arg(n);
}

QString substringFromOffset(int offset, const QString& text)
{
    if (offset <= 0)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype position = 0;
    // Steps over whole graphemes, so a letter with a combining accent counts once and is not
    // split. Running out of boundaries means the offset lies past the end, which gives an empty
    // text.
    while (seen < offset) {
        position = finder.toNextBoundary();
        if (position < 0)
            return QString();
        ++seen;
    }
    return text.mid(position);
}

QString stripControlScalars(QStringView text)
{
    // Printable ASCII, the usual case, holds nothing to strip.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; }))
        return text.toString();
    QString kept;
    kept.reserve(text.size());
    // Goes by code points because a character outside the basic plane is two UTF-16 units, and
    // neither half has the category of the whole.
    for (char32_t c : text.toUcs4()) {
        const auto category = QChar::category(c);
        const bool control = category == QChar::Other_Control || category == QChar::Other_Format;
        if (!control || c == U'\t' || c == U'\n' || c == U'\r')
            kept.append(QString::fromUcs4(&c, 1));
    }
    return kept;
}

namespace {

bool isPrintableAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

}  // namespace

QString stripControlScalars(const QString& text)
{
    // The explicit QStringView selects the other overload; passing the QString on would call this
    // function again.
    return isPrintableAscii(text) ? text : stripControlScalars(QStringView(text));
}

QString singleLineLabel(const QString& text)
{
    constexpr int kMaxCharacters = 512;
    // For printable ASCII the size equals the number of characters, so the limit can be tested
    // without searching for boundaries.
    if (text.size() <= kMaxCharacters && isPrintableAscii(text)
        && (text.isEmpty() || (text.front() != QLatin1Char(' ') && text.back() != QLatin1Char(' '))))
        return text;
    return singleLineLabel(QStringView(text));
}

QString singleLineLabel(QStringView text)
{
    constexpr int kMaxCharacters = 512;
    QString line = stripControlScalars(text);
    // The pair is replaced before the single characters; otherwise "a\r\nb" would get two spaces
    // instead of one.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\t'), QLatin1Char(' '));
    line = line.trimmed();
    // A grapheme takes at least one UTF-16 unit, so a line of 512 units or fewer cannot exceed the
    // limit. A longer one may still fit, and the loop below then returns it whole.
    if (line.size() <= kMaxCharacters)
        return line;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    qsizetype position = 0;
    for (int seen = 0; seen < kMaxCharacters; ++seen) {
        position = finder.toNextBoundary();
        if (position < 0)
            return line;
    }
    return line.left(position);
}

QString wholeCueNumberText(double cueNumber)
{
    // Bounded before the cast, which is undefined for NaN and for values too large for the
    // integer. 12.9 gives "12" and -0.5 gives "0".
    const double value = std::isfinite(cueNumber) ? std::clamp(cueNumber, -1e9, 1e9) : 0.0;
    return QString::number(static_cast<qint64>(std::trunc(value)));
}

std::optional<QString> bracketedCueNumber(QStringView label)
{
    // Compiled once and reused. The anchor and the digits-only group mean "[12] Go" gives "12",
    // while "Go [12]" and "[12.5]" give none.
    static const QRegularExpression pattern(QStringLiteral("^\\[(\\d+)\\]"));
    const auto match = pattern.match(label.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

}  // namespace corvallet
