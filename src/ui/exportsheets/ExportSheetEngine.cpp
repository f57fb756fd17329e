#include "ui/exportsheets/ExportSheetEngine.h"

#include "cues/ExportCueMetadata.h"
#include "export/ExportSheetModel.h"
#include "export/OnlineExport.h"
#include "export/RecordingSectionExport.h"
#include "playback/SectionClipWriter.h"

#include <QFile>


namespace corvallet {

ExportSheetEngine::Run ExportSheetEngine::standard()
{
    return [](const QString& source, const QString& destination, const OnlineExportSettings& settings,
              const std::optional<SidecarData>& metadata, const ExportPasses::Callbacks& callbacks,
              std::shared_ptr<ExportCancel> cancel) {
        OnlineExport::Services services;
        services.copyClipRange = [](const QString& from, const QString& to, const std::optional<QList<int>>& tracks,
                                    bool dualMono, bool twoTrackStereo, double start, double end,
                                    const std::shared_ptr<ExportCancel>& stop) {
            RecordingSectionExport::Request request;
            request.source = from;
            request.destination = to;
            request.audioTracks = tracks;
            request.dualMono = dualMono;
            request.stereo = twoTrackStereo;
            // Dual mono is the programme heard left and right: one stereo
            // track made of the same track twice (the clip writer alone
            // would write it as two mono tracks).
            if (dualMono && tracks && tracks->size() == 1) {
                request.audioTracks = QList<int>{tracks->first(), tracks->first()};
                request.stereo = true;
                request.dualMono = false;
            }
            request.start = start;
            request.end = end;
            request.stop = stop;
            RecordingSectionExport::Services cut;
            cut.runSectionExport = [](const RecordingSectionExport::Request& r) { return SectionClipWriter::write(r); };
            // The entry attaches the clipped cues itself once the copy is written.
            return RecordingSectionExport::exportRecordingSection(request, std::nullopt, cut);
        };
        services.attachCueMetadata = [](const SidecarData& sidecar, const QString& movie) {
            ExportCueMetadata::attachCueMetadataToExport(sidecar, movie);
        };
        return OnlineExport::runOnlineExport(source, destination, settings, metadata, callbacks, std::move(cancel),
                                             services);
    };
}

Expected<QString> ExportSheetEngine::runBesideAndRename(const Run& run, const QString& source,
                                                        const QString& destination,
                                                        const std::optional<FileIdentity>& approvedReplacement,
                                                        const OnlineExportSettings& settings,
                                                        const std::optional<SidecarData>& metadata,
                                                        const ExportPasses::Callbacks& callbacks,
                                                        std::shared_ptr<ExportCancel> cancel)
{
    if (const std::optional<QString> refusal = ExportSheetModel::destinationRefusal(source, destination))
        return OnlineExportError::make(OnlineExportError::writerFailed, *refusal);
    const QString partial = ExportSheetModel::partialPathFor(destination);
    Expected<void> result = run(source, partial, settings, metadata, callbacks, cancel);
    if (result && cancel && cancel->isCancelled())
        result = OnlineExportError::make(OnlineExportError::cancelled);
    if (!result) {
        QFile::remove(partial);
        return result.error();
    }
    const std::optional<FileIdentity> written = fileIdentity(partial);
    const Expected<QString> placed = moveIntoPlace(partial, destination, approvedReplacement);
    if (!placed) {
        // Only our own file is removed: a failed exchange may have left
        // another file under the partial name. Without our file's identity
        // no exchange took place (it could not be read, so nor moved), and
        // what stands there is still ours.
        if (!written || fileIdentity(partial) == written)
            QFile::remove(partial);
        return OnlineExportError::make(OnlineExportError::writerFailed, placed.error().message);
    }
    return *placed;
}

}  // namespace corvallet
