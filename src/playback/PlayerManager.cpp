#include "playback/PlayerManager.h"

#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "library/ThumbnailProvider.h"
#include "log/AppLog.h"
#include "playback/FrameTimeSlot.h"
#include "playback/NDIPlaybackFramePump.h"
#include "playback/PlaybackNavigation.h"
#include "playback/PlaybackWaveforms.h"
#include "playback/RecordedChannelMap.h"

#include <QFileInfo>
#include <QPointer>
#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

constexpr int kPlayerManagerOutputCount = 4;
constexpr std::chrono::seconds kPlayerManagerResumeSaveInterval{5};

template <typename T, typename Signal>
void playerManagerAssign(PlayerManager* owner, T& field, const T& value, Signal signal)
{
    if (field == value)
        return;
    field = value;
    emit(owner->*signal)();
}

QString sourceGoneText(const QString& path)
{
    return QStringLiteral("The recording file is no longer available: ") + QFileInfo(path).fileName();
}

}  // namespace

PlayerManager::PlayerManager(UserDefaults& defaults, const Clock& clock, QObject* parent)
    : QObject(parent),
      m_clock(clock),
      m_defaults(defaults),
      m_resume(defaults),
      m_preroll(defaults),
      m_playbackClockQueue(QString::fromLatin1(kClockQueueLabel))
{
    installTimeObserver();
    installConcerns();
}

PlayerManager::~PlayerManager()
{
    if (m_timeObserver)
        m_player.removeTimeObserver(*m_timeObserver);
    if (m_loopBoundaryObserver)
        m_player.removeTimeObserver(*m_loopBoundaryObserver);
    // No NDI tick reads the player once it is off and the queue drained.
    m_ndiPump->setNDIPlaybackPump(false);
    m_ndiPump->setVideoOutput({});
    // A report already running on the clock queue finishes before the
    // publisher it reads goes away.
    m_playbackClockQueue.sync([] {});
    ++m_metadataGeneration;
    if (m_playbackFeeder)
        m_playbackFeeder->stop();
    // The feeder goes before the concerns its chunks pass through.
    m_playbackFeeder.reset();
}

// --- published setters ---

void PlayerManager::setIsPlaying(bool playing) { playerManagerAssign(this, m_isPlaying, playing, &PlayerManager::isPlayingChanged); }
void PlayerManager::setCurrentTime(double time) { playerManagerAssign(this, m_currentTime, time, &PlayerManager::currentTimeChanged); }
void PlayerManager::setDuration(double duration) { playerManagerAssign(this, m_duration, duration, &PlayerManager::durationChanged); }
void PlayerManager::setFps(double fps) { playerManagerAssign(this, m_fps, fps, &PlayerManager::fpsChanged); }
void PlayerManager::setShuttleRate(double rate) { playerManagerAssign(this, m_shuttleRate, rate, &PlayerManager::shuttleRateChanged); }
void PlayerManager::setCurrentTimecode(const QString& text) { playerManagerAssign(this, m_currentTimecode, text, &PlayerManager::currentTimecodeChanged); }
void PlayerManager::setLTCMarkers(const QList<QPair<double, QString>>& markers) { playerManagerAssign(this, m_ltcMarkers, markers, &PlayerManager::ltcMarkersChanged); }
void PlayerManager::setLTCSections(const QList<LTCSection>& sections) { playerManagerAssign(this, m_ltcSections, sections, &PlayerManager::ltcSectionsChanged); }
void PlayerManager::setRecordedLTCFound(std::optional<bool> found) { m_recordedLTCFound = found; }
void PlayerManager::setWaveformBins(const QList<float>& bins) { playerManagerAssign(this, m_waveformBins, bins, &PlayerManager::waveformBinsChanged); }
void PlayerManager::setTrackWaveforms(const QMap<int, QList<float>>& waveforms) { playerManagerAssign(this, m_trackWaveforms, waveforms, &PlayerManager::trackWaveformsChanged); }
void PlayerManager::setIsBuildingWaveform(bool building) { playerManagerAssign(this, m_isBuildingWaveform, building, &PlayerManager::isBuildingWaveformChanged); }
void PlayerManager::setIsLoadingMetadata(bool loading) { playerManagerAssign(this, m_isLoadingMetadata, loading, &PlayerManager::isLoadingMetadataChanged); }
void PlayerManager::setPlaybackSourceNames(const QStringList& names) { playerManagerAssign(this, m_playbackSourceNames, names, &PlayerManager::playbackSourceNamesChanged); }
void PlayerManager::setLastPlayStart(const std::optional<PlayStartMark>& mark) { playerManagerAssign(this, m_lastPlayStart, mark, &PlayerManager::lastPlayStartChanged); }
void PlayerManager::setSourceUnavailableMessage(const std::optional<QString>& message) { playerManagerAssign(this, m_sourceUnavailableMessage, message, &PlayerManager::sourceUnavailableMessageChanged); }

