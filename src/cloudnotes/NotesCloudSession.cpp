#include "cloudnotes/NotesCloudSession.h"

#include "shared-client/KitLog.h"
#include "shared-client/TelemetrySink.h"

#include <QDateTime>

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

void NotesCloudSession::report(const QString& kind, const QString& category, const QString& text, bool writeLog)
{
    if (writeLog) {
        if (kind == QLatin1String("error"))
            CorvalletKit::KitLog::error(category, text);
        else
            CorvalletKit::KitLog::warning(category, text);
    }
    CorvalletKit::TelemetrySink::shared().record(kind, category, text);
}

double NotesCloudSession::wallNowEpoch()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

}  // namespace corvallet
