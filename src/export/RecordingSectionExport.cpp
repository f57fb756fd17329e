/*
 * Cuts a section of a recording into a clip, with its cues embedded or in a sidecar. exportClip
 * registers the export with a stop token and calls exportRecordingSection, which first lets the
 * supplied section exporter write straight to the destination. Only when the file system refuses
 * that write is the clip made in the temporary folder and copied over. The request, its copy for
 * the second try and the block copy share one token, so a single cancel reaches them all. A
 * sidecar that cannot be written is only warned about, while a failed clip is returned as an
 * error.
 */
#include "export/RecordingSectionExport.h"

#include "export/ExportPasses.h"

#include "foundation/ExportsUnderWay.h"
#include "foundation/HeapPolicy.h"
#include "foundation/LeftBehindWork.h"
#include "foundation/AtomicFile.h"
#include "log/AppLogManager.h"
#include "platform/media/MovieReader.h"
#include "model/SidecarCandidateURLs.h"

#include "shared-client/TelemetrySink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

namespace corvallet {

namespace {

constexpr auto sectionExportCategory = "export";

void sectionExportLog(const RecordingSectionExport::Services& services, const QString& level, const QString& message)
{
    const QString category = QString::fromLatin1(sectionExportCategory);
    if (services.log)
        services.log(level, category, message);
    else
        AppLogManager::shared().log(level, category, message);
}

void sectionExportWarn(const RecordingSectionExport::Services& services, const QString& message)
{
    sectionExportLog(services, QStringLiteral("WARN"), message);
    const QString category = QString::fromLatin1(sectionExportCategory);
    if (services.telemetry)
        services.telemetry(QStringLiteral("warning"), category, message);
    else
        CorvalletKit::TelemetrySink::shared().record(QStringLiteral("warning"), category, message);
}

QString sectionExportStandardPath(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

Error sectionExportFileError(const QFile& file, const QString& what)
{
    return makeError(QStringLiteral("file"), int(file.error()),
                     QStringLiteral("Could not %1 %2: %3").arg(what, file.fileName(), file.errorString()));
}

const Error& stoppedClipError()
{
    static const Error error =
        makeError(QStringLiteral("export"), ECANCELED, QStringLiteral("The clip was stopped: it was not made."));
    return error;
}

// The clip copied from the temporary folder in blocks, each after a look at
// `stop`: a stopped clip ends within a block, what it copied removed.
Expected<void> copyClip(const QString& from, const QString& to, const ExportCancel* stop)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return sectionExportFileError(source, QStringLiteral("copy"));
    QFile target(to);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return sectionExportFileError(target, QStringLiteral("copy to"));
    // The caller builds the error before this runs, because closing and removing the file can
    // reset the state it is read from.
    const auto fail = [&](const Error& error) -> Expected<void> {
        target.close();
        target.remove();
        return error;
    };
    // A block is 1048576 bytes: a clip of 2500000 goes over in two full blocks and one of 402848,
    // then a read of 0 ends the loop.
    constexpr qint64 kBlock = qint64(1) << 20;
    QByteArray block(int(kBlock), Qt::Uninitialized);
    for (;;) {
        if (stop && stop->isCancelled())
            return fail(stoppedClipError());
        const qint64 read = source.read(block.data(), kBlock);
        if (read < 0)
            return fail(sectionExportFileError(source, QStringLiteral("copy")));
        if (read == 0)
            break;
        if (target.write(block.constData(), read) != read)
            return fail(sectionExportFileError(target, QStringLiteral("copy to")));
    }
    // QFile buffers what it writes, so a full disk may show up only here; close returns nothing
    // that could report it.
    if (!target.flush())
        return fail(sectionExportFileError(target, QStringLiteral("copy to")));
    target.close();
    return {};
}

}  // namespace

bool RecordingSectionExport::isWriteRefusedError(const Error& error)
{
    // A read-only volume refuses like a folder without permission: both are
    // worth the retry through the temporary folder.
    return error.domain == QLatin1String(kPosixErrorDomain)
           && (error.code == EPERM || error.code == EACCES || error.code == EROFS);
}

bool RecordingSectionExport::isSameFile(const QString& a, const QString& b)
{
    return ExportPasses::isSameFile(a, b);
}

// A random identifier keeps clips made at the same time apart. The extension follows the
// destination because writeClipSidecar chooses by it how to store the cues: Talk.v2.MOV gives MOV,
// while names such as .mov or one ending in a dot get mp4.
QString RecordingSectionExport::temporaryFileName(const QString& destination)
{
    // The extension exactly as written, from the file name (not the folder).
    const QString name = QFileInfo(destination).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 && dot + 1 < name.size() ? name.mid(dot + 1) : QStringLiteral("mp4");
    return QStringLiteral("corvallet-clip-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
           + QLatin1Char('.') + extension;
}

// Cues have to be cut where the clip's picture begins. A requested start of 0 with a picture
// starting at 0.4 s gives 0.4; a source that cannot be opened counts as 0 and leaves a positive
// start as requested.
double RecordingSectionExport::sectionClipStart(const Request& request)
{
    const Expected<std::unique_ptr<MovieReader>> source = MovieReader::open(request.source);
    return std::max(request.start, source ? ExportPasses::pictureStart(**source) : 0.0);
}

void RecordingSectionExport::writeClipSidecar(const SidecarData& sidecar, double start, double end,
                                              const QString& movie, const Services& services)
{
    // Both tests also send NaN to the fallback. A negative start becomes 0, and an end before the
    // start gives an empty range: 12 to 8 becomes 12 to 12.
    const double from = start >= 0 ? start : 0;
    const double to = end >= from ? end : from;
    const SidecarData clip = sidecar.clipped(sidecar.dropFrame, from, to, sidecar.frameRate);
    const QString extension = QFileInfo(movie).suffix().toLower();
    // These two types take their cues through the hook, so no sidecar file is written for them,
    // even when no hook is set.
    if (extension == QStringLiteral("mp4") || extension == QStringLiteral("m4v")) {
        if (services.attachCueMetadata)
            services.attachCueMetadata(clip, movie);
        return;
    }
    const Expected<QByteArray> bytes = clip.encodedJSON();
    const Expected<void> written =
        bytes ? writeFileAtomically(sidecarCandidateURLs(movie).first(), *bytes) : Expected<void>(bytes.error());
    // The clip itself already exists, so a sidecar that cannot be written does not fail the
    // export.
    if (!written)
        sectionExportWarn(services, QStringLiteral("Could not write the clip's cue sidecar: ") + written.error().message);
}

Expected<void> RecordingSectionExport::exportRecordingSection(const Request& request,
                                                              const std::optional<SidecarData>& sidecar,
                                                              const Services& services)
{
    // The clip's readers' and writer's memory goes back once they have.
    const HeapPolicy::ReleaseOnExit releaseAtEnd;
    if (!services.runSectionExport)
        return makeError(QStringLiteral("export"), 0, QStringLiteral("No section export is available"));
    // Replacing the destination would delete the take itself (also through a
    // second name: a link or another path to the same file).
    if (isSameFile(request.source, request.destination))
        return makeError(QStringLiteral("export"), EEXIST,
                         QStringLiteral("The clip cannot replace the recording it is cut from."));
    const QString temporaryFolder =
        sectionExportStandardPath(services.temporaryFolder.isEmpty() ? QDir::tempPath() : services.temporaryFolder);
    // A plain text prefix test, as the destination's own folder may not exist.
    const bool destinationIsTemporary = sectionExportStandardPath(request.destination).startsWith(temporaryFolder);
    const auto writeSidecarFor = [&](const QString& movie) {
        if (sidecar)
            writeClipSidecar(*sidecar, sectionClipStart(request), request.end, movie, services);
    };

    // Both successful ways end here, so usage is counted once for a clip that was made and not for
    // a failed or stopped one.
    const auto exported = [&]() -> Expected<void> {
        if (services.trackUsage)
            services.trackUsage(QStringLiteral("export_done"),
                                {{QStringLiteral("kind"), request.stereo ? QStringLiteral("clip_stereo") : QStringLiteral("clip")}});
        return {};
    };

    // The clip's HEVC encoder starts threads of its own: held as a call
    // under way for both tries, as an export's encoder is (ExportPasses), so
    // a process ending meanwhile ends without the exit handlers.
    const std::shared_ptr<void> encoding = LeftBehindWork::enterCall(QStringLiteral("a clip's encoder"));
    if (!encoding)
        return makeError(QStringLiteral("export"), ECANCELED,
                         QStringLiteral("The application is closing: the clip was not made."));
    const Expected<void> first = services.runSectionExport(request);
    if (first) {
        writeSidecarFor(request.destination);
        return exported();
    }
    // For a destination already under the temporary folder a second try there would gain nothing,
    // and only a refused write is something another folder can get round.
    if (destinationIsTemporary || !isWriteRefusedError(first.error()))
        return first;

    sectionExportLog(services, QStringLiteral("INFO"),
                     QStringLiteral("Write beside %1 refused; exporting via the temporary folder")
                         .arg(QFileInfo(request.destination).fileName()));
    const QString temporary = QDir(temporaryFolder).filePath(temporaryFileName(request.destination));
    Request again = request;
    again.destination = temporary;
    const Expected<void> second = services.runSectionExport(again);
    if (!second) {
        QFile::remove(temporary);
        return second;
    }
    // Done before the copy, so that cues embedded in the movie travel with it; a sidecar file is
    // carried over separately below.
    writeSidecarFor(temporary);
    const QString temporarySidecar = sidecarCandidateURLs(temporary).first();
    const auto dropTemporaries = [&] {
        QFile::remove(temporary);
        QFile::remove(temporarySidecar);
    };
    // Stopped as its second cut ended: the file already there stays.
    if (request.stop && request.stop->isCancelled()) {
        dropTemporaries();
        return stoppedClipError();
    }
    // The old file goes only once the new clip is complete. existing is declared in the condition
    // so that its error can still be read inside the block.
    if (QFile existing(request.destination); QFileInfo::exists(request.destination) && !existing.remove()) {
        dropTemporaries();
        return sectionExportFileError(existing, QStringLiteral("replace"));
    }
    if (const Expected<void> copied = copyClip(temporary, request.destination, request.stop.get()); !copied) {
        dropTemporaries();
        return copied;
    }
    if (QFileInfo::exists(temporarySidecar)) {
        const QString destinationSidecar = sidecarCandidateURLs(request.destination).first();
        // QFile::copy does not overwrite, so an older sidecar has to go first.
        QFile::remove(destinationSidecar);
        QFile::copy(temporarySidecar, destinationSidecar);
        QFile::remove(temporarySidecar);
    }
    QFile::remove(temporary);
    return exported();
}

Expected<void> RecordingSectionExport::exportClip(Request request, const std::optional<SidecarData>& sidecar,
                                                  const Services& services)
{
    // The stop checks in exportRecordingSection and copyClip skip a null token, so without one
    // here a cancel could not reach them.
    if (!request.stop)
        request.stop = std::make_shared<ExportCancel>();
    const std::shared_ptr<ExportCancel> stop = request.stop;
    // The callback holds its own share of the token, so the token lives as long as the callback
    // does.
    const std::shared_ptr<ExportsUnderWay::Hold> underWay =
        ExportsUnderWay::begin(request.destination, [stop] { stop->cancel(); });
    const Expected<void> written = exportRecordingSection(request, sidecar, services);
    // Only a finished clip is marked as made; after an error this share of the hold simply ends
    // with the function.
    if (written)
        underWay->made();
    return written;
}

}  // namespace corvallet