void PlayerManager::setLoadedURL(const std::optional<QUrl>& url)
{
    playerManagerAssign(this, m_loadedURL, url, &PlayerManager::loadedURLChanged);
}

// --- playhead publishing ---

void PlayerManager::installTimeObserver()
{
    QPointer<PlayerManager> guard(this);
    PlayheadPublisher* publisher = &m_publisher;
    m_timeObserver = m_player.addPeriodicTimeObserver(MediaTime{1, 30}, m_playbackClockQueue, [guard, publisher](MediaTime time) {
        if (!time.isValid())
            return;
        if (const auto generation = publisher->report(time.seconds()))
            runOnMain([guard, generation = *generation] {
                if (guard)
                    guard->publishQueuedPosition(generation);
            });
    });
}

void PlayerManager::publishQueuedPosition(std::uint64_t generation)
{
    const auto time = m_publisher.beginPublish(generation);
    if (!time)
        return;
    publishPlaybackTime(*time);
    if (m_publisher.finishPublish(generation, *time))
        runOnMain(this, [this, generation] { publishQueuedPosition(generation); });
}

void PlayerManager::publishPlaybackTime(double time)
{
    // While a seek is under way the clock may already report the target;
    // the seek's completion publishes it, after moving the seek token.
    if (m_sourceUnavailableMessage || m_seeksInFlight > 0 || m_isPreviewSeeking)
        return;
    // A looping pass ends at loop out: a clock the main thread reads late
    // may already be past it, and whoever watches the playhead (cue
    // fireback) must not see a pass run beyond the loop.
    if (m_isPlaying && m_loop.isLooping() && m_loop.hasValidLoop() && m_currentTime <= *m_loop.loopOut())
        time = std::min(time, *m_loop.loopOut());
    setCurrentTime(time);
    setCurrentTimecode(timecodeString(time));
    if (cueManager.isSet())
        cueManager.updatePlayhead(time);
    m_publisher.setLastPublished(time);
    const auto now = m_clock.now();
    if (m_loadedURL && (!m_lastResumeSave || now - *m_lastResumeSave >= kPlayerManagerResumeSaveInterval)) {
        m_lastResumeSave = now;
        saveResumePosition(*m_loadedURL, time, m_duration);
    }
}

// --- loading ---

// What a take showed goes as another is loaded (or none): the playhead's
// state, the timecode read from it and its waveforms.
void PlayerManager::resetTakeState(const QUrl& url)
{
    setIsPlaying(false);
    setLastPlayStart(std::nullopt);
    setLTCMarkers({});
    setLTCSections({});
    m_recordedLTCFound.reset();
    setWaveformBins({});

    setTrackWaveforms({});
    if (m_onLoadReset)
        m_onLoadReset(url);
    setIsBuildingWaveform(false);
}

void PlayerManager::load(const QUrl& url)
{
    ++m_metadataGeneration;
    // A seek of the file before can no longer hold the playhead back.
    m_seeksInFlight = 0;
    stopFeeder();
    m_playbackFeeder.reset();
    clearLoop();
    m_publisher.reset(true);

    setIsLoadingMetadata(true);
    setLoadedURL(url);
    playerManagerAssign(this, m_lastOpenedURL, std::optional<QUrl>(url), &PlayerManager::lastOpenedURLChanged);
    m_resumeTarget = m_resume.resumeTarget(url);

    setCurrentTimecode(QString::fromLatin1(kNoTimecode));
    setCurrentTime(0);
    resetTakeState(url);
    setPlaybackSourceNames({});
    setSourceUnavailableMessage(std::nullopt);

    // Frames go out as BGRA, the format the views and the NDI sender take.
    m_player.setOutputPixelFormat(VideoFrame::PixelFormat::bgra);
    m_player.replaceCurrentItem(url.toLocalFile());
    m_player.setMuted(true);
    m_player.setVolume(0);
    setNDIHasItem(true);

    if (m_makeFeeder)
        m_playbackFeeder = m_makeFeeder(url);
    startMetadataStep(url);
    if (m_startLTCScan)
        m_startLTCScan(url);
}

