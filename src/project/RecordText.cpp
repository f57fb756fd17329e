/*
 * Independent helpers that trim, format and check texts and turn seconds into frame counts or
 * elapsed-time labels. They share no state.
 */
#include "project/RecordText.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace corvallet {

namespace {

// The tab is a control character in Unicode, not a space separator, so it is tested by itself.
// Line breaks belong to neither group and stop the trimming.
bool isSpaceNotBreak(QChar c)
{
    if (c == QLatin1Char('\t'))
        return true;
    return c.category() == QChar::Separator_Space;
}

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
    while (begin < end && isSpaceNotBreak(text[begin]))
        ++begin;
    while (end > begin && isSpaceNotBreak(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

QString formatG(double value)
{
    // to_chars ignores the locale. With six significant digits 1234567 becomes "1.23457e+06", well
    // within the buffer.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::general, 6);
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

bool isUUIDText(QStringView text)
{
    static constexpr std::array<int, 5> groups{8, 4, 4, 4, 12};
    // 32 hex digits and four hyphens. This test also keeps the indexing below in range.
    if (text.size() != 36)
        return false;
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
    const double product = seconds * fps;
    // Bounds the value before the cast to an integer. 10 seconds at 29.97 give 299.7, which rounds
    // to 300.
    if (!std::isfinite(product) || std::fabs(product) >= 1e12)
        return std::nullopt;
    return static_cast<std::int64_t>(std::round(product));
}

QString elapsedText(double seconds)
{
    if (!std::isfinite(seconds))
        return QStringLiteral("+0s");
    // Rounded before the split into minutes, so 59.6 gives "+1m0s" and not "+60s".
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
    // Counts graphemes, so a letter with a combining accent is one step and is not cut apart.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype position = 0;
    while (seen < offset) {
        position = finder.toNextBoundary();
        // The offset lies beyond the end of the text.
        if (position < 0)
            return QString();
        ++seen;
    }
    return text.mid(position);
}

}  // namespace corvallet
