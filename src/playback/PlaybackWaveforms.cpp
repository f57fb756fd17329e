/*
 * Supplies the loaded recording's overview and lane waveforms, from the sidecar's cache when it
 * belongs to the file and otherwise from an analysis. Builds are main-thread coroutines that await
 * the analyzer, then check that this object still exists, that they were not cancelled and that
 * their file is still loaded before publishing and storing. The overview has one task, with a
 * generation number that decides who clears the building flag; lanes have a task per row, told
 * apart by id. A reset must come with each change of file, as it cancels both kinds and empties
 * what they published.
 */
#include "playback/PlaybackWaveforms.h"

#include "audio/WaveformAnalyzer.h"
#include "foundation/UserDefaults.h"
#include "log/AppLog.h"
#include "playback/PlaybackSettingsKeys.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>

#include <charconv>
#include <limits>

namespace corvallet {

namespace {

QString playbackWaveformFileName(const QString& url)
{
    return QFileInfo(url).fileName();
}

}  // namespace

PlaybackWaveforms::PlaybackWaveforms(Player player, UserDefaults& defaults, Analyzer analyzer,
                                     WaveformDetailStore::TileReader detailReader, QObject* parent)
    : QObject(parent),
      m_player(std::move(player)),
      m_defaults(defaults),
      m_analyzer(std::move(analyzer))
{
    if (!m_analyzer) {
        m_analyzer = [](QString path, int track, bool overview, CancelToken cancel) {
            return WaveformAnalyzer::analyze(std::move(path), track, overview, std::move(cancel));
        };
    }
    // The store is a child of this object, so Qt deletes it and the pointer stays valid for this
    // object's whole life.
    m_waveformDetail = detailReader ? new WaveformDetailStore(std::move(detailReader), this)
                                    : new WaveformDetailStore(this);
}

PlaybackWaveforms::~PlaybackWaveforms()
{
    // The analyses stop at their next buffer; their tasks find this object
    // gone and end without touching it.
    m_waveformTask.cancel();
    for (const LaneTask& lane : std::as_const(m_laneTasks))
        lane.task.cancel();
}

std::optional<QString> PlaybackWaveforms::loadedURL() const
{
    // An unset hook reads as nothing loaded, which makes the operations that need a file return
    // early.
    return m_player.loadedURL ? m_player.loadedURL() : std::nullopt;
}

void PlaybackWaveforms::setWaveformBins(QList<float> bins)
{
    if (m_waveformBins == bins)
        return;
    m_waveformBins = std::move(bins);
    emit waveformBinsChanged();
}

void PlaybackWaveforms::setIsBuildingWaveform(bool building)
{
    if (m_isBuildingWaveform == building)
        return;
    m_isBuildingWaveform = building;
    emit isBuildingWaveformChanged();
}

void PlaybackWaveforms::setTrackWaveform(int row, QList<float> bins)
{
    m_trackWaveforms.insert(row, std::move(bins));
    emit trackWaveformsChanged();
}

bool PlaybackWaveforms::sidecarBelongsTo(const QString& url) const
{
    // A sidecar that names no owner counts as foreign, so its bins are not taken for this file.
    if (!m_sidecar.exists() || !m_sidecar.metadataVideoURL)
        return false;
    const auto owner = m_sidecar.metadataVideoURL();
    return owner && *owner == url;
}

void PlaybackWaveforms::reset(const std::optional<QString>& url)
{
    // The new number disowns the running build: when its coroutine resumes after the cancel, it
    // finds a different generation and leaves the flag alone.
    ++m_overviewGeneration;
    m_waveformTask.cancel();
    setWaveformBins({});
    setIsBuildingWaveform(false);
    cancelLaneWaveforms();
    m_waveformDetail->reset(url);
}

void PlaybackWaveforms::clearBuildingFlagIfCurrent(const QString& url)
{
    if (loadedURL() == url)
        setIsBuildingWaveform(false);
}

void PlaybackWaveforms::applyCachedOrBuildWaveform(const QString& url)
{
    if (loadedURL() != url)
        return;
    if (m_player.checkSourceAvailable && !m_player.checkSourceAvailable())
        return;
    const bool belongs = sidecarBelongsTo(url);
    // The sidecar may still hold another recording's metadata, so the bins are read first and used
    // only if `belongs` holds. Foreign bins are logged and then passed over for a fresh build.
    QList<float> cached;
    if (m_sidecar.exists() && m_sidecar.sidecarMeta) {
        if (const SidecarData* meta = m_sidecar.sidecarMeta(); meta && meta->waveformBins)
            cached = *meta->waveformBins;
    }
    if (!cached.isEmpty()) {
        if (belongs) {
            setWaveformBins(std::move(cached));
            setIsBuildingWaveform(false);
            return;
        }
        std::optional<QString> metadataFile;
        if (m_sidecar.exists() && m_sidecar.metadataURL)
            metadataFile = m_sidecar.metadataURL();
        const QString owner = metadataFile ? playbackWaveformFileName(*metadataFile) : QStringLiteral("another file");
        applog::warn(QStringLiteral("waveform"),
                     QStringLiteral("Ignoring cached waveform for ") + playbackWaveformFileName(url)
                         + QStringLiteral(", it belongs to ") + owner,
                     true);
    }
    buildWaveform();
}

// Turns the sidecar's completion callback into something a coroutine can await. The arguments are
// taken by value because the coroutine outlives the call that started it, and nothing after the
// await touches this object, which may be gone by then.
QCoro::Task<void> PlaybackWaveforms::saveOverview(QList<float> bins, QString url, double fps)
{
    // Dropping the callback uncalled destroys the promise, which finishes
    // its future as cancelled: the build never waits on a save that is gone.
    auto promise = std::make_shared<QPromise<void>>();
    // The future must be taken before the promise moves into the callback, which then holds the
    // only reference to it.
    QFuture<void> saved = promise->future();
    promise->start();
    m_sidecar.saveWaveform(bins, url, fps, [promise = std::move(promise)] { promise->finish(); });
    co_await saved;
}

void PlaybackWaveforms::buildWaveform()
{
    const auto url = loadedURL();
    if (!url)
        return;
    if (m_player.checkSourceAvailable && !m_player.checkSourceAvailable())
        return;
    m_waveformTask.cancel();
    setWaveformBins({});
    m_waveformDetail->reset(*url);
    setIsBuildingWaveform(true);
    // If build 4 is running and a second call takes number 5, build 4 ends by comparing 4 with 5
    // and leaves the flag set for build 5.
    const quint64 generation = ++m_overviewGeneration;
    QPointer<PlaybackWaveforms> self(this);
    m_waveformTask = spawnOnMain([self, u = *url, generation, analyzer = m_analyzer](CancelToken token)
                                     -> QCoro::Task<void> {
        const Expected<QList<float>> bins = co_await analyzer(u, 0, true, token);
        // Each await may outlast this object, so `self` is tested after every one before any
        // member is used.
        if (!self)
            co_return;
        const bool current = !token.isCancelled() && self->loadedURL() == u;
        if (bins && current) {
            self->setWaveformBins(*bins);
            // An empty overview is published but not stored; an empty cached list would count as
            // no cache anyway.
            if (!bins->isEmpty() && self->m_sidecar.exists() && self->m_sidecar.saveWaveform) {
                const double fps = self->m_player.fps ? self->m_player.fps() : 0;
                // Awaiting the save keeps the building flag on until the sidecar has finished with
                // the bins, not just until they are drawn.
                co_await self->saveOverview(*bins, u, fps);
                if (!self)
                    co_return;
            }
        } else if (current) {
            self->setWaveformBins({});
        }
        // A build that was replaced leaves the flag to its successor.
        if (self->m_overviewGeneration == generation)
            self->clearBuildingFlagIfCurrent(u);
    });
}

// Reads pieces in their stored order and keeps duplicates: "1,+4, 5,x,,2" gives 1, 4, 2. The piece
// " 5" fails because from_chars skips no blanks, and "x" because it has no digits.
QList<int> PlaybackWaveforms::savedLaneRows(const QString& text)
{
    QList<int> rows;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QByteArray digits = part.toUtf8();
        const char* begin = digits.constData();
        const char* end = begin + digits.size();
        // A leading plus reads as a sign, as integer text does elsewhere in
        // the defaults; from_chars itself takes only a minus.
        if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-')
            ++begin;
        qint64 value = 0;
        const auto [stop, error] = std::from_chars(begin, end, value);
        // The second test rejects a piece that only starts as a number: "7a" parses as 7 but stops
        // before the "a".
        if (error != std::errc() || stop != end)
            continue;
        // Parsing in 64 bits lets a value such as 3000000000 be read and then dropped here, before
        // the narrowing to int could change it.
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            continue;
        rows.append(int(value));
    }
    return rows;
}

