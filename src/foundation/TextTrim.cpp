/*
 * Cuts chosen characters off both ends of a text view and copies out the rest; the callers differ
 * only in the test they hand to trimWhere().
 */
#include "foundation/TextTrim.h"

namespace corvallet {

namespace {

template <typename Predicate>
QString trimWhere(QStringView text, Predicate trimmable)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trimmable(text[begin]))
        ++begin;
    // Stops at begin, so a text of nothing but trimmable characters comes out empty.
    while (end > begin && trimmable(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

}  // namespace

QString trimCharacters(QStringView text, QStringView characters)
{
    return trimWhere(text, [characters](QChar c) { return characters.contains(c); });
}

QString trimSpacesAndTabs(QStringView text)
{
    return trimCharacters(text, u" \t");
}

QString trimHorizontalWhitespace(QStringView text)
{
    return trimWhere(text, [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; });
}

}  // namespace corvallet
