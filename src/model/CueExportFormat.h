#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvallet {

// Targets of a cue-list export, stored by raw value.
enum class CueExportFormat { csv, ma2, ma3, eos, cuepoints };

const QList<CueExportFormat>& allCueExportFormats();
QString rawValue(CueExportFormat format);
std::optional<CueExportFormat> cueExportFormatFromRawValue(QStringView text);

// True for the formats that are not written into a console's list.
bool hasNoConsoleList(CueExportFormat format);
// The warning shown before empty cues are built into a console list; none for
// formats without one.
std::optional<QString> emptyListHint(qint64 count, CueExportFormat format);

}  // namespace corvallet
