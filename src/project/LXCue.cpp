/*
 * Formats a console's lighting cue for display and converts it to and from JSON, leaving optional
 * values out of the object when they are unset.
 */
#include "project/LXCue.h"

#include "project/RecordText.h"
#include "project/SidecarJson.h"

namespace corvallet {

QString LXCue::displayText() const
{
    // A label of blanks counts as none. Cue 0 with a label still shows its number, as in "0 -
    // Preset".
    const QString trimmed = trimmedText(label);
    if (!trimmed.isEmpty())
        return formatG(cueNumber) + QStringLiteral(" - ") + trimmed;
    return cueNumber == 0 ? QStringLiteral("\u2013") : formatG(cueNumber);
}

QString LXCue::qDisplayText() const
{
    // The prefix is only for a bare number: a labelled cue 12.5 keeps the "12.5 - Blackout" form,
    // and cue 0 without label keeps the dash.
    if (trimmedText(label).isEmpty() && cueNumber != 0)
        return QStringLiteral("Q") + formatG(cueNumber);
    return displayText();
}

QJsonObject LXCue::toJson() const
{
    QJsonObject out{
        {QStringLiteral("page"), page},
        {QStringLiteral("cueNumber"), cueNumber},
        {QStringLiteral("label"), label},
    };
    if (ma3SequenceNumber)
        out.insert(QStringLiteral("ma3SequenceNumber"), *ma3SequenceNumber);
    if (eosCueList)
        out.insert(QStringLiteral("eosCueList"), *eosCueList);
    if (ma3SequenceName)
        out.insert(QStringLiteral("ma3SequenceName"), *ma3SequenceName);
    if (cueDuration)
        out.insert(QStringLiteral("cueDuration"), *cueDuration);
    return out;
}

LXCue LXCue::readJson(const JsonReader& r)
{
    LXCue cue;
    // A required key that fails its check leaves the field at its default and reading goes on with
    // the next key.
    if (requireKey(r, u"page"))
        cue.page = r.integer(u"page");
    if (requireKey(r, u"cueNumber"))
        cue.cueNumber = r.real(u"cueNumber");
    if (requireKey(r, u"label"))
        cue.label = r.string(u"label");
    cue.ma3SequenceNumber = r.optionalInt(u"ma3SequenceNumber");
    cue.eosCueList = r.optionalInt(u"eosCueList");
    cue.ma3SequenceName = r.optionalString(u"ma3SequenceName");
    cue.cueDuration = r.optionalDouble(u"cueDuration");
    return cue;
}

Expected<LXCue> LXCue::fromJson(const QJsonObject& object)
{
    const JsonReader r(object);
    LXCue cue = readJson(r);
    // The result must come from the same reader that read the cue, not from a fresh one.
    return r.result(std::move(cue));
}

}  // namespace corvallet
