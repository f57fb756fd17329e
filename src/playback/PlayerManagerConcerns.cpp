// The player's concerns: what it owns besides the transport (LTC timecode,
// waveforms and the recorded channel map, NDI frames, section clips, hover
// thumbnails, the audio feeder of each file) and the hooks it fills with
// them. The state they publish lives in PlayerManager.h.

#include "playback/PlayerManager.h"

#include "library/FrameStore.h"
#include "library/ThumbnailProvider.h"
#include "log/AppLog.h"
#include "playback/AudioTrackRoles.h"
#include "playback/NDIPlaybackFramePump.h"
#include "playback/PlaybackAudioFeeder.h"
#include "playback/PlaybackWaveforms.h"
#include "playback/RecordedChannelMap.h"

#include <mutex>
#include <shared_mutex>

namespace corvallet {

namespace {

// The real audio feeder of one file, wired to its player. The feeder's queue
// reads the player (time, rate, LTC mix) through a link that the adapter cuts
// when it goes, so a tick still running then finds no player instead of a
// dangling one.
class PlayerManagerFeeder final : public PlaybackFeederControl {
public:
    // The callbacks hold the link by shared_ptr and never the adapter itself, so the link stays
    // valid while the feeder or a running callback keeps a copy. Only the pointer inside it
    // changes, from the owner to null.
    PlayerManagerFeeder(const QString& path, PlayerManager& owner)
        : m_link(std::make_shared<Link>()), m_feeder(PlaybackAudioFeeder::create(path))
    {
        m_link->owner = &owner;
        const std::shared_ptr<Link> link = m_link;
        // The shared lock is held for the whole mix and not just for the null check: the
        // destructor needs the exclusive lock and so waits until this chunk is done.
        m_feeder->setOnChunk([link](const PlaybackAudioFeeder::Chunk& chunk, double startSeconds) {
            const std::shared_lock lock(link->mutex);
            if (link->owner)
                link->owner->mixLTCIntoPlaybackAudio(chunk, startSeconds);
        });
        // Once the link is cut the time reads 0.0, and the rate below reads 0.0 as well, so a late
        // tick sees a player standing still at the start.
        m_feeder->setPositionProvider([link] {
            const std::shared_lock lock(link->mutex);
            return link->owner ? link->owner->playerTimeSeconds() : 0.0;
        });
        m_feeder->setRateProvider([link] {
            const std::shared_lock lock(link->mutex);
            return link->owner ? float(link->owner->playerRate()) : 0.0f;
        });
        m_feeder->setOnDiagnostic([](const QString& text) { applog::info(QStringLiteral("playback.audio"), text); });
    }

    ~PlayerManagerFeeder() override
    {
        // The stop comes before the lock, since a callback running meanwhile still needs the
        // shared lock. The exclusive lock then waits for callbacks already inside, and later ones
        // find null. The adapter must not be destroyed from within one of these callbacks: that
        // thread would wait for a lock it holds itself.
        m_feeder->stop();
        const std::unique_lock lock(m_link->mutex);
        m_link->owner = nullptr;
    }