void PlayerManager::startMetadataStep(const QUrl& url)
{
    const std::uint64_t generation = m_metadataGeneration;
    FrameTimeSlot::clear();
    m_frameRate = 0;
    // Whether the file is there is read with its metadata, off the main
    // thread: its folder may be a share that stops answering.
    QPointer<PlayerManager> guard(this);
    const QString path = url.toLocalFile();
    FolderQueues::run(FolderQueues::folderOf(path), [guard, url, path, generation] {
        const bool found = QFileInfo::exists(path);
        Expected<MovieItemInfo> info = found ? MoviePlayer::loadItemInfo(path)
                                             : Expected<MovieItemInfo>(Error{QStringLiteral("playback"), 0, {}});
        runOnMain([guard, url, generation, found, info = std::move(info)] {
            if (guard)
                guard->applyMetadata(url, generation, found, info);
        });
    });
}

void PlayerManager::applyMetadata(const QUrl& url, std::uint64_t generation, bool found,
                                  const Expected<MovieItemInfo>& info)
{
    // A newer load, an unload or the loss of the file came in between.
    if (generation != m_metadataGeneration || m_loadedURL != url)
        return;
    if (!found) {
        markSourceUnavailable(sourceGoneText(url.toLocalFile()));
        return;
    }
    // What this step runs (the resume seek, the waveform) asks whether the
    // file is there: the read just made found it, and a stat here would hold
    // the main thread on a folder that stopped answering since.
    const QScopedValueRollback foundByRead(m_sourceFoundByRead, true);
    if (info && info->duration.isValid())
        setDuration(info->duration.seconds());

    if (const auto target = std::exchange(m_resumeTarget, std::nullopt)) {
        if (*target >= 5 && (m_duration <= 0 || *target < m_duration - 8))
            seek(*target, false);
    }

    if (info && info->nominalFrameRate > 0) {
        setFps(std::round(info->nominalFrameRate));
        m_frameRate = info->nominalFrameRate;
        if (info->frameTimes) {
            FrameTimeSlot::set([table = info->frameTimes](double time) {
                std::vector<double> out;
                for (const MediaTime& t : table->timesNear(MediaTime::fromSeconds(time, 600), 5))
                    out.push_back(t.seconds());
                return out;
            });
        }
    }

    if (info) {
        QList<MovieTrack> audio;
        for (const MovieTrack& track : info->tracks)
            if (track.kind == MovieTrack::Kind::audio)
                audio.append(track);
        const PlaybackTrackRoles roles = m_computeTrackRoles ? m_computeTrackRoles(audio) : PlaybackTrackRoles{};
        m_playbackTrackMap = roles.trackMap;
        setPlaybackSourceNames(roles.sourceNames);
        if (m_playbackFeeder)
            m_playbackFeeder->setLogicalTrackMap(m_playbackTrackMap, kPlayerManagerOutputCount);
        if (m_onAudioTracksApplied)
            m_onAudioTracksApplied(url);
    } else {
        setPlaybackSourceNames({});
        if (m_playbackFeeder)
            m_playbackFeeder->setLogicalTrackMap({}, kPlayerManagerOutputCount);
    }
    reloadLTCMarkers();

    setIsLoadingMetadata(false);
    if (m_onMetadataLoaded)
        m_onMetadataLoaded(url);
    if (m_loadedURL == url)
        setIsLoadingMetadata(false);
}

void PlayerManager::unload()
{
    FrameTimeSlot::clear();
    m_frameRate = 0;
    if (m_loadedURL && m_currentTime > 0)
        saveResumePosition(*m_loadedURL, m_currentTime, m_duration);
    ++m_metadataGeneration;
    m_seeksInFlight = 0;
    stopFeeder();
    m_playbackFeeder.reset();
    m_player.pause();
    m_player.replaceCurrentItem(QString());
    setNDIHasItem(false);
    clearLoop();

    setLoadedURL(std::nullopt);
    setSourceUnavailableMessage(std::nullopt);
    setCurrentTime(0);
    setDuration(0);
    setCurrentTimecode(QString::fromLatin1(kNoTimecode));
    resetTakeState(QUrl());
    setIsLoadingMetadata(false);
    setPlaybackSourceNames({});

    m_publisher.reset(false);
}

