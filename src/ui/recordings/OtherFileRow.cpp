/*
 * Turns facts the caller has gathered about one outside video into a LibraryRow. The path is split
 * into name and folder through QFileInfo, missing optional values leave their part of the row as
 * LibraryRow starts it, and the index's flags go through ProjectRecordingRow so that both kinds of
 * row show matching pills. Nothing is kept between calls.
 */
#include "ui/recordings/OtherFileRow.h"

#include "library/LibraryPickerModel.h"
#include "library/RecordingDurations.h"
#include "project/ProjectRecording.h"
#include "ui/recordings/ProjectRecordingRow.h"

#include <QFileInfo>

namespace corvallet {

LibraryRow OtherFileRow::row(const Inputs& in)
{
    LibraryRow row;
    row.kind = LibraryRow::Kind::otherFile;
    // The prefix keeps these keys apart from the "rec|" keys of project takes: the path "/v/a.mov"
    // gives "other|/v/a.mov".
    row.key = QStringLiteral("other|") + in.path;
    row.url = in.url;
    row.indent = in.indent;
    row.title = LibraryPickerModel::otherFileTitle(QFileInfo(in.path).fileName(), in.date);
    row.folderLine = QFileInfo(in.path).absolutePath();
    if (in.date)
        row.subtitle = LibraryPickerModel::otherFileDateText(*in.date);
    if (in.duration)
        row.monoSubtitle = RecordingDurations::durationText(*in.duration);
    // The content pills the index knows; never position tracking.
    if (in.meta) {
        // A temporary record that serves just to carry the flags into contentPills; a flag added
        // to the index needs a line here to reach the row.
        ProjectRecording flags;
        flags.hasNotes = in.meta->hasNotes;
        flags.hasCues = in.meta->hasCues;
        flags.hasLXCues = in.meta->hasLX;
        flags.hasQLabCues = in.meta->hasQLab;
        flags.hasMillumin = in.meta->hasMillumin;
        flags.hasPixera = in.meta->hasPixera;
        flags.hasDisguise = in.meta->hasDisguise;
        flags.hasTimecode = in.meta->hasTimecode;
        row.pills = ProjectRecordingRow::contentPills(flags);
    }
    row.loaded = in.isLoaded;
    row.buttons = {
        {QStringLiteral("audio"), QStringLiteral("slider.horizontal.3"), {}, QStringLiteral("Audio channel routing"), true},
        {QStringLiteral("reveal"), QStringLiteral("arrow.up.right.square"), {}, QStringLiteral("Show in Folder"), true},
        {QStringLiteral("removeFile"), QStringLiteral("xmark.circle"), {},
         QStringLiteral("Take this recording out of the library. The file stays on disk."), true},
    };
    return row;
}

}  // namespace corvallet
