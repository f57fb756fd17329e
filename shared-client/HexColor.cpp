#include "HexColor.h"

#include <QTextBoundaryFinder>

#include <limits>

namespace CorvalletKit {

namespace {

// Horizontal white space only: line breaks stay and count as characters.
bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Reads a hex number from the start of the text the way a text scanner does:
// leading white space and line breaks skipped, an optional "0x", then digits
// until the first other character. No digits read as 0.
quint64 leadingHexNumber(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (text.size() - i > 2 && text.mid(i, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0
        && hexDigit(text.at(i + 2)) >= 0)
        i += 2;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigit(text.at(i));
        if (digit < 0)
            break;
        value = (value << 4) | static_cast<quint64>(digit);
    }
    return value;
}

// User-perceived characters, as a person would count them.
qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

// Red, green and blue from bits 16-23, 8-15 and 0-7, opaque sRGB.
QColor colorFromRGBNumber(quint64 value)
{
    const auto channel = [value](int shift) { return static_cast<float>((value >> shift) & 0xFF) / 255.0f; };
    return QColor::fromRgbF(channel(16), channel(8), channel(0), 1.0f);
}

// The whole text as one unsigned 64-bit hexadecimal number, as the platform's
// number reader takes it: an optional "+" (or "-" for a value of zero), then
// digits only. None on any other character or on overflow.
std::optional<quint64> wholeHexNumber(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
        negative = text.front() == QLatin1Char('-');
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (QChar c : text) {
        const int digit = hexDigit(c);
        if (digit < 0 || value > (std::numeric_limits<quint64>::max() >> 4))
            return std::nullopt;
        value = (value << 4) | static_cast<quint64>(digit);
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<QColor> colorFromHex(QStringView text)
{
    const auto isTrimmed = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('#'); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(text.at(end - 1)))
        --end;
    const QStringView rest = text.mid(begin, end - begin);
    const std::optional<quint64> value = wholeHexNumber(rest);
    if (!value || rest.size() != 6)
        return std::nullopt;
    return colorFromRGBNumber(*value);
}

QColor colorFromHexString(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    QString hex = text.mid(begin, end - begin);
    if (hex.startsWith(QLatin1Char('#')))
        hex.remove(0, 1);
    if (characterCount(hex) != 6)
        return QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f);
    return colorFromRGBNumber(leadingHexNumber(hex));
}

}  // namespace CorvalletKit