void PlayerManager::markSourceUnavailable(const QString& message)
{
    if (m_sourceUnavailableMessage)
        return;
    pause();
    ++m_metadataGeneration;
    setIsBuildingWaveform(false);
    setIsLoadingMetadata(false);
    m_player.replaceCurrentItem(QString());
    setNDIHasItem(false);
    stopFeeder();
    m_playbackFeeder.reset();
    setSourceUnavailableMessage(message);
    applog::warn(QStringLiteral("playback"), message, true);
}

bool PlayerManager::checkSourceAvailable()
{
    if (!m_loadedURL)
        return false;
    if (m_sourceFoundByRead)
        return true;
    const QString path = m_loadedURL->toLocalFile();
    if (QFileInfo::exists(path))
        return true;
    markSourceUnavailable(sourceGoneText(path));
    return false;
}

QString PlayerManager::timecodeString(double time) const
{
    return m_timecodeProvider ? m_timecodeProvider(time) : QString::fromLatin1(kNoTimecode);
}

QString PlayerManager::currentTimecodeNow() const
{
    const double t = m_player.currentSeconds();
    return std::isfinite(t) ? timecodeString(t) : m_currentTimecode;
}

double PlayerManager::playerTimeOr(double fallback) const
{
    const double t = m_player.currentSeconds();
    return std::isfinite(t) ? t : fallback;
}

std::int32_t PlayerManager::seekTimescale() const
{
    // Nanoseconds: a grid of a hundredth of the rounded rate (1/3000 s for
    // 29.97) cannot hold the file's frame times (1001/30000 s), so a seek to
    // a frame's own time could land on the frame before it.
    return MediaTime::kNanosecondScale;
}

void PlayerManager::stopFeeder()
{
    if (m_playbackFeeder)
        m_playbackFeeder->stop();
}

void PlayerManager::startFeeder(double time)
{
    if (m_playbackFeeder)
        m_playbackFeeder->start(time);
}

// --- transport ---

void PlayerManager::play(bool resuming)
{
    if (!checkSourceAvailable())
        return;
    ++m_transportGeneration;
    if (m_loop.isOutside(m_currentTime)) {
        seek(*m_loop.loopIn(), true);
        return;
    }
    const double t = playerTimeOr(m_currentTime);
    setCurrentTime(t);
    setCurrentTimecode(timecodeString(t));
    if (!resuming)
        recordPlayStart(t);
    startFeeder(t);
    m_player.play();
    setIsPlaying(true);
}

void PlayerManager::pause()
{
    ++m_transportGeneration;
    // The feeder stops first, so no chunk of the old position follows.
    stopFeeder();
    const double t = playerTimeOr(m_currentTime);
    m_player.pause();
    setCurrentTime(t);
    setCurrentTimecode(timecodeString(t));
    m_publisher.setLastPublished(t);
    setIsPlaying(false);
}

void PlayerManager::seek(double time, bool navigate, std::function<void()> completion)
{
    if (!checkSourceAvailable())
        return;
    m_pendingPreviewTime.reset();
    // Seeks the user asks for are transport actions; the engine's own
    // (restoring the resume position) are not, so they cancel no start.
    if (navigate)
        ++m_transportGeneration;
    if (navigate)
        emit navigated(time, true);
    const bool wasPlaying = m_isPlaying;
    stopFeeder();
    if (wasPlaying)
        m_player.pause();
    emit playbackSeekStarted();
    ++m_seeksInFlight;
    QPointer<PlayerManager> guard(this);
    m_player.seek(MediaTime::fromSeconds(time, seekTimescale()),
                  [guard, time, wasPlaying, completion = std::move(completion)](bool) {
                      runOnMain([guard, time, wasPlaying, completion] {
                          if (guard)
                              guard->finishSeek(time, wasPlaying, completion);
                      });
                  });
}

