#pragma once

// What the cue-list export sheet, the save panel and the export log show for
// each export target.

#include "model/CueExportFormat.h"

#include <QString>

#include <optional>

namespace corvallet {

enum class ExportFileType { commaSeparatedText, xml, plainText, json };

struct CueExportFormatInfo {
    QString title;            // "Spreadsheet", "grandMA2", ...; the word of the export log line
    QString fileSuffix;       // appended to the take's stem: "_cuepoints.csv", ...
    ExportFileType fileType;  // offered by the save panel
    QString description;      // the save panel's message
    std::optional<QString> importHint;  // shown in the sheet
    QString analyticsKind;    // "kind" of the "export_done" event
};

CueExportFormatInfo cueExportFormatInfo(CueExportFormat format);

}  // namespace corvallet
