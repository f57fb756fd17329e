/*
 * Describes a project take as a LibraryRow and decides which content pills a recording earns.
 * row() reads the take through a pointer the caller lends, prefers a given session title to one
 * derived from the filename, and puts a size warning, where there is one, ahead of the pills from
 * contentPills(). That second method works from the record's flags alone, which lets OtherFileRow
 * call it with a record it fills itself.
 */
#include "ui/recordings/ProjectRecordingRow.h"

#include "library/LibraryPickerModel.h"
#include "library/RecordingDurations.h"
#include "model/CueSourceDescriptor.h"
#include "ui/kit/Palette.h"

namespace corvallet {

namespace {

QColor sourceColor(CueSource source)
{
    return QColor::fromRgb(descriptorOf(source).rgb);
}

}  // namespace

LibraryRow ProjectRecordingRow::row(const Inputs& in)
{
    // rec starts as null in Inputs, so the caller has to set it, and the take must stay alive
    // until this returns.
    const ProjectRecording& r = *in.rec;
    LibraryRow row;
    row.kind = LibraryRow::Kind::recording;
    row.key = QStringLiteral("rec|") + r.id.toString(QUuid::WithoutBraces);
    row.recordingID = r.id;
    row.sessionKey = in.sessionKey;
    row.indent = in.indent;
    if (in.url)
        row.url = *in.url;
    if (in.sessionTitle)
        row.title = *in.sessionTitle;
    else
        row.title = LibraryPickerModel::projectRowTitle(r.filename);
    // Joined to whichever title was chosen above: "Act 1" with the label "Take 2" reads "Act 1 ·
    // Take 2".
    if (r.takeLabel)
        row.title += QStringLiteral(" · ") + *r.takeLabel;
    row.loaded = in.isLoaded;
    if (in.madeAt)
        row.subtitle = LibraryPickerModel::rowDateLine(*in.madeAt, in.now);
    // A duration read from the file outweighs a size the record took before
    // the file was finished.
    if (const auto seconds = RecordingDurations::cachedDuration(r.relativePath)) {
        row.monoSubtitle = RecordingDurations::durationText(*seconds);
    } else if (r.size >= 1 && r.size < LibraryPickerModel::kSmallestRecording) {
        // Reached just when no duration is known. A size of 0 gives no warning, nor does one equal
        // to kSmallestRecording; 1 up to just below that limit does.
        row.pills.append({QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Unreadable"), Palette::orange(),
                          QString::number(r.size / 1024) + QStringLiteral(" KB, too small to be a recording")});
    }
    // Appended, not assigned, because the warning pill may already be in the list.
    row.pills += contentPills(r);
    row.takeNote = r.takeNote;
    if (in.sessionNote)
        row.sessionNote = *in.sessionNote;
    row.picking = in.picking;
    row.selected = in.selected;
    // "reveal" and "audio" match the strings OtherFileRow uses, while removal is "remove" here and
    // "removeFile" there, so the two removals can be told apart.
    row.buttons = {
        {QStringLiteral("share"), QStringLiteral("square.and.arrow.up"), {}, QStringLiteral("Share this recording"), true},
        {QStringLiteral("reveal"), QStringLiteral("arrow.up.right.square"), {}, QStringLiteral("Show in Folder"), true},
        {QStringLiteral("audio"), QStringLiteral("slider.horizontal.3"), {}, QStringLiteral("Audio channel routing"), true},
        {QStringLiteral("remove"), QStringLiteral("trash"), {},
         QStringLiteral("Take this recording out of the library. The file stays on disk."), true, Palette::red()},
    };
    return row;
}


QList<LibraryPill> ProjectRecordingRow::contentPills(const ProjectRecording& r)
{
    QList<LibraryPill> pills;
    // A named cue source replaces the general Cues pill: hasCues with hasQLabCues gives the QLab
    // pill alone, hasCues by itself gives "Cues". An unset optional flag counts as false. A
    // further source needs its flag in this test too, or its pill would appear next to "Cues".
    const bool specific = r.hasLXCues || r.hasQLabCues || r.hasMillumin.value_or(false) ||
                          r.hasPixera.value_or(false) || r.hasDisguise.value_or(false);
    if (r.hasNotes)
        pills.append({QStringLiteral("note.text"), QStringLiteral("Notes"), Palette::accentBlue(), {}});
    if (r.hasCues && !specific)
        pills.append({QStringLiteral("list.number"), QStringLiteral("Cues"), Palette::secondary(), {}});
    if (r.hasLXCues)
        pills.append({QStringLiteral("lightbulb.fill"), QStringLiteral("LX"), QColor::fromRgbF(0.88f, 0.63f, 0), {}});
    if (r.hasQLabCues)
        pills.append({QStringLiteral("q.square.fill"), displayName(CueSource::qlab), sourceColor(CueSource::qlab), {}});
    if (r.hasMillumin.value_or(false))
        pills.append({QStringLiteral("m.square.fill"), QStringLiteral("Mil"), sourceColor(CueSource::millumin), {}});
    if (r.hasPixera.value_or(false))
        pills.append({QStringLiteral("p.square.fill"), QStringLiteral("Pix"), sourceColor(CueSource::pixera), {}});
    if (r.hasDisguise.value_or(false))
        pills.append({QStringLiteral("d.square.fill"), QStringLiteral("d3"), sourceColor(CueSource::disguise), {}});
    if (r.hasTimecode)
        pills.append({QStringLiteral("timer"), QStringLiteral("TC"), QColor::fromRgbF(0.9f, 0.55f, 0.2f), {}});
    // Position and timecode are not part of the test for a specific source, so a take with cues
    // and position shows both "Cues" and this pill.
    if (r.hasPosition.value_or(false))
        pills.append({QStringLiteral("move.3d"), descriptorOf(CueSource::psn).badgeText(), sourceColor(CueSource::psn), {}});
    return pills;
}

}  // namespace corvallet
