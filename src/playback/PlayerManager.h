#pragma once

#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"
#include "model/CueEvent.h"
#include "model/LTCSection.h"
#include "model/NoteEvent.h"
#include "platform/media/MoviePlayer.h"
#include "audio/PlaybackAudioSource.h"
#include "platform/media/MovieTrack.h"
#include "platform/media/VideoFrame.h"
#include "playback/LTCPlaybackTimecode.h"
#include "playback/LTCSectionClipExporter.h"
#include "playback/PlayStartMark.h"
#include "playback/PlaybackFeederControl.h"
#include "playback/PlaybackLoop.h"
#include "playback/PlaybackPreroll.h"
#include "playback/PlayheadPublisher.h"
#include "playback/ResumePositionStore.h"
#include "playback/WaveformSidecar.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class CueManager;
class NDIPlaybackFramePump;
class PlaybackWaveforms;
class RecordedChannelMap;
class ThumbnailProvider;
class UserDefaults;
class WaveformDetailStore;

// The logical output of each audio track of a file and the names of the four
// outputs, as the track roles give them.
struct PlaybackTrackRoles {
    QList<int> trackMap;
    QStringList sourceNames;
};

// What the playback engine uses of the open recording's cue manager; set by
// the screen that shows the take (unset: no cue manager).
struct PlaybackCueHooks {
    std::function<void(double)> updatePlayhead;
    // The lighting cues, sorted by time.
    std::function<QList<CueEvent>()> lightingCues;

    bool isSet() const { return static_cast<bool>(updatePlayhead); }
};

// Everything the playback engine asks of the open recording's cue manager.
// The wiring fills it from the cue manager with of(); tests may fill the
// calls themselves.
struct PlaybackCueManager {
    PlaybackCueHooks hooks;
    // The loaded metadata (track names, channel map, frame rate) and the
    // waveform cache kept with it.
    WaveformSidecar sidecar;
    // Sections, scanned timecode and timecode text of the recording.
    LTCPlaybackTimecode::CueTimecode timecode;

    // Reads and calls the open take's cue manager, held weakly: every call
    // after it is gone answers "nothing" and does nothing.
    static PlaybackCueManager of(CueManager* manager);
};

// The playback engine: one long-lived object that every screen showing a
// recorded take shares. It owns the muted player that shows the picture and
// runs the playback clock (reporting on "com.corvallet.playback-clock"),
// publishes the playhead time and timecode, moves the playhead (play, pause,
// seeks, shuttle, loops, jumps), keeps resume positions, and starts and stops
// the audio feeder of the loaded file.
//
// Main thread only, except playerTimeSeconds() and playerRate() (any
// thread, for the feeder). It owns one of each of its concerns (the LTC
// timecode, the waveforms and detail tiles, the recorded channel map, the NDI
// frame pump, the section clip export, the hover thumbnails of the loaded
// file) and by default fills the hooks below with them and with a real audio
// feeder per file; a hook replaced after construction (tests) takes over
// that step. The cue manager and the clip export's dialogs come from the
// application (setCueManager, setClipExportHost).
class PlayerManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(int seekToken READ seekToken NOTIFY seekTokenChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QString currentTimecode READ currentTimecode NOTIFY currentTimecodeChanged)
    Q_PROPERTY(double fps READ fps NOTIFY fpsChanged)
    Q_PROPERTY(bool isLooping READ isLooping NOTIFY isLoopingChanged)
    Q_PROPERTY(bool isBuildingWaveform READ isBuildingWaveform NOTIFY isBuildingWaveformChanged)
    Q_PROPERTY(bool isLoadingMetadata READ isLoadingMetadata NOTIFY isLoadingMetadataChanged)
    Q_PROPERTY(QStringList playbackSourceNames READ playbackSourceNames NOTIFY playbackSourceNamesChanged)
    Q_PROPERTY(double shuttleRate READ shuttleRate WRITE setShuttleRate NOTIFY shuttleRateChanged)

