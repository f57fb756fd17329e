/*
 * Stores practice runs as JSON and reads them back, handing the nested scorecard to its own
 * reader. Reading runs through to the end even when keys are missing; fromJson() then lets the
 * reader decide between the attempt and an error.
 */
#include "model/CallAttempt.h"

namespace corvallet {

QJsonObject CallAttempt::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("recordingID"), recordingID},
        {QStringLiteral("date"), secondsSince2001(date)},
        {QStringLiteral("caller"), caller},
        {QStringLiteral("modifiers"), QJsonArray::fromStringList(modifiers)},
        {QStringLiteral("scorecard"), scorecard.toJson()},
    };
}

CallAttempt CallAttempt::readJson(const JsonReader& r)
{
    for (auto key : {u"id", u"recordingID", u"date", u"caller", u"modifiers", u"scorecard"})
        r.require(key);
    CallAttempt attempt;
    attempt.id = r.uuid(u"id");
    attempt.recordingID = r.string(u"recordingID");
    attempt.date = r.date2001(u"date");
    attempt.caller = r.string(u"caller");
    attempt.modifiers = r.stringList(u"modifiers");
    // Only the "scorecard" key itself is required here; CallScorecard falls back to defaults for
    // plain members missing inside it.
    attempt.scorecard = CallScorecard::readJson(r.child(u"scorecard"));
    return attempt;
}

Expected<CallAttempt> CallAttempt::fromJson(const QJsonObject& object)
{
    JsonReader r(object);
    CallAttempt attempt = readJson(r);
    return r.result(std::move(attempt));
}

QList<CallAttempt> readCallAttempts(const QList<QJsonObject>& objects)
{
    QList<CallAttempt> out;
    for (const QJsonObject& object : objects) {
        // A failed read is skipped without a report, so the result can be shorter than the input
        // and positions in the two lists need not match.
        if (auto attempt = CallAttempt::fromJson(object))
            out.append(*std::move(attempt));
    }
    return out;
}

}  // namespace corvallet
