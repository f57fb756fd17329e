/*
 * Fills the online export's callbacks with the section clip writer and the cue metadata step;
 * neither lambda captures anything, so they depend on no object's lifetime.
 */
#include "app/AppOnlineExport.h"

#include "cues/ExportCueMetadata.h"
#include "playback/SectionClipWriter.h"

namespace corvallet {

OnlineExport::Services appOnlineExportServices()
{
    OnlineExport::Services services;
    services.copyClipRange = OnlineExport::sectionCopy(
        [](const RecordingSectionExport::Request& request) { return SectionClipWriter::write(request); });
    services.attachCueMetadata = [](const SidecarData& sidecar, const QString& movie) {
        ExportCueMetadata::attachCueMetadataToExport(sidecar, movie);
    };
    return services;
}

}  // namespace corvallet
