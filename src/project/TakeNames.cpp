/*
 * Splits take names into session base and suffix, and puts suffixes in order. The extension has to
 * be removed by takeNameOf first, because the pattern must match up to the end of the name.
 */
#include "project/TakeNames.h"

#include <QRegularExpression>

namespace corvallet {

namespace {

std::pair<QStringView, QStringView> splitLetters(QStringView suffix)
{
    qsizetype n = 0;
    while (n < suffix.size() && suffix[n] >= QLatin1Char('A') && suffix[n] <= QLatin1Char('Z'))
        ++n;
    return {suffix.left(n), suffix.mid(n)};
}

}  // namespace

std::optional<TakeNameParts> takeNameParts(const QString& takeName)
{
    // Four letters after the number, as in "Show-2ABCD", or a lower-case one, give no match.
    static const QRegularExpression pattern(QStringLiteral("^(.+[_-]\\d+)([A-Z]{0,3})((?: \\(\\d+\\))?)$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    const auto match = pattern.match(takeName);
    if (!match.hasMatch())
        return std::nullopt;
    return TakeNameParts{match.captured(1), match.captured(2) + match.captured(3)};
}

QString takeNameOf(const QUrl& file)
{
    QString name = file.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A name whose only dot comes first, such as ".mov", is kept whole.
    if (dot > 0)
        name.truncate(dot);
    return name;
}

bool takeSuffixPrecedes(const QString& a, const QString& b)
{
    const auto [lettersA, restA] = splitLetters(a);
    const auto [lettersB, restB] = splitLetters(b);
    // Length is compared first so that "Z" comes before "AA", which text order would reverse.
    if (lettersA.size() != lettersB.size())
        return lettersA.size() < lettersB.size();
    if (lettersA == lettersB)
        return QStringView(restA).compare(restB) < 0;
    return QStringView(lettersA).compare(lettersB) < 0;
}

}  // namespace corvallet
