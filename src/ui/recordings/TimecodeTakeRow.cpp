/*
 * Turns one take and its place in the list into a LibraryRow, a description made of texts, pills
 * and buttons; no widget is created here. row() keeps no state: what it shows comes from Inputs,
 * and the section and take indices are passed through so that the row can be traced back to its
 * take.
 */
#include "ui/recordings/TimecodeTakeRow.h"

#include "foundation/DateByteText.h"
#include "library/LibraryPickerModel.h"
#include "ui/kit/Palette.h"

namespace corvallet {

LibraryRow TimecodeTakeRow::row(const Inputs& in)
{
    // Precondition: in.take points to a take for the length of this call.
    const TimecodeTake& take = *in.take;
    const QString path = takePath(take.url);
    LibraryRow row;
    row.kind = LibraryRow::Kind::timecodeTake;
    // The section is part of the key because one recording can be listed under several sections;
    // the path alone would give those rows the same key.
    row.key = QStringLiteral("take|") + in.sectionID + QLatin1Char('|') + path;
    row.title = take.sessionLabel;
    row.indent = in.indent;
    row.url = take.url;
    row.loaded = in.isLoaded;
    if (take.date)
        row.subtitle = takeDateText(*take.date);
    row.monoSubtitle = take.startLTC + QStringLiteral(" → ") + take.endLTC;
    // Unbroken timecode is one run and gets no pill. Drop-outs are the gaps between runs, so 3
    // runs are reported as 2 drop-outs.
    if (take.runs >= 2)
        row.pills.append({QStringLiteral("waveform.path.badge.minus"), QString::number(take.runs) + QStringLiteral(" runs"),
                          Palette::orange(),
                          QStringLiteral("Timecode dropped out and came back ") + QString::number(take.runs - 1) +
                              QStringLiteral(" times inside this section.")});
    if (take.noteCount >= 1)
        row.pills.append({QStringLiteral("note.text"), QString::number(take.noteCount), Palette::accentBlue(),
                          take.noteCount == 1 ? QStringLiteral("1 note in this take.")
                                              : QString::number(take.noteCount) + QStringLiteral(" notes in this take.")});
    // The label fills one of two places, never both: a green pill for full coverage, otherwise
    // plain trailing text.
    const auto coverage = LibraryPickerModel::coverageLabel(take.coverage, in.sectionDuration);
    if (coverage.fullSection)
        row.trailingPill = LibraryPill{QStringLiteral("checkmark"), coverage.text, Palette::green(), {}};
    else
        row.trailing = coverage.text;
    row.buttons.append({QStringLiteral("export"), QStringLiteral("square.and.arrow.up"), {}, exportHelp(), true});
    row.help = openHelp();
    row.sectionIndex = in.sectionIndex;
    row.takeIndex = in.takeIndex;
    return row;
}

}  // namespace corvallet
