#include "HexColor.h"

#include <QTextBoundaryFinder>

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

}  // namespace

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
    const quint64 value = leadingHexNumber(hex);
    const auto channel = [value](int shift) { return static_cast<float>((value >> shift) & 0xFF) / 255.0f; };
    return QColor::fromRgbF(channel(16), channel(8), channel(0), 1.0f);
}

}  // namespace CorvalletKit
