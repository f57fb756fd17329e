/*
 * Converts a note to and from JSON and builds its cue label. Writer and reader must be given the
 * same DateForm, because the JSON carries no sign of which date form was used.
 */
#include "model/ShowBibleEntry.h"

#include <array>
#include <charconv>

namespace corvallet {

std::optional<QString> ShowBibleEntry::cueLabel() const
{
    if (!cueNumber)
        return std::nullopt;
    std::array<char, 64> buffer{};
    // General format with six significant digits drops trailing zeros and ignores the locale: 47.0
    // gives "47" and 12.5 gives "12.5". to_chars writes no terminating null, so the length is
    // taken from the returned pointer.
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), *cueNumber,
                                       std::chars_format::general, 6);
    return QStringLiteral("Q") + QString::fromLatin1(buffer.data(), written.ptr - buffer.data());
}

QJsonObject ShowBibleEntry::toJson(DateForm form) const
{
    QJsonObject out{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("title"), title},
        {QStringLiteral("body"), body},
    };
    if (form == DateForm::secondsSince2001)
        out.insert(QStringLiteral("updatedAt"), secondsSince2001(updatedAt));
    else
        out.insert(QStringLiteral("updatedAt"), isoDateText(updatedAt));
    // A general note gets no cueNumber key at all, which the optional read in readJson accepts.
    if (cueNumber)
        out.insert(QStringLiteral("cueNumber"), *cueNumber);
    return out;
}

ShowBibleEntry ShowBibleEntry::readJson(const JsonReader& r, DateForm form)
{
    ShowBibleEntry entry;
    if (r.require(u"id"))
        entry.id = r.uuid(u"id");
    entry.cueNumber = r.optionalDouble(u"cueNumber");
    if (r.require(u"title"))
        entry.title = r.string(u"title");
    if (r.require(u"body"))
        entry.body = r.string(u"body");
    if (r.require(u"updatedAt"))
        entry.updatedAt = form == DateForm::secondsSince2001 ? r.date2001(u"updatedAt") : r.isoDate(u"updatedAt");
    return entry;
}

}  // namespace corvallet