public:
    static constexpr auto kNoTimecode = "--:--:--:--";
    static constexpr auto kClockQueueLabel = "com.corvallet.playback-clock";
    static constexpr double kUITimeUpdateInterval = PlayheadPublisher::kUpdateInterval;

    explicit PlayerManager(UserDefaults& defaults, const Clock& clock = SystemClock::shared(),
                           QObject* parent = nullptr);
    ~PlayerManager() override;

    // --- published state ---
    bool isPlaying() const { return m_isPlaying; }
    // Moved by every transport action of the operator (play, pause, shuttle
    // and seeks that navigate); work scheduled for later (a start after
    // opening) is dropped when it changed.
    int transportGeneration() const { return m_transportGeneration; }
    double currentTime() const { return m_currentTime; }
    int seekToken() const { return m_seekToken; }
    double duration() const { return m_duration; }
    QString currentTimecode() const { return m_currentTimecode; }
    std::optional<QUrl> loadedURL() const { return m_loadedURL; }
    std::optional<QUrl> lastOpenedURL() const { return m_lastOpenedURL; }
    double fps() const { return m_fps; }
    std::optional<double> loopIn() const { return m_loop.loopIn(); }
    std::optional<double> loopOut() const { return m_loop.loopOut(); }
    bool isLooping() const { return m_loop.isLooping(); }
    std::optional<PlayStartMark> lastPlayStart() const { return m_lastPlayStart; }
    QList<QPair<double, QString>> ltcMarkers() const { return m_ltcMarkers; }
    QList<LTCSection> ltcSections() const { return m_ltcSections; }
    QList<float> waveformBins() const { return m_waveformBins; }
    QMap<int, QList<float>> trackWaveforms() const { return m_trackWaveforms; }
    bool isBuildingWaveform() const { return m_isBuildingWaveform; }
    bool isLoadingMetadata() const { return m_isLoadingMetadata; }
    std::optional<QString> sourceUnavailableMessage() const { return m_sourceUnavailableMessage; }
    QStringList playbackSourceNames() const { return m_playbackSourceNames; }
    double shuttleRate() const { return m_shuttleRate; }
    std::optional<bool> recordedLTCFound() const { return m_recordedLTCFound; }
    QList<int> playbackTrackMap() const { return m_playbackTrackMap; }
    std::optional<double> resumeTarget() const { return m_resumeTarget; }
    std::optional<double> prerollAnchor() const { return m_preroll.anchor(); }
    bool isPreviewSeeking() const { return m_isPreviewSeeking; }

    // Set by the screens and by the LTC, waveform and track-role collaborators.
    void setShuttleRate(double rate);
    void setCurrentTimecode(const QString& text);
    void setLTCMarkers(const QList<QPair<double, QString>>& markers);
    void setLTCSections(const QList<LTCSection>& sections);
    void setRecordedLTCFound(std::optional<bool> found);
    void setWaveformBins(const QList<float>& bins);
    void setTrackWaveforms(const QMap<int, QList<float>>& waveforms);
    void setIsBuildingWaveform(bool building);

    // The player showing the picture (frames for the views and NDI output).
    MoviePlayer& player() { return m_player; }
    // Any thread: the player's own time and rate (the feeder's providers).
    double playerTimeSeconds() const { return m_player.currentSeconds(); }
    double playerRate() const { return m_player.rate(); }

    // --- loading ---
    void load(const QUrl& url);
    void unload();
    void markSourceUnavailable(const QString& message);
    bool checkSourceAvailable();
    QString currentTimecodeNow() const;
    QString timecodeString(double time) const;

    // --- transport ---
    void play(bool resuming = false);
    void pause();
    void seek(double time, bool navigate = true, std::function<void()> completion = {});
    void previewSeek(double time);
    void skip(double seconds);
    void stepFrames(int count);
    // Where a step of `count` frames from `from` lands: on the file's frame
    // times when known, else inside the frame at its real rate.
    double frameStepTarget(double from, int count) const;
    void shuttle(bool forward);
    void returnToLastPlayStart();
    void recordPlayStart(double time);
    double applyPreroll(double time);
    double navigationReferenceTime() const;

    // --- loops ---
    void setLoopIn(double time);
    void setLoopOut(double time);
    void toggleLoop();
    void setLooping(bool on);
    bool hasValidLoop() const { return m_loop.hasValidLoop(); }
    void clearLoop();
    void updateLoopBoundaryObserver();

    // --- navigation ---
    void jumpToCue(const CueEvent& cue);
    void jumpToPreviousCue(const QList<CueEvent>& cues);
    void jumpToNextCue(const QList<CueEvent>& cues);
    void jumpToPreviousNote(const QList<NoteEvent>& notes);
    void jumpToNextNote(const QList<NoteEvent>& notes);
    void jumpToNextLTCSection();
    void jumpToPreviousLTCSection();

    // --- resume positions ---
    QMap<QString, double> loadResumePositions() const { return m_resume.loadResumePositions(); }
    void saveResumePosition(const QUrl& file, double time, double duration);

    // --- concerns (forwarded one to one) ---
    // The cue manager of the open recording; none: no cue manager.
    void setCueManager(std::optional<PlaybackCueManager> manager);
    // LTC on playback.
    LTCPlaybackTimecode& ltcTimecode() { return *m_ltc; }
    void applyLTCScanResult(const QString& url, const std::optional<QList<TimecodeSegment>>& segments, int frames,
                            std::chrono::steady_clock::time_point start);
    void rebuildLTCSynth();
    bool isInLTCGap(double time) const;
    bool hasLTCSynth() const;
    static QList<LTCMarker> buildLTCMarkers(const QList<LTCSection>& sections, double fps);
    // The feeder's chunk callback: LTC mixed in where the take's track is
    // empty, then the audio chunk handler. Feeder thread.
    void mixLTCIntoPlaybackAudio(PlaybackAudioSource::Chunk chunk, double time);
    // Waveforms and the recorded channel map.
    PlaybackWaveforms& waveforms() { return *m_waveforms; }
    WaveformDetailStore& waveformDetail();
    const TaskHandle& waveformTask() const;
    bool isBuildingLane(int row) const;
    void applyCachedOrBuildWaveform(const QUrl& url);
    void buildWaveform();
    void restoreSavedLanes();
    void ensureLaneWaveform(int row);
    void cancelLaneWaveforms();
    void clearFlagIfCurrent(const QUrl& url);
    void applyRecordedChannelMap();
    // NDI playback frames: on, a frame 30 times a second to onNDIPlaybackFrame
    // (the playback clock queue) while a file is loaded, the placeholder
    // without one.
    void setNDIPlaybackPump(bool enabled);
    bool isNDIPlaybackPumping() const;
    void pumpNDIPlaybackFrame();
    static std::optional<VideoFrame> ndiPlaceholderFrame();
    // Any thread; called on the playback clock queue.
    void setOnNDIPlaybackFrame(std::function<void(const VideoFrame&)> handler);
    // Section clips of the loaded recording. The host's loadedURL, duration
    // and checkSourceAvailable are this manager's own.
    void setClipExportHost(LTCSectionClipExporter::Host host);
    QCoro::Task<Expected<void>> exportLTCSection(LTCSection section, int index, std::optional<QList<int>> trackPair,
                                                 std::optional<QString> sourceFile, double leadIn, double leadOut);
    QCoro::Task<Expected<QStringList>> exportLTCSections(QList<LTCSectionClipExporter::ExportItem> items, QString folder,
                                                         std::optional<QList<int>> trackPair,
                                                         LTCSectionClipExporter::Progress progress, double leadIn,
                                                         double leadOut);
    // The hover previews of the loaded file; null with nothing loaded.
    ThumbnailProvider* thumbnailProvider() const { return m_thumbnails.get(); }

    // --- installed by the application ---
    // The open recording's cue manager (setCueManager fills it).
    PlaybackCueHooks cueManager;
    // Every playback audio chunk, one float list per logical output, on the
    // feeder's thread. Set before the first load.
    using AudioChunkHandler = std::function<void(const PlaybackAudioSource::Chunk&)>;
    void setOnPlaybackAudioChunk(AudioChunkHandler handler) { m_onPlaybackAudioChunk = std::move(handler); }
    const AudioChunkHandler& playbackAudioChunkHandler() const { return m_onPlaybackAudioChunk; }
    // Each step below is installed by the manager itself and replaceable
    // after construction (tests).
    // The audio feeder of a file, wired to this manager (chunks, providers, diagnostics).
    using FeederFactory = std::function<std::unique_ptr<PlaybackFeederControl>(const QUrl&)>;
    void setFeederFactory(FeederFactory factory) { m_makeFeeder = std::move(factory); }
    // The timecode text of a playback time; without it every time reads "--:--:--:--".
    void setTimecodeProvider(std::function<QString(double)> provider) { m_timecodeProvider = std::move(provider); }
    // The LTC scan of a file just loaded, and the reload of sections and markers.
    void setLTCScan(std::function<void(const QUrl&)> scan) { m_startLTCScan = std::move(scan); }
    void setLTCMarkerReload(std::function<void()> reload) { m_reloadLTCMarkers = std::move(reload); }
    // Reloads the LTC sections and markers of the loaded file (nothing while
    // no reload is installed).
    void reloadLTCMarkers()
    {
        if (m_reloadLTCMarkers)
            m_reloadLTCMarkers();
    }
    // The roles of the file's audio tracks.
    using TrackRolesProvider = std::function<PlaybackTrackRoles(const QList<MovieTrack>&)>;
    void setTrackRolesProvider(TrackRolesProvider provider) { m_computeTrackRoles = std::move(provider); }
    // Load (the file) and unload (an empty URL): drop the lane waveform builds
    // and the previous file's waveform tiles and hover thumbnails.
    void setOnLoadReset(std::function<void(const QUrl&)> step) { m_onLoadReset = std::move(step); }
    // The track map is known: apply the recorded channel map and the saved lanes.
    void setOnAudioTracksApplied(std::function<void(const QUrl&)> step) { m_onAudioTracksApplied = std::move(step); }
    // End of the metadata step: the cached or newly built overview waveform.
    void setOnMetadataLoaded(std::function<void(const QUrl&)> step) { m_onMetadataLoaded = std::move(step); }

