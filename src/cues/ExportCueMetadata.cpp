/*
 * Picks exported movies by file name alone, passes them to AppendedCueMetadata, and turns an error
 * into one warning for both log and telemetry.
 */
#include "cues/ExportCueMetadata.h"

#include "cues/AppendedCueMetadata.h"
#include "log/AppLogManager.h"

#include "shared-client/TelemetrySink.h"

#include <QFileInfo>

namespace corvallet {

void ExportCueMetadata::attachCueMetadataToExport(const SidecarData& sidecar, const QString& moviePath)
{
    // Only the text after the last dot counts: "clip.v2.MP4" gives "mp4", and a name without a dot
    // gives an empty suffix and returns below.
    const QString extension = QFileInfo(moviePath).suffix().toLower();
    if (extension != QStringLiteral("mp4") && extension != QStringLiteral("m4v"))
        return;
    const Expected<void> appended = AppendedCueMetadata().append(sidecar, moviePath);
    if (appended)
        return;
    // Reached only when the append failed, so there is an error to read.
    const QString message = QStringLiteral("Could not attach cue metadata to the export: ") + appended.error().message;
    AppLogManager::shared().warn(QStringLiteral("export"), message);
    CorvalletKit::TelemetrySink::shared().record(QStringLiteral("warning"), QStringLiteral("export"), message);
}

}  // namespace corvallet
