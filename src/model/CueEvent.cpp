/*
 * Builds the texts a cue is shown by, filters cue lists, and converts a cue to and from JSON. The
 * titles build on each other: numberText gives the number, displayTitle words it for the source,
 * and titleWithLabel and listTitle combine that with the label. toJson and readJson share their
 * keys and must change together. An unset optional member is left out of the JSON rather than
 * written as null.
 */
#include "model/CueEvent.h"

#include "model/RecordText.h"
#include "model/SidecarJson.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

const QString kDash = QStringLiteral("\u2013");

}  // namespace

QString CueEvent::numberText() const
{
    // The source's own number text wins over the numeric value: " 12.5A " beside 12.5 shows as
    // "12.5A". A blank text falls through to the number.
    if (cueNumberText) {
        const QString trimmed = trimmedText(*cueNumberText);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return formatG(cueNumber);
}

QString CueEvent::displayTitle() const
{
    switch (source) {
    case CueSource::grandMA3:
    case CueSource::grandMA2:
    case CueSource::eos:
    case CueSource::unknown:
        return QStringLiteral("LX ") + numberText();
    case CueSource::qlab:
    case CueSource::millumin:
    case CueSource::mediaServer:
        // Zero without a number text means the source gave no number, hence the dash. Only the
        // presence of the text is tested here; its content is numberText's concern.
        return (cueNumber != 0 || cueNumberText.has_value()) ? numberText() : kDash;
    case CueSource::pixera:
    case CueSource::disguise: {
        // For these two sources the label is the title, and the number only stands in when the
        // label is blank.
        const QString label = trimmedText(cueLabel);
        if (!label.isEmpty())
            return label;
        return cueNumber != 0 ? numberText() : kDash;
    }
    case CueSource::audioConsole:
        return QStringLiteral("Scene ") + numberText();
    case CueSource::theatreMix:
        // The ID takes the place of the number: a uniqueID of "7" gives "Q7" whatever cueNumber
        // holds.
        if (uniqueID && !uniqueID->isEmpty())
            return QStringLiteral("Q") + *uniqueID;
        return QStringLiteral("Q") + numberText();
    case CueSource::automation:
        return QStringLiteral("Fly ") + numberText();
    case CueSource::psn:
        return QStringLiteral("Move ") + numberText();
    }
    // Reached only by a value outside the enum, as each named source returns above.
    return numberText();
}

QString CueEvent::cleanLabel() const
{
    const QString trimmed = trimmedText(cueLabel);
    // A QLab label that is only a UUID tells a reader nothing and counts as no label. Other
    // sources keep such a label here, whereas listTitle passes over it for every source.
    if (source == CueSource::qlab && isUUIDText(trimmed))
        return QString();
    return trimmed;
}

QString CueEvent::titleWithLabel() const
{
    const QString label = cleanLabel();
    if (label.isEmpty())
        return displayTitle();
    // An Eos cue with number text "12" and label "Blackout" gives "LX 12 - Blackout".
    return displayTitle() + QStringLiteral(" - ") + label;
}

QString CueEvent::listTitle() const
{
    // Here the label comes first and stands alone; number and source are used only when there is
    // no readable label.
    const QString trimmed = trimmedText(cueLabel);
    if (!trimmed.isEmpty() && !isUUIDText(trimmed))
        return trimmed;
    if (cueNumber == 0 && !cueNumberText.has_value())
        return QStringLiteral("Unnamed Cue");
    // An Eos cue with number text "5" gives "ETC Eos LX 5".
    return displayName(source) + QLatin1Char(' ') + displayTitle();
}

bool CueEvent::hasTimecode() const
{
    const QString trimmed = trimmedText(ltcTimecode);
    // The text is not parsed: anything but blank or the dashed placeholder counts as timecode.
    return !trimmed.isEmpty() && trimmed != QLatin1String("--:--:--:--");
}

QString CueEvent::sourceDisplayName() const
{
    if (source == CueSource::qlab) {
        // The instance label tells several QLab machines apart: "B" gives "QLab B".
        if (qlabInstanceLabel && !qlabInstanceLabel->isEmpty())
            return QStringLiteral("QLab ") + *qlabInstanceLabel;
        return QStringLiteral("QLab");
    }
    return displayName(source);
}

QList<CueEvent> CueEvent::withoutBlankQLabCues(const QList<CueEvent>& cues, bool numberedOnly)
{
    if (!numberedOnly)
        return cues;
    QList<CueEvent> kept;
    kept.reserve(cues.size());
    for (const CueEvent& cue : cues) {
        // All three conditions must hold. A QLab cue with number 0 and the text "0" is kept, and
        // so is an unnumbered cue of another source.
        const bool blank = cue.source == CueSource::qlab && cue.cueNumber == 0
                           && trimmedOfSpaces(cue.cueNumberText.value_or(QString())).isEmpty();
        if (!blank)
            kept.append(cue);
    }
    return kept;
}

QJsonObject CueEvent::toJson() const
{
    // These keys are written for every cue. readJson requires each of them except "source".
    QJsonObject out{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("cueNumber"), cueNumber},
        {QStringLiteral("cueLabel"), cueLabel},
        {QStringLiteral("pageNumber"), pageNumber},
        {QStringLiteral("ltcTimecode"), ltcTimecode},
        {QStringLiteral("videoTimestamp"), videoTimestamp},
        {QStringLiteral("source"), rawValue(source)},
    };
    // Required on reading; SidecarData writes a stand-in from the take where
    // this date is unusable, so a text the reader refuses is never written.
    if (auto when = sidecarDateText(wallClockTime))
        out.insert(QStringLiteral("wallClockTime"), *when);
    if (ma3SequenceNumber)
        out.insert(QStringLiteral("ma3SequenceNumber"), *ma3SequenceNumber);
    if (eosCueList)
        out.insert(QStringLiteral("eosCueList"), *eosCueList);
    if (uniqueID)
        out.insert(QStringLiteral("uniqueID"), *uniqueID);
    if (endVideoTimestamp)
        out.insert(QStringLiteral("endVideoTimestamp"), *endVideoTimestamp);
    if (cueNumberText)
        out.insert(QStringLiteral("cueNumberText"), *cueNumberText);
    if (ma3SequenceName)
        out.insert(QStringLiteral("ma3SequenceName"), *ma3SequenceName);
    if (qlabInstanceID)
        out.insert(QStringLiteral("qlabInstanceID"), *qlabInstanceID);
    if (qlabInstanceLabel)
        out.insert(QStringLiteral("qlabInstanceLabel"), *qlabInstanceLabel);
    // Written only when true; readJson takes a missing key as false.
    if (pastMovieEnd)
        out.insert(QStringLiteral("pastMovieEnd"), true);
    return out;
}

