#include "ui/exportsheets/ExportSheetEngine.h"

#include "cues/ExportCueMetadata.h"
#include "export/ExportSheetModel.h"
#include "export/OnlineExport.h"
#include "export/RecordingSectionExport.h"
#include "playback/SectionClipWriter.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corvallet {

ExportSheetEngine::Run ExportSheetEngine::standard()
{
    return [](const QString& source, const QString& destination, const OnlineExportSettings& settings,
              const std::optional<SidecarData>& metadata, const ExportPasses::Callbacks& callbacks,
              std::shared_ptr<ExportCancel> cancel) {
        OnlineExport::Services services;
        services.copyClipRange = [](const QString& from, const QString& to, const std::optional<QList<int>>& tracks,
                                    bool dualMono, bool twoTrackStereo, double start, double end) {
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

Expected<void> ExportSheetEngine::runBesideAndRename(const Run& run, const QString& source, const QString& destination,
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
    if (result) {
        if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(destination).constData()) != 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            QFile::remove(partial);
            return OnlineExportError::make(OnlineExportError::writerFailed, reason);
        }
        return result;
    }
    QFile::remove(partial);
    return result;
}

}  // namespace corvallet