void PlayerManager::finishSeek(double time, bool wasPlaying, const std::function<void()>& completion)
{
    // The token moves before the new time is published: whoever watches the
    // playhead (cue fireback) must see the jump as a seek, never as play
    // passing every cue in between.
    m_seeksInFlight = std::max(m_seeksInFlight - 1, 0);
    ++m_seekToken;
    setCurrentTime(time);
    setCurrentTimecode(timecodeString(time));
    if (cueManager.isSet())
        cueManager.updatePlayhead(time);
    if (wasPlaying) {
        startFeeder(time);
        m_player.play();
        setIsPlaying(true);
    } else {
        setIsPlaying(false);
    }
    m_publisher.setPublishedAndQueued(time);
    emit seekTokenChanged();
    if (completion)
        completion();
}

void PlayerManager::previewSeek(double time)
{
    if (!checkSourceAvailable())
        return;
    emit navigated(time, false);
    m_pendingPreviewTime = time;
    if (!m_isPreviewSeeking)
        runPreviewPump();
}

void PlayerManager::runPreviewPump()
{
    const auto target = std::exchange(m_pendingPreviewTime, std::nullopt);
    if (!target)
        return;
    m_isPreviewSeeking = true;
    const MediaTime tolerance = MediaTime::fromSeconds(0.5 / std::max(m_fps, 1.0), 600);
    QPointer<PlayerManager> guard(this);
    const double x = *target;
    m_player.seek(MediaTime::fromSeconds(x, seekTimescale()), tolerance, tolerance, [guard, x](bool) {
        runOnMain([guard, x] {
            if (!guard)
                return;
            guard->m_isPreviewSeeking = false;
            // The time reached: a tolerant seek may show a key frame near the
            // request, and the playhead then names the frame on screen.
            const double reached = guard->m_player.hasItem() ? guard->m_player.currentSeconds() : x;
            const double at = std::isfinite(reached) ? reached : x;
            // A scrub preview is a seek too (see finishSeek).
            ++guard->m_seekToken;
            guard->setCurrentTime(at);
            guard->setCurrentTimecode(guard->timecodeString(at));
            if (guard->cueManager.isSet())
                guard->cueManager.updatePlayhead(at);
            emit guard->seekTokenChanged();
            if (guard->m_pendingPreviewTime)
                guard->runPreviewPump();
        });
    });
}

void PlayerManager::skip(double seconds)
{
    const double target = std::max(std::min(m_currentTime + seconds, m_duration), 0.0);
    seek(target, true);
}

void PlayerManager::stepFrames(int count)
{
    if (!checkSourceAvailable() || m_fps <= 0)
        return;
    pause();
    const double target = std::max(std::min(frameStepTarget(m_currentTime, count), m_duration), 0.0);
    seek(target, true);
}

double PlayerManager::frameStepTarget(double from, int count) const
{
    // The published fps is the rate rounded to a whole number: at 29.97 a
    // step of 1/30 s from a frame's own time stays on that frame. Steps go
    // by the file's frame times when they are known, else by its real rate,
    // and land in the middle of the target frame: a time exactly on a
    // frame's edge may round to just before it.
    const double rate = m_frameRate > 0 ? m_frameRate : m_fps;
    const double frame = 1.0 / rate;
    constexpr double kSlack = 1e-6;
    if (FrameTimeSlot::isSet() && count != 0) {
        // Frame starts around the playhead: from two frames before it on.
        double at = from;
        double landing = from;
        for (int i = 0; i < std::abs(count); ++i) {
            const auto times = FrameTimeSlot::frameTimesNear(std::max(at - 2 * frame, 0.0));
            if (!times || times->empty())
                return from + count * frame;
            // The frame on screen at `at`, by its index in `times`.
            std::ptrdiff_t shown = -1;
            for (std::size_t k = 0; k < times->size(); ++k)
                if ((*times)[k] <= at + kSlack)
                    shown = std::ptrdiff_t(k);
            const std::ptrdiff_t target = count > 0 ? shown + 1 : shown - 1;
            if (target < 0)
                return 0;
            if (target >= std::ptrdiff_t(times->size()))
                return from + count * frame;
            const double begin = (*times)[std::size_t(target)];
            const double next = std::size_t(target) + 1 < times->size() ? (*times)[std::size_t(target) + 1] : begin + frame;
            at = begin;
            landing = (begin + next) / 2;
        }
        return landing;
    }
    // Without frame times: the middle of the frame `count` on, counted from 0.
    const double index = std::floor(from * rate + kSlack);
    return std::max((index + count + 0.5) * frame, 0.0);
}

