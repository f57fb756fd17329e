/*
 * Cleans, stores and serialises session titles and notes. Edits go through setSessionDetail, which
 * normalises before it stores, so it never adds a blank entry; reading from JSON skips that step.
 */
#include "project/SessionDetail.h"

namespace corvallet {

namespace {

std::optional<QString> nonBlank(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

}  // namespace

std::optional<SessionDetail> SessionDetail::normalized(const std::optional<QString>& title,
                                                       const std::optional<QString>& note)
{
    SessionDetail detail{nonBlank(title), nonBlank(note)};
    if (!detail.title && !detail.note)
        return std::nullopt;
    return detail;
}

QJsonObject SessionDetail::toJson() const
{
    // An absent field writes no key at all, rather than a null.
    QJsonObject out;
    if (title)
        out.insert(QStringLiteral("title"), *title);
    if (note)
        out.insert(QStringLiteral("note"), *note);
    return out;
}

SessionDetail SessionDetail::readJson(const JsonReader& r)
{
    return SessionDetail{r.optionalString(u"title"), r.optionalString(u"note")};
}

// Works on its own copy of the table, so the caller must keep the returned one.
QMap<QString, SessionDetail> setSessionDetail(QMap<QString, SessionDetail> table, const QString& key,
                                              const std::optional<SessionDetail>& detail)
{
    std::optional<SessionDetail> kept;
    if (detail)
        kept = SessionDetail::normalized(detail->title, detail->note);
    // A title of "  " with no note leaves kept empty, so the key's earlier entry goes too.
    if (kept)
        table.insert(key, *kept);
    else
        table.remove(key);
    return table;
}

}  // namespace corvallet
