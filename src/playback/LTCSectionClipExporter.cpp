/*
 * Cuts timecode sections out of a take into clips of their own. Both coroutines copy the host's
 * callbacks and the export function, settle source and range, and leave the writing to a worker
 * thread. The single export asks for a destination and ends with plain success when there is no
 * source or nothing is chosen. The batch names its clips itself, writes them one after another and
 * stops at the first error. A sidecar, where one loads, goes with each request to the export
 * function.
 */
#include "playback/LTCSectionClipExporter.h"

#include "export/ExportSheetModel.h"
#include "foundation/FolderQueues.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "platform/media/MovieReader.h"
#include "playback/PlaybackSettingsKeys.h"
#include "playback/SectionClipWriter.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace corvallet {

LTCSectionClipExporter::LTCSectionClipExporter(Host host) : m_host(std::move(host))
{
    // The closure captures this callback and not the exporter, so a copy of the default export
    // still works after the exporter is gone.
    const auto attach = m_host.attachCueMetadata;
    m_sectionExport = [attach](const RecordingSectionExport::Request& request, const std::optional<SidecarData>& sidecar) {
        RecordingSectionExport::Services services;
        services.runSectionExport = [](const RecordingSectionExport::Request& cut) {
            return SectionClipWriter::write(cut);
        };
        services.attachCueMetadata = attach;
        // Under way among the exports: a quit meanwhile asks about it.
        const Expected<void> written = RecordingSectionExport::exportClip(request, sidecar, services);
        // The log says what the clip holds of sound, read back from the file.
        if (written)
            AppLogManager::shared().info(QStringLiteral("export"),
                                         QStringLiteral("Exported %1: %2")
                                             .arg(QFileInfo(request.destination).fileName(),
                                                  ExportSheetModel::writtenSoundText(request.destination)));
        return written;
    };
}

void LTCSectionClipExporter::setSectionExport(SectionExport sectionExport)
{
    m_sectionExport = std::move(sectionExport);
}

QString LTCSectionClipExporter::clipFileName(const QString& source, int index, const QString& startLTC)
{
    const QFileInfo info(source);
    // The index counts from 0 and the name from 1: index 0 of show.mov starting at 01:00:00:00
    // gives show_TC1_01-00-00-00.mov. A base name with dots keeps all but its last suffix.
    QString name = info.completeBaseName() + QStringLiteral("_TC") + QString::number(index + 1) + QStringLiteral("_")
                   + QString(startLTC).replace(QLatin1Char(':'), QLatin1Char('-'));
    if (!info.suffix().isEmpty())
        name += QLatin1Char('.') + info.suffix();
    return name;
}

LTCSectionClipExporter::Range LTCSectionClipExporter::clipRange(const LTCSection& section, double leadIn,
                                                                double leadOut, std::optional<double> duration)
{
    // Negative leads count as 0. With 2 s leads, a section from 1 to 10 in an 11 s take becomes 0
    // to 11. An unknown duration leaves the end uncapped, and a section lying past a known one
    // comes out with its start at or after its end.
    Range range;
    range.start = std::max(0.0, section.startTime - std::max(0.0, leadIn));
    range.end = section.endTime + std::max(0.0, leadOut);
    if (duration)
        range.end = std::min(*duration, range.end);
    return range;
}

QString LTCSectionClipExporter::uniqueClipName(const QString& folder, const QString& name, QSet<QString>& used)
{
    const QDir dir(folder);
    const QFileInfo info(name);
    QString candidate = name;
    // Both checks are needed: the set holds names handed out in this batch, the folder those
    // already on disk. With clip.mov and clip_2.mov taken the answer is clip_3.mov, as each number
    // goes on the original base name.
    for (int n = 2; used.contains(candidate) || QFileInfo::exists(dir.filePath(candidate)); ++n) {
        candidate = info.completeBaseName() + QStringLiteral("_") + QString::number(n);
        if (!info.suffix().isEmpty())
            candidate += QLatin1Char('.') + info.suffix();
    }
    used.insert(candidate);
    return candidate;
}

MovieFileType LTCSectionClipExporter::savePanelFileType(const QString& source)
{
    return QFileInfo(source).suffix().toLower() == QLatin1String("mp4") ? MovieFileType::mpeg4
                                                                         : MovieFileType::quickTimeMovie;
}

bool LTCSectionClipExporter::exportVideoModeIsHEVC(const UserDefaults& defaults)
{
    // An exact, case-sensitive match; any other stored text leaves the request's reencode off.
    return defaults.stringValue(PlaybackSettingsKeys::exportVideoMode) == QStringLiteral("hevc");
}

RecordingSectionExport::Request LTCSectionClipExporter::requestFor(const Host& host, const QString& source,
                                                                   const std::optional<QList<int>>& trackPair,
                                                                   bool dualMono, const Range& range)
{
    RecordingSectionExport::Request request;
    request.source = source;
    request.audioTracks = trackPair;
    request.dualMono = dualMono;
    // Exactly two chosen tracks count as stereo; no choice, one track or more than two do not.
    request.stereo = trackPair && trackPair->size() == 2;
    // Asked for each request, so within a batch a changed setting applies from the next clip on.
    request.reencode = host.exportVideoModeIsHEVC ? host.exportVideoModeIsHEVC()
                                                    : exportVideoModeIsHEVC(UserDefaults::standard());
    request.start = range.start;
    request.end = range.end;
    return request;
}