void PlayerManager::shuttle(bool forward)
{
    if (!checkSourceAvailable())
        return;
    ++m_transportGeneration;
    double rate = 1;
    if (forward) {
        rate = m_shuttleRate >= 1 ? PlaybackNavigation::nextShuttleSpeed(m_shuttleRate) : 1;
    } else {
        const double speed = m_shuttleRate <= -1 ? PlaybackNavigation::nextShuttleSpeed(-m_shuttleRate) : 1;
        if (m_player.hasItem() && speed > 1 && m_player.canPlayFastReverse()) {
            rate = -speed;
        } else if (m_player.hasItem() && m_player.canPlayReverse()) {
            rate = -1;
        } else {
            applog::info(QStringLiteral("playback"),
                         QStringLiteral("Reverse playback unsupported for this file, stepping back instead."));
            stepFrames(-1);
            return;
        }
    }
    setShuttleRate(rate);
    if (rate != 1) {
        stopFeeder();  // shuttling is silent
        const double t = playerTimeOr(m_currentTime);
        recordPlayStart(t);
        m_player.setRate(rate);
        setIsPlaying(rate != 0);
    } else {
        play(false);
    }
}

void PlayerManager::recordPlayStart(double time)
{
    if (m_isPlaying)
        return;
    QString label = m_currentTimecode;
    if (label == QLatin1String(kNoTimecode) && std::isfinite(time) && time >= 0)
        label = PlayStartMark::timeLabel(time, m_fps);
    setLastPlayStart(PlayStartMark{time, label});
}

double PlayerManager::applyPreroll(double time)
{
    return m_preroll.applyPreroll(time, m_isPlaying);
}

double PlayerManager::navigationReferenceTime() const
{
    return m_preroll.navigationReferenceTime(m_currentTime);
}

void PlayerManager::returnToLastPlayStart()
{
    if (!m_lastPlayStart)
        return;
    if (m_shuttleRate != 0 && m_shuttleRate != 1) {
        setShuttleRate(0);
        pause();
    }
    const PlayStartMark mark = *m_lastPlayStart;
    const double preroll = m_preroll.prerollSeconds();
    const double target = std::max(preroll >= 0 ? mark.time - preroll : mark.time, 0.0);
    QPointer<PlayerManager> guard(this);
    seek(target, true, [guard, mark] {
        if (!guard)
            return;
        if (!guard->m_isPlaying)
            guard->play(false);
        guard->setLastPlayStart(mark);
    });
}

// --- loops ---

void PlayerManager::publishLoop(const std::optional<double>& oldIn, const std::optional<double>& oldOut, bool oldLooping)
{
    if (oldIn != m_loop.loopIn())
        emit loopInChanged();
    if (oldOut != m_loop.loopOut())
        emit loopOutChanged();
    if (oldLooping != m_loop.isLooping())
        emit isLoopingChanged();
}

void PlayerManager::setLoopIn(double time)
{
    setLoopPoint([&] { return m_loop.setLoopIn(time, m_duration); });
}

void PlayerManager::setLoopOut(double time)
{
    setLoopPoint([&] { return m_loop.setLoopOut(time, m_duration); });
}

void PlayerManager::setLoopPoint(const std::function<bool()>& change)
{
    if (!checkSourceAvailable())
        return;
    const auto oldIn = m_loop.loopIn(), oldOut = m_loop.loopOut();
    const bool oldLooping = m_loop.isLooping();
    // A change that arms the loop plays from its start.
    const bool armed = change();
    publishLoop(oldIn, oldOut, oldLooping);
    updateLoopBoundaryObserver();
    if (armed)
        seek(*m_loop.loopIn(), true);
}

void PlayerManager::toggleLoop()
{
    const bool oldLooping = m_loop.isLooping();
    if (!m_loop.toggleLoop())
        return;
    publishLoop(m_loop.loopIn(), m_loop.loopOut(), oldLooping);
    updateLoopBoundaryObserver();
}

void PlayerManager::setLooping(bool on)
{
    const bool oldLooping = m_loop.isLooping();
    m_loop.setLooping(on);
    publishLoop(m_loop.loopIn(), m_loop.loopOut(), oldLooping);
    updateLoopBoundaryObserver();
}

