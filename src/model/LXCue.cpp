/*
 * Turns a lighting cue into display text and into and out of JSON, and builds one from loose
 * console values. Cleaning happens in makeLXCue alone; the JSON path keeps whatever was stored, so
 * the text methods trim the label again before they judge it empty.
 */
#include "model/LXCue.h"

#include "model/RecordText.h"
#include "model/SidecarJson.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

QString LXCue::displayText() const
{
    // A label of blanks alone counts as no label, since a cue read from JSON may still hold one.
    const QString trimmed = trimmedText(label);
    if (!trimmed.isEmpty())
        return formatG(cueNumber) + QStringLiteral(" - ") + trimmed;
    // The dash needs both: cue 0 with the label "Preset" still shows its number, "0 - Preset".
    return cueNumber == 0 ? QStringLiteral("\u2013") : formatG(cueNumber);
}

QString LXCue::qDisplayText() const
{
    // With a label the Q is dropped: 12.5 with "Blackout" goes on to displayText and gives "12.5 -
    // Blackout". Unlabelled cue 0 goes there too and stays a bare dash.
    if (trimmedText(label).isEmpty() && cueNumber != 0)
        return QStringLiteral("Q") + formatG(cueNumber);
    return displayText();
}

QJsonObject LXCue::toJson() const
{
    QJsonObject out{
        {QStringLiteral("page"), QJsonValue(page)},
        {QStringLiteral("cueNumber"), cueNumber},
        {QStringLiteral("label"), label},
    };
    // An optional without a value writes no key at all, rather than a null.
    if (ma3SequenceNumber)
        out.insert(QStringLiteral("ma3SequenceNumber"), QJsonValue(*ma3SequenceNumber));
    if (eosCueList)
        out.insert(QStringLiteral("eosCueList"), QJsonValue(*eosCueList));
    if (ma3SequenceName)
        out.insert(QStringLiteral("ma3SequenceName"), *ma3SequenceName);
    if (cueDuration)
        out.insert(QStringLiteral("cueDuration"), *cueDuration);
    return out;
}

LXCue LXCue::readJson(const JsonReader& r)
{
    // A required field that does not read keeps its default here. This method returns a plain cue,
    // so the caller must ask the same reader for the outcome, as fromJson does.
    LXCue cue;
    if (r.require(u"page"))
        cue.page = r.integer64(u"page");
    if (r.require(u"cueNumber"))
        cue.cueNumber = r.real(u"cueNumber");
    if (r.require(u"label"))
        cue.label = r.string(u"label");
    cue.ma3SequenceNumber = r.optionalInt64(u"ma3SequenceNumber");
    cue.eosCueList = r.optionalInt64(u"eosCueList");
    cue.ma3SequenceName = r.optionalString(u"ma3SequenceName");
    cue.cueDuration = r.optionalDouble(u"cueDuration");
    return cue;
}

Expected<LXCue> LXCue::fromJson(const QJsonObject& object)
{
    const JsonReader r(object);
    LXCue cue = readJson(r);
    return r.result(std::move(cue));
}

LXCue makeLXCue(qint64 page, double cueNumber, const QString& label, std::optional<qint64> ma3SequenceNumber,
                std::optional<qint64> eosCueList, const std::optional<QString>& ma3SequenceName,
                std::optional<double> cueDuration)
{
    LXCue cue;
    cue.page = page > 1 ? page : 1;
    // Clamping alone would let NaN through, so the finite test comes first. Infinity therefore
    // becomes 0, not 1e9, while 2e9 becomes 1e9.
    cue.cueNumber = std::isfinite(cueNumber) ? std::clamp(cueNumber, -1e9, 1e9) : 0.0;
    cue.label = singleLineLabel(label);
    cue.ma3SequenceNumber = ma3SequenceNumber;
    cue.eosCueList = eosCueList;
    cue.ma3SequenceName = ma3SequenceName;
    cue.cueDuration = cueDuration;
    return cue;
}

}  // namespace corvallet
