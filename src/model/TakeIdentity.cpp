/*
 * Builds a take's identity from a record or from text, and compares it with records. Both ways in
 * refuse a start the sidecar form cannot hold, so text() can write any identity they produce in
 * the form parse reads.
 */
#include "model/TakeIdentity.h"

#include "foundation/Json.h"
#include "model/SidecarJson.h"

namespace corvallet {

std::optional<TakeIdentity> TakeIdentity::of(const SidecarData& record)
{
    if (record.recordingDateUnknown || !record.recordingDate.isValid() || !sidecarDateText(record.recordingDate))
        return std::nullopt;
    return TakeIdentity{record.recordingDate, record.takeId};
}

std::optional<TakeIdentity> TakeIdentity::parse(QStringView text)
{
    const qsizetype mark = text.indexOf(QLatin1Char('#'));
    const std::optional<QDateTime> start = parseSidecarDate(mark < 0 ? text : text.left(mark));
    if (!start)
        return std::nullopt;
    if (mark < 0)
        return TakeIdentity{*start, std::nullopt};
    const std::optional<QUuid> id = parseUuid(text.mid(mark + 1));
    // A "#" with an unreadable or null id refuses the whole text rather than falling back to the
    // start alone, which would match more takes.
    if (!id || id->isNull())
        return std::nullopt;
    return TakeIdentity{*start, id};
}

QString TakeIdentity::text() const
{
    const QString when = sidecarDateText(start).value_or(QString());
    return id ? when + QLatin1Char('#') + uuidText(*id) : when;
}

bool TakeIdentity::sameSecond(const QDateTime& other) const
{
    // Epoch seconds ignore both fraction and zone: 12:00:00Z equals 14:00:00+02:00.
    return start.isValid() && other.isValid() && start.toSecsSinceEpoch() == other.toSecsSinceEpoch();
}

bool TakeIdentity::isTakeOf(const SidecarData& record) const
{
    if (!sameSecond(record.recordingDate))
        return false;
    return !id || record.takeId == id;
}

}  // namespace corvallet