void PlayerManager::clearLoop()
{
    const auto oldIn = m_loop.loopIn(), oldOut = m_loop.loopOut();
    const bool oldLooping = m_loop.isLooping();
    m_loop.clearLoop();
    publishLoop(oldIn, oldOut, oldLooping);
    updateLoopBoundaryObserver();
}

void PlayerManager::updateLoopBoundaryObserver()
{
    if (m_loopBoundaryObserver) {
        m_player.removeTimeObserver(*m_loopBoundaryObserver);
        m_loopBoundaryObserver.reset();
    }
    if (!m_loop.isLooping() || !m_loop.hasValidLoop())
        return;
    QPointer<PlayerManager> guard(this);
    m_loopBoundaryObserver = m_player.addBoundaryTimeObserver(
        {MediaTime::fromSeconds(*m_loop.loopOut(), seekTimescale())}, m_playbackClockQueue, [guard] {
            runOnMain([guard] {
                if (guard)
                    guard->handleLoopBoundary();
            });
        });
}

void PlayerManager::handleLoopBoundary()
{
    if (!m_loop.isLooping() || !m_loop.loopIn() || !m_isPlaying)
        return;
    // The pass reaches loop out before the wrap's seek, so what lies between
    // the last tick and loop out (closer than one tick) is passed in play.
    if (m_loop.loopOut() && m_currentTime < *m_loop.loopOut())
        publishPlaybackTime(*m_loop.loopOut());
    seek(*m_loop.loopIn(), true);
}

// --- navigation ---

void PlayerManager::jumpToCue(const CueEvent& cue)
{
    setCurrentTimecode(cue.ltcTimecode);
    const double t = cue.videoTimestamp;
    const double land = PlaybackNavigation::landingTime(t, m_fps, FrameTimeSlot::frameTimesNear(t));
    // A cue recorded after the movie's last picture (a recovered take), or
    // one whose landing passes it, lands on the end.
    const double target = applyPreroll(land);
    seek(m_duration > 0 ? std::min(target, m_duration) : target, true);
}

void PlayerManager::jumpToPreviousCue(const QList<CueEvent>& cues)
{
    const double x = navigationReferenceTime();
    std::optional<CueEvent> candidate;
    if (cueManager.isSet() && cueManager.lightingCues)
        candidate = PlaybackNavigation::previousCue(cueManager.lightingCues(), x);
    if (!candidate)
        candidate = PlaybackNavigation::previousCue(cues, x);
    if (candidate)
        jumpToCue(*candidate);
}

void PlayerManager::jumpToNextCue(const QList<CueEvent>& cues)
{
    const double x = navigationReferenceTime();
    std::optional<CueEvent> candidate;
    if (cueManager.isSet() && cueManager.lightingCues) {
        // The cue manager's next lighting cue: the first at or after x + 0.1.
        for (const CueEvent& cue : cueManager.lightingCues())
            if (cue.videoTimestamp >= x + 0.1) {
                candidate = cue;
                break;
            }
    }
    if (!candidate)
        candidate = PlaybackNavigation::nextCue(cues, x);
    if (candidate)
        jumpToCue(*candidate);
}

void PlayerManager::jumpToPreviousNote(const QList<NoteEvent>& notes)
{
    const auto note = PlaybackNavigation::previousNote(notes, navigationReferenceTime());
    if (!note)
        return;
    setCurrentTimecode(note->ltcTimecode);
    seek(applyPreroll(note->videoTimestamp), true);
}

void PlayerManager::jumpToNextNote(const QList<NoteEvent>& notes)
{
    const auto note = PlaybackNavigation::nextNote(notes, navigationReferenceTime());
    if (!note)
        return;
    setCurrentTimecode(note->ltcTimecode);
    seek(applyPreroll(note->videoTimestamp), true);
}

void PlayerManager::jumpToNextLTCSection()
{
    if (!checkSourceAvailable())
        return;
    if (const auto start = PlaybackNavigation::nextSectionStart(m_ltcSections, m_currentTime))
        seek(*start, true);
}

void PlayerManager::jumpToPreviousLTCSection()
{
    if (!checkSourceAvailable())
        return;
    if (const auto start = PlaybackNavigation::previousSectionStart(m_ltcSections, m_currentTime))
        seek(*start, true);
}

void PlayerManager::saveResumePosition(const QUrl& file, double time, double duration)
{
    m_resume.saveResumePosition(file, time, duration);
}

}  // namespace corvallet
