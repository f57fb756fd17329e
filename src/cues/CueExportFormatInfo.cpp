/*
 * Maps a cuepoint export format to the wording, file suffix, file type and analytics word that go
 * with it. The lookup is one switch that builds a new CueExportFormatInfo on each call and keeps
 * no state. A value that matches no case gets the spreadsheet entry.
 */
#include "cues/CueExportFormatInfo.h"

namespace corvallet {

CueExportFormatInfo cueExportFormatInfo(CueExportFormat format)
{
    const QString macroText = QStringLiteral("A macro. Run it on the desk and it builds the cues for you.");
    const QString onTheDesk = QStringLiteral("On the desk: Import.");
    // There is no default label, so a compiler that checks enum switches can point out a format
    // that was added without a case.
    switch (format) {
    case CueExportFormat::csv:
        // The braces fill CueExportFormatInfo by position, in the order its fields are declared.
        // Several fields are strings, so two swapped values would still compile. std::nullopt
        // stands for no import hint.
        return {QStringLiteral("Spreadsheet"), QStringLiteral("_cuepoints.csv"), ExportFileType::commaSeparatedText,
                QStringLiteral("A spreadsheet to read and mark up. Nothing goes to a desk."), std::nullopt,
                QStringLiteral("cuepoints")};
    case CueExportFormat::ma2:
        return {QStringLiteral("grandMA2"), QStringLiteral("_cues_ma2.xml"), ExportFileType::xml, macroText, onTheDesk,
                QStringLiteral("cuepoints_ma2")};
    case CueExportFormat::ma3:
        return {QStringLiteral("grandMA3"), QStringLiteral("_cues_ma3.xml"), ExportFileType::xml, macroText, onTheDesk,
                QStringLiteral("cuepoints_ma3")};
    case CueExportFormat::eos:
        return {QStringLiteral("ETC Eos"), QStringLiteral("_cues_eos.asc"), ExportFileType::plainText,
                QStringLiteral("A showfile. Import it and the cues are in the list."),
                QStringLiteral("On the desk: File \u25B8 Import \u25B8 ASCII Show File."),
                QStringLiteral("cuepoints_eos")};
    case CueExportFormat::cuepoints:
        return {QStringLiteral("CuePoints"), QStringLiteral("_cuepoints_timecoded.csv"),
                ExportFileType::commaSeparatedText,
                QStringLiteral("One timecoded spreadsheet per recorded timecode section, each for one CuePoints "
                               "track. The name you choose is the stem; each file adds its section's start "
                               "timecode."),
                QStringLiteral("In CuePoints, per track: File \u25B8 Import CuePoints From File \u25B8 To Current "
                               "Track Comma Separated\u2026, then match Timecode, Cue Name, Cue ID and Fade. Set the "
                               "track's timecode offset first."),
                QStringLiteral("cuepoints_cuepoints")};
    }
    // Goes one call deep at most, because the csv case returns directly.
    return cueExportFormatInfo(CueExportFormat::csv);
}

}  // namespace corvallet