CueEvent CueEvent::readJson(const JsonReader& r)
{
    CueEvent cue;
    // A member whose require() fails keeps the default it has in CueEvent.
    if (r.require(u"id"))
        cue.id = r.uuid(u"id");
    if (r.require(u"cueNumber")) {
        // Finiteness is tested before the clamp, which is no guard against NaN: infinity becomes
        // 0, while 5e12 becomes 1e9.
        const double number = r.real(u"cueNumber");
        // Consoles send odd values; keep the number usable for sorting and text.
        cue.cueNumber = std::isfinite(number) ? std::clamp(number, -1e9, 1e9) : 0;
    }
    if (r.require(u"cueLabel"))
        cue.cueLabel = r.string(u"cueLabel");
    if (r.require(u"pageNumber"))
        cue.pageNumber = r.integer(u"pageNumber");
    if (r.require(u"ltcTimecode"))
        cue.ltcTimecode = r.string(u"ltcTimecode");
    if (r.require(u"videoTimestamp"))
        cue.videoTimestamp = r.real(u"videoTimestamp");
    if (r.require(u"wallClockTime"))
        cue.wallClockTime = readSidecarDate(r.at(u"wallClockTime"));
    // Without a source text the member keeps its default, grandMA3; a text that names no source
    // becomes unknown instead.
    if (auto text = r.optionalString(u"source"))
        cue.source = cueSourceFromStoredText(*text);
    cue.ma3SequenceNumber = r.optionalInt(u"ma3SequenceNumber");
    cue.eosCueList = r.optionalInt(u"eosCueList");
    cue.uniqueID = r.optionalString(u"uniqueID");
    cue.endVideoTimestamp = r.optionalDouble(u"endVideoTimestamp");
    cue.cueNumberText = r.optionalString(u"cueNumberText");
    cue.ma3SequenceName = r.optionalString(u"ma3SequenceName");
    cue.qlabInstanceID = r.optionalString(u"qlabInstanceID");
    cue.qlabInstanceLabel = r.optionalString(u"qlabInstanceLabel");
    cue.pastMovieEnd = r.optionalBool(u"pastMovieEnd").value_or(false);
    return cue;
}

double CueEvent::timeInMovie(double movieDuration) const
{
    // Written as a negated comparison so that NaN, which fails every comparison, also counts as an
    // unknown duration.
    if (!(movieDuration > 0) || !std::isfinite(movieDuration))
        return videoTimestamp;
    // A cue at 125 s in a movie of 120 s stands at 120; one at 90 s stays at 90. The stored
    // videoTimestamp is not changed.
    return std::min(videoTimestamp, movieDuration);
}

}  // namespace corvallet