void PlaybackWaveforms::restoreSavedLanes()
{
    const QString text = m_defaults.stringValue(QString::fromLatin1(PlaybackSettingsKeys::timelineAudioLanes)).value_or(QString());
    // A row stored twice does no harm, since the second call finds the lane published or its build
    // registered.
    for (const int row : savedLaneRows(text))
        ensureLaneWaveform(row);
}

void PlaybackWaveforms::ensureLaneWaveform(int row)
{
    const auto url = loadedURL();
    if (!url)
        return;
    // A build that failed leaves neither a waveform nor a task, so asking for the row again starts
    // a new one.
    if (m_trackWaveforms.contains(row) || m_laneTasks.contains(row))
        return;
    const QList<int> trackMap = m_player.playbackTrackMap ? m_player.playbackTrackMap() : QList<int>();
    // The map's index is the file's track and its value the row: with {0, 2, 1}, row 2 is read
    // from track 1. When several tracks play on one row, the first is used.
    const qsizetype track = trackMap.indexOf(row);
    if (track < 0)
        return;
    if (sidecarBelongsTo(*url) && m_sidecar.sidecarMeta) {
        const SidecarData* meta = m_sidecar.sidecarMeta();
        if (meta && meta->trackWaveformBins) {
            // Cached lanes are keyed by the row number as text, not by the track; the build below
            // stores its bins under the same row.
            const QList<float> cached = meta->trackWaveformBins->value(QString::number(row));
            if (!cached.isEmpty()) {
                setTrackWaveform(row, cached);
                return;
            }
        }
    }
    const quint64 id = m_nextLaneTaskID++;
    QPointer<PlaybackWaveforms> self(this);
    LaneTask lane;
    lane.id = id;
    lane.task = spawnOnMain([self, u = *url, row, track = int(track), id, analyzer = m_analyzer](CancelToken token)
                                -> QCoro::Task<void> {
        const Expected<QList<float>> read = co_await analyzer(u, track, false, token);
        if (!self)
            co_return;
        // A failed read and an empty one are treated alike: a current build logs a warning, and
        // nothing is published or stored.
        const QList<float> bins = read ? *read : QList<float>();
        const bool current = !token.isCancelled() && self->loadedURL() == u;
        if (current && bins.isEmpty()) {
            applog::warn(QStringLiteral("waveform"),
                         QStringLiteral("Lane waveform for row ") + QString::number(row)
                             + QStringLiteral(" could not be built for ") + playbackWaveformFileName(u),
                         true);
        } else if (current) {
            self->setTrackWaveform(row, bins);
            if (self->m_sidecar.exists() && self->m_sidecar.storeLaneWaveform)
                self->m_sidecar.storeLaneWaveform(bins, row, u);
        }
        // Only this build's own entry: a newer build of the row (after a
        // reload) stays registered, so it is never started twice.
        const auto entry = self->m_laneTasks.constFind(row);
        // If row 2's build 5 was cancelled and build 9 took its place, build 5 finds id 9 here and
        // leaves the entry.
        if (entry != self->m_laneTasks.cend() && entry->id == id)
            self->m_laneTasks.erase(entry);
    });
    m_laneTasks.insert(row, std::move(lane));
}

void PlaybackWaveforms::cancelLaneWaveforms()
{
    for (const LaneTask& lane : std::as_const(m_laneTasks))
        lane.task.cancel();
    // With the entries gone, each row can be built again at once, even while a cancelled analysis
    // is still winding down.
    m_laneTasks.clear();
    if (!m_trackWaveforms.isEmpty()) {
        m_trackWaveforms.clear();
        emit trackWaveformsChanged();
    }
}

}  // namespace corvallet
