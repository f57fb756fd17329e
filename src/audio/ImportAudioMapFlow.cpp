/*
 * Takes a recording from opening to a stored channel map. `present` lists the tracks off the main
 * thread, `showTracks` turns the list into a request with stored or proposed routes, `startScan`
 * searches the sound when no map was stored, and `applyScan` puts a finding into the routes and
 * stores them. `scanAudioForTimecode` joins this path at `startScan`, without a request. Both
 * entry points take a new generation number, and results carrying an older number are dropped.
 * `m_request` tells whether the sheet is open and for which file, while `m_routes` holds the
 * mapping as edited so far.
 */
#include "audio/ImportAudioMapFlow.h"

#include "audio/ImportAudioMapping.h"
#include "foundation/FolderQueues.h"
#include "foundation/FutureOnMain.h"
#include "platform/media/MovieReader.h"
#include "timecode/TimecodeRecovery.h"

#include <QFuture>
#include <cmath>
#include <QPointer>

namespace corvallet {

ImportAudioMapFlow::ImportAudioMapFlow(Handlers handlers, TrackLister lister, Scanner scanner, QObject* parent)
    : QObject(parent)
    , m_handlers(std::move(handlers))
    , m_lister(lister ? std::move(lister) : TrackLister(&ImportAudioMapFlow::listTracks))
    , m_scanner(scanner ? std::move(scanner) : Scanner([](const QString& path, const CancelToken& cancel) {
                    return ImportAudioMapFlow::scanForTimecode(path, cancel);
                }))
    , m_defaultScanner(!scanner)
{
}

ImportAudioMapFlow::~ImportAudioMapFlow()
{
    m_scanToken.cancel();
}

Expected<QList<ImportAudioTrackInfo>> ImportAudioMapFlow::listTracks(const QString& path)
{
    auto reader = MovieReader::open(path);
    if (!reader)
        return reader.error();
    return ImportAudioMapping::trackInfos((*reader)->audioTracks());
}

std::optional<ImportAudioMapFlow::ScanFinding> ImportAudioMapFlow::scanForTimecode(const QString& path,
                                                                                  const CancelToken& cancel, double fps)
{
    auto result = TimecodeRecovery::recover(path, {}, fps, cancel);
    // A failed recovery and one that found no runs give the same empty result, so `applyScan`
    // reports both as no timecode.
    if (!result || result->segments.isEmpty())
        return std::nullopt;
    return ScanFinding{result->segments, result->track, result->channel};
}

void ImportAudioMapFlow::present(const QString& url)
{
    // Cancelling stops the work, but a result may already be on its way to the main thread; the
    // generation number catches that one. After `present(a)` takes 1 and `present(b)` takes 2, the
    // listing of `a` arrives with 1 and is ignored.
    m_scanToken.cancel();
    const quint64 generation = ++m_generation;
    QPointer<ImportAudioMapFlow> self(this);
    // The task gets its own copies of the lister and the path, so it touches no member from the
    // other thread.
    auto reading = FolderQueues::future(FolderQueues::folderOf(url), [lister = m_lister, url] { return lister(url); });
    thenOnMain(std::move(reading), this, [self, url, generation](const Expected<QList<ImportAudioTrackInfo>>& tracks) {
        if (self)
            self->showTracks(url, generation, tracks);
    });
}

void ImportAudioMapFlow::showTracks(const QString& url, quint64 generation,
                                    const Expected<QList<ImportAudioTrackInfo>>& tracks)
{
    // The generation rules out results of an earlier call, and `isOpenFile` rules out a file
    // closed or replaced since without a new call here. When that handler is unset, the generation
    // alone decides.
    if (generation != m_generation || (m_handlers.isOpenFile && !m_handlers.isOpenFile(url)))
        return;
    if (!tracks || !ImportAudioMapping::hasSomethingToRoute(*tracks)) {
        showMessage(QStringLiteral("This file has one audio channel; nothing to route."));
        return;
    }
    const auto stored = m_handlers.storedMap ? m_handlers.storedMap(url) : std::nullopt;
    // An empty stored map counts as none: the routes are proposed afresh and the file is scanned.
    const bool hasStored = stored && !stored->isEmpty();
    ImportAudioMapRequest request;
    request.id = QUuid::createUuid();
    request.url = url;
    request.tracks = *tracks;
    request.routes = hasStored ? *stored : ImportAudioMapping::proposedRoutes(*tracks);
    m_routes = request.routes;
    // The scan state is set before the sheet shows, so it never flashes
    // "No timecode found." while the scan starts.
    if (hasStored)
        setScanState(false, ImportAudioMapping::storedMapDetectedText(*stored));
    else
        setScanState(true, std::nullopt);
    // The routes and the request are both in place before either signal goes out, so a slot on one
    // signal never reads the other's old value.
    m_request = request;
    emit routesChanged();
    emit requestChanged();
    if (!hasStored)
        startScan(url, generation);
}

void ImportAudioMapFlow::scanAudioForTimecode(const QString& url)
{
    m_scanToken.cancel();
    startScan(url, ++m_generation);
}

void ImportAudioMapFlow::startScan(const QString& url, quint64 generation)
{
    // The callers have cancelled the previous token, so each scan needs a new one. The task holds
    // its own copy, which stays with it when this member is replaced by a later scan.
    m_scanToken = CancelToken();
    QPointer<ImportAudioMapFlow> self(this);
    // The texts of what is found follow the take's own rate, read here on
    // the main thread.
    Scanner scanner = m_scanner;
    if (m_defaultScanner && m_handlers.frameRate) {
        const double rate = m_handlers.frameRate();
        // A rate of zero, a negative one, NaN or infinity falls back to 25.
        const double fps = std::isfinite(rate) && rate > 0 ? rate : 25;
        scanner = [fps](const QString& path, const CancelToken& cancel) { return scanForTimecode(path, cancel, fps); };
    }
    // The whole file's sound on a thread of its own.
    auto reading = FolderQueues::futureAlone(QStringLiteral("com.corvallet.import.timecode-scan"),
                                             [scanner, url, token = m_scanToken] { return scanner(url, token); });
    thenOnMain(std::move(reading), this, [self, url, generation](const std::optional<ScanFinding>& finding) {
        if (self)
            self->applyScan(url, generation, finding);
    });
}

void ImportAudioMapFlow::applyScan(const QString& url, quint64 generation, const std::optional<ScanFinding>& finding)
{
    if (generation != m_generation || (m_handlers.isOpenFile && !m_handlers.isOpenFile(url)))
        return;
    // False when the scan was started without the sheet, or when the user closed the sheet while
    // it ran. The outcome then goes out as a message instead of a scan state.
    const bool sheetOpen = m_request && m_request->url == url;
    if (!finding) {
        if (sheetOpen)
            setScanState(false, std::nullopt);
        else
            showMessage(QStringLiteral("No timecode in this file."));
        return;
    }
    // With no save handler this is false, and the message without the sheet says that the timecode
    // couldn't be saved.
    const bool saved = m_handlers.saveScannedTimecode && m_handlers.saveScannedTimecode(finding->segments, url);
    // The timeline shows what the cue manager now holds, saved or not.
    if (m_handlers.reloadLTCMarkers)
        m_handlers.reloadLTCMarkers();
    if (!sheetOpen) {
        showMessage(saved ? QStringLiteral("Found timecode in the audio: %1 block(s) added to the timeline.")
                                .arg(finding->segments.size())
                          : QStringLiteral("Found timecode in the audio but couldn't save it."));
        return;
    }
    // Starts from `m_routes` and not from the request's routes, so changes made through
    // `setRoutes` during the scan are kept.
    m_routes = ImportAudioMapping::withDetectedTimecode(m_routes, finding->track, finding->channel);
    emit routesChanged();
    setScanState(false, ImportAudioMapping::detectedText(m_request->tracks, finding->track, finding->channel,
                                                         static_cast<int>(finding->segments.size())));
    // The new mapping is stored at once, without waiting for Save; `cancel` closes the sheet but
    // does not take it back.
    store(ImportAudioMapping::savedRoutes(m_routes), url);
}

void ImportAudioMapFlow::showMessage(const QString& text)
{
    if (m_handlers.showMessage)
        m_handlers.showMessage(text);
    emit message(text);
}

void ImportAudioMapFlow::setRoutes(const QList<AudioChannelRoute>& routes)
{
    // The sheet is bound to these routes, so an unchanged list must not signal again, or the two
    // could keep notifying each other.
    if (routes == m_routes)
        return;
    m_routes = routes;
    emit routesChanged();
}

void ImportAudioMapFlow::store(const QList<AudioChannelRoute>& routes, const QString& url)
{
    // The cue manager logs a refused write itself; the sheet closes all the same.
    if (m_handlers.setAudioChannelMap)
        (void)m_handlers.setAudioChannelMap(routes, url);
    // Runs after the map was handed over for storing, and also when that write was refused.
    if (m_handlers.applyAudioChannelMap)
        m_handlers.applyAudioChannelMap();
}

void ImportAudioMapFlow::save(const QList<AudioChannelRoute>& routes)
{
    if (!m_request)
        return;
    // The path lives in the request, so storing has to come before `clearRequest`.
    store(routes, m_request->url);
    clearRequest();
}

void ImportAudioMapFlow::cancel()
{
    // Leaves a running scan alone: its token and generation stay valid, so a later finding is
    // still saved and stated in a message.
    clearRequest();
}

void ImportAudioMapFlow::setScanState(bool scanning, std::optional<QString> detected)
{
    if (scanning == m_scanning && detected == m_detected)
        return;
    m_scanning = scanning;
    m_detected = std::move(detected);
    emit scanStateChanged();
}

void ImportAudioMapFlow::clearRequest()
{
    if (!m_request)
        return;
    // Reset before the signal, so that slots reading `request()` already see the sheet as closed.
    m_request.reset();
    emit requestChanged();
}

}  // namespace corvallet
