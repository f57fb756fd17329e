#include "cloudnotes/NotesCloudSession.h"

namespace corvallet {

QString NotesCloudSession::trimmedBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

std::optional<QString> NotesCloudSession::signedInEmail() const
{
    if (!accountNames || !*accountNames)
        return std::nullopt;
    const std::optional<QString> email = (*accountNames)().second;
    if (!email)
        return std::nullopt;
    const QString address = trimmedBlanks(*email).toLower();
    if (address.isEmpty())
        return std::nullopt;
    return address;
}

}  // namespace corvallet