signals:
    void isPlayingChanged();
    void currentTimeChanged();
    void seekTokenChanged();
    void durationChanged();
    void currentTimecodeChanged();
    void loadedURLChanged();
    void lastOpenedURLChanged();
    void fpsChanged();
    void loopInChanged();
    void loopOutChanged();
    void isLoopingChanged();
    void lastPlayStartChanged();
    void ltcMarkersChanged();
    void ltcSectionsChanged();
    void waveformBinsChanged();
    void trackWaveformsChanged();
    void isBuildingWaveformChanged();
    void isLoadingMetadataChanged();
    void sourceUnavailableMessageChanged();
    void playbackSourceNamesChanged();
    void shuttleRateChanged();
    // A seek begins.
    void playbackSeekStarted();
    // A move of the playhead the user asked for: target, committed (false: a
    // preview scrub).
    void navigated(double time, bool committed);

private:
    void installConcerns();
    void resetTakeState(const QUrl& url);
    // Load, unload and loss of the file: the NDI pump sends the player's
    // picture or the placeholder.
    void setNDIHasItem(bool hasItem);
    void installTimeObserver();
    void publishQueuedPosition(std::uint64_t generation);
    void publishPlaybackTime(double time);
    void startMetadataStep(const QUrl& url);
    // `found`: the file was there when its metadata was read.
    void applyMetadata(const QUrl& url, std::uint64_t generation, bool found, const Expected<MovieItemInfo>& info);
    void finishSeek(double time, bool wasPlaying, const std::function<void()>& completion);
    void runPreviewPump();
    void stopFeeder();
    void startFeeder(double time);
    void setLoopPoint(const std::function<bool()>& change);
    void publishLoop(const std::optional<double>& oldIn, const std::optional<double>& oldOut, bool oldLooping);
    double playerTimeOr(double fallback) const;
    std::int32_t seekTimescale() const;
    void handleLoopBoundary();

    void setIsPlaying(bool playing);
    void setCurrentTime(double time);
    void setDuration(double duration);
    void setLoadedURL(const std::optional<QUrl>& url);
    void setFps(double fps);
    void setLastPlayStart(const std::optional<PlayStartMark>& mark);
    void setIsLoadingMetadata(bool loading);
    void setSourceUnavailableMessage(const std::optional<QString>& message);
    void setPlaybackSourceNames(const QStringList& names);

    const Clock& m_clock;
    UserDefaults& m_defaults;
    AudioChunkHandler m_onPlaybackAudioChunk;
    FeederFactory m_makeFeeder;
    std::function<QString(double)> m_timecodeProvider;
    std::function<void(const QUrl&)> m_startLTCScan;
    std::function<void()> m_reloadLTCMarkers;
    TrackRolesProvider m_computeTrackRoles;
    std::function<void(const QUrl&)> m_onLoadReset;
    std::function<void(const QUrl&)> m_onAudioTracksApplied;
    std::function<void(const QUrl&)> m_onMetadataLoaded;
    ResumePositionStore m_resume;
    PlaybackPreroll m_preroll;
    PlaybackLoop m_loop;
    PlayheadPublisher m_publisher;
    // Declared before the player: the player's observers run on it.
    SerialQueue m_playbackClockQueue;
    MoviePlayer m_player;

    bool m_isPlaying = false;
    int m_transportGeneration = 0;
    double m_currentTime = 0;
    int m_seekToken = 0;
    double m_duration = 0;
    QString m_currentTimecode = QString::fromLatin1(kNoTimecode);
    std::optional<QUrl> m_loadedURL;
    std::optional<QUrl> m_lastOpenedURL;
    std::optional<double> m_resumeTarget;
    std::optional<std::chrono::nanoseconds> m_lastResumeSave;  // none: the distant past
    double m_fps = 25.0;
    // The file's own frame rate (29.97, not the published 30); 0 before a load.
    double m_frameRate = 0;
    std::optional<PlayStartMark> m_lastPlayStart;
    QList<QPair<double, QString>> m_ltcMarkers;
    QList<LTCSection> m_ltcSections;
    QList<float> m_waveformBins;
    QMap<int, QList<float>> m_trackWaveforms;
    bool m_isBuildingWaveform = false;
    bool m_isLoadingMetadata = false;
    std::optional<QString> m_sourceUnavailableMessage;
    QStringList m_playbackSourceNames;
    std::optional<bool> m_recordedLTCFound;
    bool m_ndiHasItem = false;
    std::optional<MoviePlayer::ObserverToken> m_timeObserver;
    std::optional<MoviePlayer::ObserverToken> m_loopBoundaryObserver;
    std::unique_ptr<PlaybackFeederControl> m_playbackFeeder;
    QList<int> m_playbackTrackMap;
    // Moved by every load, unload and loss of the file: a metadata step of
    // an older generation is dropped.
    std::uint64_t m_metadataGeneration = 0;
    // While the steps that follow a metadata read run: the read found the
    // file, so checkSourceAvailable answers without a stat of its own.
    bool m_sourceFoundByRead = false;
    double m_shuttleRate = 0;
    bool m_isPreviewSeeking = false;
    // Seeks asked of the player whose completion has not come back yet.
    int m_seeksInFlight = 0;
    std::optional<double> m_pendingPreviewTime;

    // The concerns; declared after the player and its queue, so they go first.
    std::optional<PlaybackCueManager> m_cue;
    std::unique_ptr<LTCPlaybackTimecode> m_ltc;
    std::unique_ptr<PlaybackWaveforms> m_waveforms;
    std::unique_ptr<RecordedChannelMap> m_channelMap;
    std::unique_ptr<NDIPlaybackFramePump> m_ndiPump;
    std::unique_ptr<LTCSectionClipExporter> m_clipExporter;
    std::unique_ptr<ThumbnailProvider> m_thumbnails;
};

}  // namespace corvallet