    void start(double time) override { m_feeder->start(time); }
    void stop() override { m_feeder->stop(); }
    void setLogicalTrackMap(const QList<int>& map, int outputCount) override
    {
        m_feeder->setLogicalTrackMap(map, outputCount);
    }
    void setChannelRoutes(const std::optional<QList<AudioChannelRoute>>& routes) override
    {
        m_feeder->setChannelRoutes(routes);
    }

private:
    struct Link {
        std::shared_mutex mutex;
        PlayerManager* owner = nullptr;
    };
    std::shared_ptr<Link> m_link;
    std::shared_ptr<PlaybackAudioFeeder> m_feeder;
};

QList<QPair<double, QString>> playerManagerMarkerPairs(const QList<LTCMarker>& markers)
{
    QList<QPair<double, QString>> pairs;
    pairs.reserve(markers.size());
    for (const LTCMarker& marker : markers)
        pairs.append({marker.time, marker.ltc});
    return pairs;
}

}  // namespace

// Builds the concerns first, then the hooks that use them. It has to run before the forwarding
// methods below, which use m_ltc, m_waveforms, m_channelMap, m_ndiPump and m_clipExporter without
// a null check. The lambdas written here read the members when called, so a file loaded later is
// seen without installing again.
void PlayerManager::installConcerns()
{
    const auto loadedPath = [this]() -> std::optional<QString> {
        return m_loadedURL ? std::optional<QString>(m_loadedURL->toLocalFile()) : std::nullopt;
    };

    LTCPlaybackTimecode::Player ltcPlayer;
    ltcPlayer.loadedURL = loadedPath;
    ltcPlayer.duration = [this] { return m_duration; };
    ltcPlayer.fps = [this] { return m_fps; };
    ltcPlayer.currentTime = [this] { return playerTimeOr(m_currentTime); };
    ltcPlayer.setCurrentTimecode = [this](const QString& text) { setCurrentTimecode(text); };
    m_ltc = std::make_unique<LTCPlaybackTimecode>(ltcPlayer);
    m_ltc->setOnPlaybackAudioChunk([this](const PlaybackAudioSource::Chunk& chunk) {
        if (m_onPlaybackAudioChunk)
            m_onPlaybackAudioChunk(chunk);
    });
    // The LTC's answers become the published sections, ticks and flag, each
    // on its own signal: a reset on load or unload changes only the flag and
    // must not bring the last file's sections back.
    connect(m_ltc.get(), &LTCPlaybackTimecode::ltcSectionsChanged, this,
            [this] { setLTCSections(m_ltc->ltcSections()); });
    connect(m_ltc.get(), &LTCPlaybackTimecode::ltcMarkersChanged, this,
            [this] { setLTCMarkers(playerManagerMarkerPairs(m_ltc->ltcMarkers())); });
    connect(m_ltc.get(), &LTCPlaybackTimecode::recordedLTCFoundChanged, this,
            [this] { setRecordedLTCFound(m_ltc->recordedLTCFound()); });
    // After a reload for the loaded file its answer is copied whole: sections
    // equal to the last file's give no change signal there, but this manager
    // cleared its own on load.
    const auto copyLTCSections = [this] {
        setLTCSections(m_ltc->ltcSections());
        setLTCMarkers(playerManagerMarkerPairs(m_ltc->ltcMarkers()));
    };

    PlaybackWaveforms::Player waveformPlayer;
    waveformPlayer.loadedURL = loadedPath;
    waveformPlayer.checkSourceAvailable = [this] { return checkSourceAvailable(); };
    waveformPlayer.fps = [this] { return m_fps; };
    waveformPlayer.playbackTrackMap = [this] { return m_playbackTrackMap; };
    m_waveforms = std::make_unique<PlaybackWaveforms>(waveformPlayer, m_defaults);
    // The signals serve only as notice: each slot takes no argument and reads the value back from
    // the concern. Should a signal come from another thread, Qt queues the slot for this manager's
    // thread, and it reads the value of that later moment.
    connect(m_waveforms.get(), &PlaybackWaveforms::waveformBinsChanged, this,
            [this] { setWaveformBins(m_waveforms->waveformBins()); });
    connect(m_waveforms.get(), &PlaybackWaveforms::isBuildingWaveformChanged, this,
            [this] { setIsBuildingWaveform(m_waveforms->isBuildingWaveform()); });
    connect(m_waveforms.get(), &PlaybackWaveforms::trackWaveformsChanged, this,
            [this] { setTrackWaveforms(m_waveforms->trackWaveforms()); });

    RecordedChannelMap::Player mapPlayer;
    mapPlayer.audioChannelMap = [this]() -> std::optional<QList<AudioChannelRoute>> {
        // The order of the tests matters: the cue must be there before its sidecar is asked, and
        // the sidecarMeta hook must be set before it is called. Failing any step, or a null
        // answer, gives nullopt, the same as a sidecar without a recorded map.
        const SidecarData* meta = m_cue && m_cue->sidecar.exists() && m_cue->sidecar.sidecarMeta
                                      ? m_cue->sidecar.sidecarMeta()
                                      : nullptr;
        return meta ? meta->audioChannelMap : std::nullopt;
    };
    mapPlayer.hasFeeder = [this] { return m_playbackFeeder != nullptr; };
    mapPlayer.setChannelRoutes = [this](const std::optional<QList<AudioChannelRoute>>& routes) {
        // Routes that arrive without a feeder are dropped here, not kept for the next one;
        // hasFeeder lets the map ask beforehand.
        if (m_playbackFeeder)
            m_playbackFeeder->setChannelRoutes(routes);
    };
    mapPlayer.stopFeeder = [this] { stopFeeder(); };
    mapPlayer.startFeeder = [this](double seconds) { startFeeder(seconds); };
    mapPlayer.isPlaying = [this] { return m_isPlaying; };
    mapPlayer.currentTime = [this] { return m_currentTime; };
    mapPlayer.setPlaybackSourceNames = [this](const QStringList& names) { setPlaybackSourceNames(names); };
    m_channelMap = std::make_unique<RecordedChannelMap>(mapPlayer);

    m_ndiPump = std::make_unique<NDIPlaybackFramePump>(m_playbackClockQueue);
    // An empty host still creates the exporter with the manager's own three hooks, so the export
    // methods have an object to call before anyone sets a host.
    setClipExportHost({});

    // The hooks, each replaceable after construction.
    m_makeFeeder = [this](const QUrl& url) -> std::unique_ptr<PlaybackFeederControl> {
        return std::make_unique<PlayerManagerFeeder>(url.toLocalFile(), *this);
    };
    m_timecodeProvider = [this](double time) { return m_ltc->timecodeString(time); };
    m_startLTCScan = [this, copyLTCSections](const QUrl& url) {
        // The scan is started first because only then does isScanning() tell whether the answer is
        // already there. With a scan still running, nothing is copied yet.
        m_ltc->startLTCScan(url.toLocalFile());
        if (!m_ltc->isScanning())  // answered from the cache
            copyLTCSections();
    };
    m_reloadLTCMarkers = [this, copyLTCSections] {
        m_ltc->reloadLTCMarkers();
        copyLTCSections();
    };
    m_computeTrackRoles = [this](const QList<MovieTrack>& tracks) {
        // The sidecar's own track names count only when it is the loaded file's.
        QStringList names;
        if (m_cue && m_cue->sidecar.exists() && m_cue->sidecar.sidecarMeta) {
            if (const SidecarData* meta = m_cue->sidecar.sidecarMeta(); meta && meta->audioTracks)
                names = *meta->audioTracks;
        }
        const AudioTrackRoles::Titles titles = AudioTrackRoles::loadTrackTitles(tracks);
        PlaybackTrackRoles roles;
        // The map has to be computed before the source names, which are built from it. Both start
        // from the same titles and names, so they describe the same tracks.
        roles.trackMap = AudioTrackRoles::computePlaybackTrackMap(titles, names);
        roles.sourceNames = AudioTrackRoles::buildPlaybackSourceNames(titles, names, roles.trackMap);
        return roles;
    };
    // An empty URL means unload: the waveforms get nullopt and no new thumbnail provider is made.
    // Lane work is cancelled before the waveforms take the new path.
    m_onLoadReset = [this](const QUrl& url) {
        m_waveforms->cancelLaneWaveforms();
        m_waveforms->reset(url.isEmpty() ? std::nullopt : std::optional<QString>(url.toLocalFile()));
        // The old provider is destroyed before the new one is built, where a plain assignment
        // would have both alive for a moment. After an unload m_thumbnails stays null.
        m_thumbnails.reset();
        if (!url.isEmpty())
            m_thumbnails = std::make_unique<ThumbnailProvider>(url.toLocalFile(), m_defaults, FrameStore::shared());
        m_ltc->reset();
    };
    m_onAudioTracksApplied = [this](const QUrl&) {
        applyRecordedChannelMap();
        restoreSavedLanes();
    };
    m_onMetadataLoaded = [this](const QUrl& url) { applyCachedOrBuildWaveform(url); };
}

// Passing nullopt takes the cue away everywhere: the hooks become empty, the LTC loses its cue
// timecode and the waveforms get an empty sidecar. These three are handed their part here, while
// the channel map and the track roles read m_cue at each call and see the change by themselves.
// Needs installConcerns() to have run.
void PlayerManager::setCueManager(std::optional<PlaybackCueManager> manager)
{
    m_cue = std::move(manager);
    cueManager = m_cue ? m_cue->hooks : PlaybackCueHooks{};
    m_ltc->setCueTimecode(m_cue ? std::optional<LTCPlaybackTimecode::CueTimecode>(m_cue->timecode) : std::nullopt);
    m_waveforms->setSidecar(m_cue ? m_cue->sidecar : WaveformSidecar{});
}

void PlayerManager::setNDIHasItem(bool hasItem)
{
    m_ndiHasItem = hasItem;
    if (!hasItem) {
        m_ndiPump->setVideoOutput({});
        return;
    }
    // The picture for the media clock's time when it changed since the last
    // tick; the player's frames are BGRA already.
    const MoviePlayer* player = &m_player;
    m_ndiPump->setVideoOutput([player]() -> std::optional<VideoFrame> {
        // One reading of the clock serves both the test and the copy; two readings could test one
        // moment and fetch the picture of another.
        const MediaTime now = player->currentTime();
        if (!player->hasNewFrame(now))
            return std::nullopt;
        VideoFrame frame = player->copyFrame(now);
        // A copy that yields no picture is reported the same way as an unchanged one, so the pump
        // never receives a null frame from here.
        if (frame.isNull())
            return std::nullopt;
        return frame;
    });
}

// --- LTC ---

void PlayerManager::applyLTCScanResult(const QString& url, const std::optional<QList<TimecodeSegment>>& segments,
                                       int frames, std::chrono::steady_clock::time_point start)
{
    m_ltc->applyLTCScanResult(url, segments, frames, start);
}

void PlayerManager::rebuildLTCSynth() { m_ltc->rebuildLTCSynth(); }
bool PlayerManager::isInLTCGap(double time) const { return m_ltc->isInLTCGap(time); }
bool PlayerManager::hasLTCSynth() const { return m_ltc->hasLTCSynth(); }

QList<LTCMarker> PlayerManager::buildLTCMarkers(const QList<LTCSection>& sections, double fps)
{
    return LTCPlaybackTimecode::buildLTCMarkers(sections, fps);
}

// Reached from the feeder's chunk callback with the link's lock held, so it may run outside the
// manager's thread, and the feeder's destruction waits until it returns. The callback has only a
// const reference; the by-value parameter makes the copy that is moved on to m_ltc.
void PlayerManager::mixLTCIntoPlaybackAudio(PlaybackAudioSource::Chunk chunk, double time)
{
    m_ltc->mixLTCIntoPlaybackAudio(std::move(chunk), time);
}

// --- waveforms and the channel map ---

WaveformDetailStore& PlayerManager::waveformDetail() { return m_waveforms->waveformDetail(); }
const TaskHandle& PlayerManager::waveformTask() const { return m_waveforms->waveformTask(); }
bool PlayerManager::isBuildingLane(int row) const { return m_waveforms->isBuildingLane(row); }
// URLs become local paths at this boundary, the same form the loadedURL hook gives the waveforms,
// so the two can be compared directly.
void PlayerManager::applyCachedOrBuildWaveform(const QUrl& url) { m_waveforms->applyCachedOrBuildWaveform(url.toLocalFile()); }
void PlayerManager::buildWaveform() { m_waveforms->buildWaveform(); }
void PlayerManager::restoreSavedLanes() { m_waveforms->restoreSavedLanes(); }
void PlayerManager::ensureLaneWaveform(int row) { m_waveforms->ensureLaneWaveform(row); }
void PlayerManager::cancelLaneWaveforms() { m_waveforms->cancelLaneWaveforms(); }
void PlayerManager::clearFlagIfCurrent(const QUrl& url) { m_waveforms->clearBuildingFlagIfCurrent(url.toLocalFile()); }
void PlayerManager::applyRecordedChannelMap() { m_channelMap->applyRecordedChannelMap(); }

// --- NDI frames ---

void PlayerManager::setNDIPlaybackPump(bool enabled) { m_ndiPump->setNDIPlaybackPump(enabled); }
bool PlayerManager::isNDIPlaybackPumping() const { return m_ndiPump->isPumping(); }
void PlayerManager::pumpNDIPlaybackFrame() { m_ndiPump->pumpNDIPlaybackFrame(); }
std::optional<VideoFrame> PlayerManager::ndiPlaceholderFrame() { return NDIPlaybackFramePump::ndiPlaceholderFrame(); }

void PlayerManager::setOnNDIPlaybackFrame(std::function<void(const VideoFrame&)> handler)
{
    m_ndiPump->setOnNDIPlaybackFrame(std::move(handler));
}

// --- section clips ---

void PlayerManager::setClipExportHost(LTCSectionClipExporter::Host host)
{
    // The coroutines of an export may outlive this manager: they ask it
    // through a guard.
    QPointer<PlayerManager> guard(this);
    // These three hooks replace whatever the caller put in the host; its other fields pass
    // through. With the manager gone they answer nullopt, 0.0 and false. A QPointer turns null on
    // destruction but does not hold it off as the feeder's link does, so the hooks belong on the
    // manager's thread.
    host.loadedURL = [guard]() -> std::optional<QString> {
        return guard && guard->m_loadedURL ? std::optional<QString>(guard->m_loadedURL->toLocalFile()) : std::nullopt;
    };
    host.duration = [guard] { return guard ? guard->m_duration : 0.0; };
    host.checkSourceAvailable = [guard](const QString&) { return guard && guard->checkSourceAvailable(); };
    m_clipExporter = std::make_unique<LTCSectionClipExporter>(std::move(host));
}

// This is no coroutine itself: it moves its arguments on and returns the exporter's task, as
// exportLTCSections() does. Taking them by value means the task does not refer to the caller's own
// variables, which may be gone while it runs.
QCoro::Task<Expected<void>> PlayerManager::exportLTCSection(LTCSection section, int index,
                                                            std::optional<QList<int>> trackPair,
                                                            std::optional<QString> sourceFile, double leadIn,
                                                            double leadOut)
{
    return m_clipExporter->exportLTCSection(std::move(section), index, std::move(trackPair), std::move(sourceFile),
                                            leadIn, leadOut);
}

QCoro::Task<Expected<QStringList>> PlayerManager::exportLTCSections(QList<LTCSectionClipExporter::ExportItem> items,
                                                                    QString folder, std::optional<QList<int>> trackPair,
                                                                    LTCSectionClipExporter::Progress progress,
                                                                    double leadIn, double leadOut)
{
    return m_clipExporter->exportLTCSections(std::move(items), std::move(folder), std::move(trackPair),
                                             std::move(progress), leadIn, leadOut);
}

}  // namespace corvallet