QCoro::Task<Expected<void>> LTCSectionClipExporter::exportLTCSection(LTCSection section, int index,
                                                                    std::optional<QList<int>> trackPair,
                                                                    std::optional<QString> sourceFile, double leadIn,
                                                                    double leadOut)
{
    // Copies: the owner may go away while the export runs.
    const Host host = m_host;
    const SectionExport sectionExport = m_sectionExport;
    QString source;
    std::optional<double> duration;
    if (sourceFile) {
        source = *sourceFile;
        // Futures are kept in named variables across co_await: GCC 12 mishandles
        // temporaries there.
        QFuture<std::optional<double>> probe = FolderQueues::future(FolderQueues::folderOf(source), [source]() -> std::optional<double> {
            auto reader = MovieReader::open(source);
            // A file that can't be opened or has no valid duration doesn't fail the export here;
            // clipRange then just leaves the end uncapped.
            if (!reader || !(*reader)->duration().isValid())
                return std::nullopt;
            return (*reader)->duration().seconds();
        });
        duration = co_await probe;
    } else {
        const std::optional<QString> loaded = host.loadedURL ? host.loadedURL() : std::nullopt;
        if (!loaded)
            co_return Expected<void>();
        if (host.checkSourceAvailable && !host.checkSourceAvailable(*loaded))
            co_return Expected<void>();
        source = *loaded;
        duration = host.duration ? host.duration() : 0;
    }

    if (!host.chooseDestination)
        co_return Expected<void>();
    QCoro::Task<std::optional<QString>> panel =
        host.chooseDestination(clipFileName(source, index, section.startLTC), savePanelFileType(source));
    const std::optional<QString> destination = co_await std::move(panel);
    if (!destination || destination->isEmpty())
        co_return Expected<void>();

    // A lone audio track is written twice when no pair is given.
    RecordingSectionExport::Request request =
        requestFor(host, source, trackPair, !trackPair, clipRange(section, leadIn, leadOut, duration));
    request.destination = *destination;
    // The loader is called on a worker in both exports, so it must cope with running off the
    // thread that started the export.
    const auto loadSidecar = host.loadSidecar;
    // The clip's whole export on a thread of its own.
    QFuture<Expected<void>> exported = FolderQueues::futureAlone(QStringLiteral("com.corvallet.section-clip"), [request, loadSidecar, sectionExport] {
        const std::optional<SidecarData> sidecar = loadSidecar ? loadSidecar(request.source) : std::nullopt;
        return sectionExport(request, sidecar);
    });
    Expected<void> outcome = co_await exported;
    co_return outcome;
}

QCoro::Task<Expected<QStringList>> LTCSectionClipExporter::exportLTCSections(QList<ExportItem> items, QString folder,
                                                                             std::optional<QList<int>> trackPair,
                                                                             Progress progress, double leadIn,
                                                                             double leadOut)
{
    const Host host = m_host;
    const SectionExport sectionExport = m_sectionExport;
    const std::optional<QString> loaded = host.loadedURL ? host.loadedURL() : std::nullopt;
    if (!loaded || (host.checkSourceAvailable && !host.checkSourceAvailable(*loaded)))
        co_return QStringList();
    const QString source = *loaded;
    const auto loadSidecar = host.loadSidecar;
    QFuture<std::optional<SidecarData>> loading =
        FolderQueues::future(FolderQueues::folderOf(source), [source, loadSidecar]() -> std::optional<SidecarData> {
            return loadSidecar ? loadSidecar(source) : std::nullopt;
        });
    // Loaded once for the whole batch, so each clip gets the same sidecar; having none doesn't
    // stop the export.
    const std::optional<SidecarData> sidecar = co_await loading;

    QSet<QString> used;
    QStringList written;
    const double duration = host.duration ? host.duration() : 0;
    const auto total = int(items.size());
    for (int j = 0; j < total; ++j) {
        const LTCSection section = items.at(j).first;
        // Taken from the item and not from j, so exporting just indexes 1 and 3 names the clips
        // TC2 and TC4.
        const int index = items.at(j).second;
        const Range range = clipRange(section, leadIn, leadOut, duration);
        // A skipped item uses up no name and reports no progress: with three items and the last
        // one skipped, the final report is 2 of 3. The negated test also skips NaN.
        if (!(range.start < range.end))
            continue;
        const QString name = clipFileName(source, index, section.startLTC);
        // Dual mono stays off here even without a track pair, unlike in exportLTCSection.
        RecordingSectionExport::Request request = requestFor(host, source, trackPair, false, range);
        // Naming looks into the folder, so it runs on the worker with the export;
        // one item at a time, so the used names are never touched twice at once.
        QSet<QString>* usedNames = &used;
        // The worker writes through usedNames into a local of this coroutine, so the wait below
        // must last until the worker has finished; starting several clips at once would break
        // this.
        QFuture<std::pair<QString, Expected<void>>> clip =
            FolderQueues::futureAlone(QStringLiteral("com.corvallet.section-clip"), [folder, name, request, sidecar, sectionExport, usedNames]() mutable {
                // The name is settled only here, so the chosen path travels back together with the
                // outcome; the closure is mutable because it fills in its own copy of the request.
                const QString chosen = QDir(folder).filePath(uniqueClipName(folder, name, *usedNames));
                request.destination = chosen;
                Expected<void> outcome = sectionExport(request, sidecar);
                return std::pair<QString, Expected<void>>(chosen, std::move(outcome));
            });
        const std::pair<QString, Expected<void>> done = co_await clip;
        // The error replaces the list of paths: clips already written stay in the folder, but the
        // caller isn't told their names.
        if (!done.second)
            co_return done.second.error();
        written.append(done.first);
        if (progress)
            progress(j + 1, total);
    }
    co_return written;
}

}  // namespace corvallet
