/*
 * Turns a recording, or one time range of it, into a new file, either by copying the stretch
 * through an injected routine or by re-encoding it through ExportPasses. The settings pick the
 * route first; then the free space at the destination is compared with an estimated size, and only
 * after that does the chosen work begin. Failures travel back as Expected errors, and one cancel
 * flag is shared by the copy, the first encoding attempt and its retry. Services replace the
 * copying, space query, warnings and metadata step without changing this order.
 */
#include "export/OnlineExport.h"

#include "export/ExportEncoderChoice.h"
#include "export/ExportSpace.h"
#include "log/AppLogManager.h"
#include "platform/media/MovieReader.h"

#include "shared-client/TelemetrySink.h"

#include <QFileInfo>

namespace corvallet {

namespace {

// A supplied warn hook takes over completely: the app log and telemetry get the message only when
// no hook is set.
void onlineExportWarn(const OnlineExport::Services& services, const QString& message)
{
    if (services.warn) {
        services.warn(QStringLiteral("export"), message);
        return;
    }
    AppLogManager::shared().warn(QStringLiteral("export"), message);
    CorvalletKit::TelemetrySink::shared().record(QStringLiteral("warning"), QStringLiteral("export"), message);
}

// The source's duration in seconds; none when it cannot be read.
std::optional<double> onlineExportDuration(const QString& source)
{
    const Expected<std::unique_ptr<MovieReader>> reader = MovieReader::open(source);
    if (!reader || !(*reader)->duration().isValid())
        return std::nullopt;
    return (*reader)->duration().seconds();
}

}  // namespace

// The runner is moved into the returned function, which therefore owns it and can be called
// repeatedly after this call has ended.
OnlineExport::CopyClipRange OnlineExport::sectionCopy(SectionExportRun runSectionExport)
{
    return [run = std::move(runSectionExport)](const QString& source, const QString& destination,
                                                const std::optional<QList<int>>& tracks, bool dualMono,
                                                bool twoTrackStereo, double start, double end,
                                                const std::shared_ptr<ExportCancel>& stop) -> Expected<void> {
        RecordingSectionExport::Request request;
        request.source = source;
        request.destination = destination;
        request.audioTracks = tracks;
        request.dualMono = dualMono;
        request.stereo = twoTrackStereo;
        request.start = start;
        request.end = end;
        request.stop = stop;
        RecordingSectionExport::Services services;
        services.runSectionExport = run;
        return RecordingSectionExport::exportRecordingSection(request, std::nullopt, services);
    };
}

OnlineExport::Route OnlineExport::route(const OnlineExportSettings& settings)
{
    // The bit rate is tested first, so settings with both a bit rate and a watermark keep the
    // requested rate and height limit.
    if (settings.videoBitRate)
        return Route::reencode;
    return settings.watermark ? Route::reencodeAtSourceRate : Route::copy;
}

Expected<void> OnlineExport::runOnlineExport(const QString& source, const QString& destination,
                                             OnlineExportSettings settings, const std::optional<SidecarData>& metadata,
                                             const ExportPasses::Callbacks& callbacks,
                                             std::shared_ptr<ExportCancel> cancel, const Services& services)
{
    const auto capacity = [&](const QString& path) {
        return services.availableCapacity ? services.availableCapacity(path) : ExportSpace::availableCapacity(path);
    };
    const std::int64_t fileBytes = std::max<qint64>(QFileInfo(source).size(), 0);
    const Route chosen = route(settings);
    if (chosen != Route::copy) {
        // An unreadable length counts as 0 here and does not end the export, whereas the copy
        // route below refuses it.
        const double duration = onlineExportDuration(source).value_or(0.0);
        if (chosen == Route::reencodeAtSourceRate) {
            // The rate comes from the whole file's bytes over its whole length, even when a
            // shorter range is exported, as both figures must cover the same stretch. It has to be
            // filled in before the estimate and the attempt read it.
            settings.videoBitRate = ExportEncoderChoice::sourceBitRate(fileBytes, duration);
            settings.maxHeight.reset();
        }
        const double seconds = settings.timeRange ? settings.timeRange->duration : duration;
        const std::int64_t estimate = ExportSpace::estimatedExportBytes(
            ExportEncoderChoice::videoBitRate(settings.videoBitRate), settings.audioBitRate, seconds);
        if (const std::optional<QString> message = ExportSpace::spaceShortfallMessage(capacity(destination), estimate))
            return OnlineExportError::make(OnlineExportError::notEnoughSpace, *message);
        ExportPasses::Services passServices;
        passServices.attachCueMetadata = services.attachCueMetadata;
        passServices.warn = services.warn;
        passServices.writerCreated = services.writerCreated;
        const Expected<void> first =
            ExportPasses::attempt(source, destination, settings, metadata, callbacks, cancel, passServices);
        // Only an uncancelled failure of a multi-pass export goes on to the retry; a null cancel
        // flag counts as not cancelled.
        if (first || !settings.multiPass || (cancel && cancel->isCancelled()))
            return first;
        onlineExportWarn(services, QStringLiteral("Multi-pass export failed (") + OnlineExportError::describe(first.error())
                                       + QStringLiteral("), retrying single-pass."));
        // The settings were passed by value, so the caller's copy keeps its flag, while the retry
        // keeps the bit rate worked out above.
        settings.multiPass = false;
        // The retry shares the cancel flag: an export cancelled during its
        // first attempt stops at once instead of running again uncancellable.
        return ExportPasses::attempt(source, destination, settings, metadata, callbacks, cancel, passServices);
    }

    const std::optional<double> duration = onlineExportDuration(source);
    // The copy is assumed to take bytes in proportion to time: 60 s out of a 600 s,
    // 4,000,000,000-byte file gives a share of 0.1 and an estimate of 400,000,000 bytes. An
    // unknown or zero length leaves the share at 1, the whole file, and avoids dividing by zero.
    double share = 1.0;
    if (duration && *duration > 0 && settings.timeRange)
        share = settings.timeRange->duration / *duration;
    const std::int64_t estimate = std::int64_t(double(fileBytes) * share);
    if (const std::optional<QString> message = ExportSpace::spaceShortfallMessage(capacity(destination), estimate))
        return OnlineExportError::make(OnlineExportError::notEnoughSpace, *message);
    if (!duration)
        return OnlineExportError::make(OnlineExportError::readerFailed, QStringLiteral("The recording's length could not be read."));
    if (ExportPasses::isSameFile(source, destination))
        return OnlineExportError::make(OnlineExportError::writerFailed,
                                       QStringLiteral("The export cannot replace the recording it is made from."));
    const double start = settings.timeRange ? settings.timeRange->start : 0.0;
    const double end = settings.timeRange ? settings.timeRange->end() : *duration;
    if (!services.copyClipRange)
        return OnlineExportError::make(OnlineExportError::writerFailed, QStringLiteral("Copying is not available."));
    // Exactly two listed tracks set this; an unset list, one track or three leave it false.
    const bool twoTracks = settings.audioTrackIndices && settings.audioTrackIndices->size() == 2;
    // The export's cancel reaches the copy: a stop (the sheet's Cancel, a
    // quit's) ends it at once rather than after the whole stretch.
    if (const Expected<void> copied = services.copyClipRange(source, destination, settings.audioTrackIndices,
                                                             settings.audioDualMono, twoTracks, start, end, cancel);
        !copied)
        return copied;
    // The copy routine receives no progress callback, so this route reports a single step, once
    // the copy has succeeded.
    if (callbacks.progress)
        callbacks.progress(1.0);
    // This must follow the copy, because the hook works on the finished movie. The metadata is
    // clipped to the same start and end as the picture.
    if (settings.includeMetadata && metadata && services.attachCueMetadata)
        services.attachCueMetadata(metadata->clipped(metadata->dropFrame, start, end, metadata->frameRate), destination);
    return {};
}

}  // namespace corvallet
