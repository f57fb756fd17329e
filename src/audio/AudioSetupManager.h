#pragma once

#include "audio/AudioDevice.h"
#include "audio/AudioSettingsStore.h"
#include "audio/AudioTrack.h"
#include "audio/BusSend.h"
#include "audio/MonitorSettingField.h"
#include "audio/MonitorSource.h"
#include "audio/OutputBus.h"
#include "model/ProjectMonitorSettings.h"
#ifndef Q_MOC_RUN
#include "platform/media/CaptureDevice.h"
#endif
#include "audio/PlaybackAudioSource.h"
#include "foundation/Clock.h"
#include "foundation/Subscriptions.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace corvallet {

class AudioDeviceEnumerator;
class AudioDeviceWatcher;
class AudioInputChecks;
class AudioMeterKeeper;
class AudioMeters;
class AudioMonitor;
class AudioOutputRouter;
class AudioSystem;
class LTCOutputPlayer;
class PlaybackOutputFeed;
class Scheduler;
class TestToneOutputPlayer;
class Timer;
class TrailingDebouncer;
class UserDefaults;
struct AudioDeviceListing;

// The audio subsystem's one observable manager: the device lists, the input
// tracks, the output buses with the playback matrix and sends, the programme
// and LTC inputs, the LTC output and the monitor choices. Every user-editable
// setting goes to the user defaults the moment it changes and is read back once,
// when the first device listing is known, so stored device uids are matched
// against devices that are really there.
//
// Devices are listed on a queue of their own; hot-plugged devices and a new
// default output are noticed by polling that listing, and bursts of changes
// are debounced on the main thread. Everything published here belongs to the
// main thread; what the capture threads read is mirrored under a lock of its own.
class AudioSetupManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<corvallet::AudioDevice> inputDevices READ inputDevices NOTIFY inputDevicesChanged)
    Q_PROPERTY(QList<corvallet::AudioDevice> outputDevices READ outputDevices NOTIFY outputDevicesChanged)
    Q_PROPERTY(QHash<QUuid, QString> routingWarnings READ routingWarnings NOTIFY routingWarningsChanged)
    Q_PROPERTY(bool includeContinuityDevices READ includeContinuityDevices WRITE setIncludeContinuityDevices NOTIFY includeContinuityDevicesChanged)
    Q_PROPERTY(int audioDelayMs READ audioDelayMs WRITE setAudioDelayMs NOTIFY audioDelayMsChanged)
    Q_PROPERTY(QList<corvallet::AudioTrack> tracks READ tracks WRITE setTracks NOTIFY tracksChanged)
    Q_PROPERTY(QStringList playbackSourceNames READ playbackSourceNames WRITE setPlaybackSourceNames NOTIFY playbackSourceNamesChanged)
    Q_PROPERTY(QList<corvallet::OutputBus> outputBuses READ outputBuses WRITE setOutputBuses NOTIFY outputBusesChanged)
    Q_PROPERTY(QList<QList<bool>> outputMatrix READ outputMatrix WRITE setOutputMatrix NOTIFY outputMatrixChanged)
    Q_PROPERTY(QList<QList<corvallet::BusSend>> outputSends READ outputSends WRITE setOutputSends NOTIFY outputSendsChanged)
    Q_PROPERTY(std::optional<corvallet::AudioDevice> pgmDevice READ pgmDevice WRITE setPgmDevice NOTIFY pgmDeviceChanged)
    Q_PROPERTY(std::optional<corvallet::AudioDevice> ltcDevice READ ltcDevice WRITE setLtcDevice NOTIFY ltcDeviceChanged)
    Q_PROPERTY(int pgmChannelIndex READ pgmChannelIndex WRITE setPgmChannelIndex NOTIFY pgmChannelIndexChanged)
    Q_PROPERTY(int ltcChannelIndex READ ltcChannelIndex WRITE setLtcChannelIndex NOTIFY ltcChannelIndexChanged)
    Q_PROPERTY(std::optional<int> misroutedLTCChannel READ misroutedLTCChannel WRITE setMisroutedLTCChannel NOTIFY misroutedLTCChannelChanged)
    Q_PROPERTY(bool ltcOutEnabled READ ltcOutEnabled WRITE setLtcOutEnabled NOTIFY ltcOutEnabledChanged)
    Q_PROPERTY(QString ltcOutDeviceUID READ ltcOutDeviceUID WRITE setLtcOutDeviceUID NOTIFY ltcOutDeviceUIDChanged)
    Q_PROPERTY(int ltcOutChannelIndex READ ltcOutChannelIndex WRITE setLTCOutChannelIndex NOTIFY ltcOutChannelIndexChanged)
    Q_PROPERTY(std::optional<QUuid> activeTestToneBusID READ activeTestToneBusID WRITE setActiveTestToneBusID NOTIFY activeTestToneBusIDChanged)
    Q_PROPERTY(QString testToneStatusMessage READ testToneStatusMessage WRITE setTestToneStatusMessage NOTIFY testToneStatusMessageChanged)
    Q_PROPERTY(QString ltcOutStatusMessage READ ltcOutStatusMessage NOTIFY ltcOutStatusMessageChanged)
    Q_PROPERTY(bool isPlaybackMode READ isPlaybackMode WRITE setIsPlaybackMode NOTIFY isPlaybackModeChanged)
    Q_PROPERTY(std::optional<corvallet::MonitorSource> monitorSource READ monitorSource WRITE setMonitorSource NOTIFY monitorSourceChanged)
    Q_PROPERTY(int monitorChannelIndex READ monitorChannelIndex WRITE setMonitorChannelIndex NOTIFY monitorChannelIndexChanged)
    Q_PROPERTY(int monitorOutputChannelIndex READ monitorOutputChannelIndex WRITE setMonitorOutputChannelIndex NOTIFY monitorOutputChannelIndexChanged)
    Q_PROPERTY(std::optional<corvallet::AudioDevice> monitorOutputDevice READ monitorOutputDevice WRITE setMonitorOutputDevice NOTIFY monitorOutputDeviceChanged)
    Q_PROPERTY(std::optional<corvallet::AudioDevice> systemDefaultOutputDevice READ systemDefaultOutputDevice NOTIFY systemDefaultOutputDeviceChanged)
    Q_PROPERTY(float monitorVolume READ monitorVolume WRITE setMonitorVolume NOTIFY monitorVolumeChanged)
    Q_PROPERTY(QSet<int> playbackMutedRows READ playbackMutedRows WRITE setPlaybackMutedRows NOTIFY playbackMutedRowsChanged)
    Q_PROPERTY(QSet<int> playbackSoloRows READ playbackSoloRows WRITE setPlaybackSoloRows NOTIFY playbackSoloRowsChanged)
    Q_PROPERTY(bool monitorPostDSP READ monitorPostDSP WRITE setMonitorPostDSP NOTIFY monitorPostDSPChanged)
    Q_PROPERTY(std::optional<QString> playbackMonitorDeviceUID READ playbackMonitorDeviceUID WRITE setPlaybackMonitorDeviceUID NOTIFY playbackMonitorDeviceUIDChanged)

public:
    using MonitorSource = corvallet::MonitorSource;
    using Log = std::function<void(const QString& level, const QString& category, const QString& message)>;

    struct Options {
        UserDefaults* defaults = nullptr;       // the standard store when null
        Scheduler* mainScheduler = nullptr;     // the main thread when null
        std::shared_ptr<AudioSystem> audioSystem;
        // How often the device list is looked at for hot-plugged devices; zero
        // turns the polling off (changes are then seen only on request).
        std::chrono::nanoseconds devicePollInterval = std::chrono::seconds(2);
        // How often the meters fall, and stale inputs are looked for (the
        // display's 20 Hz); zero: only when meterTick is called.
        std::chrono::nanoseconds meterTickInterval = std::chrono::milliseconds(50);
        // "INFO", "WARN" or "ERROR" lines; the application log (WARN and ERROR
        // also to telemetry) when not set.
        Log log;
        // Speaks a bus name for the test tone (48 kHz mono); eSpeak NG when not set.
        std::function<std::vector<float>(const QString& text)> testToneSpeech;
    };

    // The quiet time after the last device-list change before the devices are
    // listed again, and after the last default-output change before it is handled.
    static constexpr std::chrono::milliseconds kDeviceRefreshDelay{400};
    static constexpr std::chrono::milliseconds kDefaultOutputCheckDelay{300};
    // Reconnecting the playback outputs is tried at most this often.
    static constexpr double kPlaybackReconnectInterval = 2.0;

    // Starts the first device listing; the stored settings are restored when it
    // is published.
    explicit AudioSetupManager(Options options, QObject* parent = nullptr);
    ~AudioSetupManager() override;

    // Published state.
    QList<AudioDevice> inputDevices() const { return m_inputDevices; }
    QList<AudioDevice> outputDevices() const { return m_outputDevices; }
    QHash<QUuid, QString> routingWarnings() const { return m_routingWarnings; }
    bool includeContinuityDevices() const { return m_includeContinuityDevices; }
    void setIncludeContinuityDevices(bool on);
    int audioDelayMs() const { return m_audioDelayMs; }
    // Clamped to 0...2000, then stored.
    void setAudioDelayMs(int milliseconds);
    QList<AudioTrack> tracks() const { return m_tracks; }
    void setTracks(const QList<AudioTrack>& tracks);
    QStringList playbackSourceNames() const { return m_playbackSourceNames; }
    void setPlaybackSourceNames(const QStringList& names);
    QList<OutputBus> outputBuses() const { return m_outputBuses; }
    void setOutputBuses(const QList<OutputBus>& buses);
    QList<QList<bool>> outputMatrix() const { return m_outputMatrix; }
    void setOutputMatrix(const QList<QList<bool>>& matrix);
    QList<QList<BusSend>> outputSends() const { return m_outputSends; }
    void setOutputSends(const QList<QList<BusSend>>& sends);
    std::optional<AudioDevice> pgmDevice() const { return m_pgmDevice; }
    void setPgmDevice(const std::optional<AudioDevice>& device);
    std::optional<AudioDevice> ltcDevice() const { return m_ltcDevice; }
    // None set over a device is "Same as Default" chosen: no later listing
    // or launch takes a device for the LTC input until one is set again.
    void setLtcDevice(const std::optional<AudioDevice>& device);
    bool ltcDeviceSameAsDefault() const;
    int pgmChannelIndex() const { return m_pgmChannelIndex; }
    void setPgmChannelIndex(int index);
    int ltcChannelIndex() const { return m_ltcChannelIndex; }
    void setLtcChannelIndex(int index);
    std::optional<int> misroutedLTCChannel() const { return m_misroutedLTCChannel; }
    void setMisroutedLTCChannel(const std::optional<int>& channel);
    bool ltcOutEnabled() const { return m_ltcOutEnabled; }
    void setLtcOutEnabled(bool on);
    QString ltcOutDeviceUID() const { return m_ltcOutDeviceUID; }
    void setLtcOutDeviceUID(const QString& uid);
    int ltcOutChannelIndex() const { return m_ltcOutChannelIndex; }
    void setLTCOutChannelIndex(int index);
    std::optional<QUuid> activeTestToneBusID() const { return m_activeTestToneBusID; }
    void setActiveTestToneBusID(const std::optional<QUuid>& id);
    QString testToneStatusMessage() const { return m_testToneStatusMessage; }
    void setTestToneStatusMessage(const QString& message);
    QString ltcOutStatusMessage() const { return m_ltcOutStatusMessage; }
    bool isPlaybackMode() const { return m_isPlaybackMode; }
    void setIsPlaybackMode(bool on);
    std::optional<MonitorSource> monitorSource() const { return m_monitorSource; }
    void setMonitorSource(const std::optional<MonitorSource>& source);
    int monitorChannelIndex() const { return m_monitorChannelIndex; }
    void setMonitorChannelIndex(int index);
    int monitorOutputChannelIndex() const { return m_monitorOutputChannelIndex; }
    void setMonitorOutputChannelIndex(int index);
    std::optional<AudioDevice> monitorOutputDevice() const { return m_monitorOutputDevice; }
    void setMonitorOutputDevice(const std::optional<AudioDevice>& device);
    std::optional<AudioDevice> systemDefaultOutputDevice() const { return m_systemDefaultOutputDevice; }
    float monitorVolume() const { return m_monitorVolume; }
    void setMonitorVolume(float volume);
    QSet<int> playbackMutedRows() const { return m_playbackMutedRows; }
    void setPlaybackMutedRows(const QSet<int>& rows);
    QSet<int> playbackSoloRows() const { return m_playbackSoloRows; }
    void setPlaybackSoloRows(const QSet<int>& rows);
    bool monitorPostDSP() const { return m_monitorPostDSP; }
    void setMonitorPostDSP(bool on);
    std::optional<QString> playbackMonitorDeviceUID() const { return m_playbackMonitorDeviceUID; }
    void setPlaybackMonitorDeviceUID(const std::optional<QString>& uid);

    // Whether a take records now, installed by the application wiring; no
    // take records while none is set.
    void setRecordingCheck(std::function<bool()> isRecordingNow) { m_isRecordingNow = std::move(isRecordingNow); }
    bool isRecordingNow() const { return m_isRecordingNow && m_isRecordingNow(); }
    // The user edited a monitor setting (the monitor section tells it);
    // announced as monitorSettingChanged.
    void noteMonitorSettingEdited(MonitorSettingField field) { emit monitorSettingChanged(field); }

    // While a show document's monitor settings are applied, monitor changes
    // are not written over this computer's stored ones.
    bool applyingProjectMonitor() const { return m_applyingProjectMonitor; }
    void setApplyingProjectMonitor(bool on) { m_applyingProjectMonitor = on; }

    // Settings and start-up.
    void restoreSavedSettings();
    bool hasRestoredSettings() const { return m_restored; }
    // Lists the devices again; `completion` runs on the main thread after the
    // lists are published and checked, unless the manager is gone by then.
    void refreshDevices(std::function<void()> completion = {});

    // Playback rows, matrix and sends.
    QString sourceRowName(int row) const;
    QStringList busNames(int row) const;
    BusSend send(int row, int bus) const;
    void setSend(int row, int bus, float gain, float pan);

    // Monitor and LTC output.
    std::optional<AudioDevice> effectiveMonitorOutputDevice() const;
    QString monitorOutputLabel() const;
    float effectiveMonitorGain() const;
    void applyMonitorFilters();
    // Starts or stops the LTC output to suit playback. A start whose sound
    // server has not answered within its bound, counted from the first ask
    // it followed, is said in ltcOutStatusMessage then; the LTC plays (the
    // message cleared, or saying why not) when the server answers.
    void updateLTCOutput();
    LTCOutputPlayer& ltcOutputPlayer() { return *m_ltcOutputPlayer; }

    // Devices.
    void updateRoutingWarnings();
    // The device a track records: its own (as listed), the programme's for
    // a track without one; none for a track whose device is not connected
    // (it records silence, said once per device and run).
    std::optional<AudioDevice> effectiveInputDevice(const AudioTrack& track);
    void checkOutputDeviceSet();
    void reconcileDevices();
    void checkPlaybackEngines(bool configurationChanged);
    void scheduleDeviceRefresh();
    void scheduleDefaultOutputCheck();

    // The tracks and programme device as the capture threads see them. Any thread.
    struct CaptureSnapshot {
        QList<AudioTrack> tracks;
        QString pgmUID;
    };
    CaptureSnapshot captureSnapshot() const;
    void refreshCaptureSnapshot();
    // Atomic copies for the playback audio thread.
    bool playbackModeFlag() const;
    bool ltcOutFlag() const;

    // Expected devices (kept when the current choice is cleared).
    void recordExpectedPgmDevice(const std::optional<QString>& uid, const std::optional<QString>& name);
    void recordExpectedLTCDevice(const std::optional<QString>& uid, const std::optional<QString>& name);
    std::optional<QString> expectedPgmName() const;
    std::optional<QString> expectedLTCUID() const;
    std::optional<QString> expectedLTCName() const;
    // What keeps the LTC input from being read, as a person is told it: the
    // chosen device missing ("Missing: <name>"; also while its capture says
    // it went away, `goneUIDs`), or the LTC channel beyond the device's
    // ("<name> has no channel 2"). None when neither.
    std::optional<QString> ltcInputProblem(const std::set<QString>& goneUIDs = {}) const;

    static std::optional<AudioDevice> outputDeviceWithID(std::optional<quint32> id, const QList<AudioDevice>& devices);
    static QList<AudioTrack> assignFirstTrackInput(QList<AudioTrack> tracks, const QString& deviceUID, int channelIndex);

signals:
    void inputDevicesChanged();
    void outputDevicesChanged();
    void routingWarningsChanged();
    void includeContinuityDevicesChanged();
    void audioDelayMsChanged();
    void tracksChanged();
    void playbackSourceNamesChanged();
    void outputBusesChanged();
    void outputMatrixChanged();
    void outputSendsChanged();
    void pgmDeviceChanged();
    void ltcDeviceChanged();
    void pgmChannelIndexChanged();
    void ltcChannelIndexChanged();
    void misroutedLTCChannelChanged();
    void ltcOutEnabledChanged();
    void ltcOutDeviceUIDChanged();
    void ltcOutChannelIndexChanged();
    void activeTestToneBusIDChanged();
    void testToneStatusMessageChanged();
    void ltcOutStatusMessageChanged();
    void isPlaybackModeChanged();
    void monitorSourceChanged();
    void monitorChannelIndexChanged();
    void monitorOutputChannelIndexChanged();
    void monitorOutputDeviceChanged();
    void systemDefaultOutputDeviceChanged();
    void monitorVolumeChanged();
    void playbackMutedRowsChanged();
    void playbackSoloRowsChanged();
    void monitorPostDSPChanged();
    void playbackMonitorDeviceUIDChanged();
    // One enumeration was published (after its checks, before its completion).
    void devicesPublished();
    // A monitor setting the user edited, so the open show can keep it.
    void monitorSettingChanged(MonitorSettingField field);

private:
    // Change effects.
    void tracksDidSet();
    void pgmDeviceDidSet();
    // `anotherInput`/`anotherChannel`: the LTC decoder starts over.
    void ltcDeviceDidSet(bool anotherInput);
    void pgmChannelIndexDidSet();
    void ltcChannelIndexDidSet(bool anotherChannel);
    void includeContinuityDevicesDidSet();
    void outputMatrixDidSet();
    void outputSendsDidSet();
    void ltcOutEnabledDidSet();
    void ltcOutDeviceUIDDidSet();
    void monitorOutputDeviceDidSet();
    void monitorVolumeDidSet();
    void playbackMutedRowsDidSet();
    void playbackSoloRowsDidSet();
    void saveTracks();
    void saveOutputBuses();
    void saveOutputSends();

    // Device handling.
    void installDeviceListeners();
    void refreshAfterDeviceChange();
    void publishEnumeratedDevices(const AudioDeviceListing& listing, bool includeContinuity,
                                  const std::function<void()>& completion);
    void logReconnectResult();
    void log(const QString& level, const QString& category, const QString& message) const;
    // The chosen LTC device while it is not listed: its UID and last known name.
    AudioDevice missingLTCDevice(const QString& uid) const;

    // Where the manager hands over to its output router, monitor engine and
    // meters, which own that work.
    void setMonitorActiveGain(float gain);
    void setMonitorFilters(const std::optional<AudioDSPFilters>& filters);
    void resetMeterLTCSignalLevel();
    void resetMeterLTCOutLevel();
    void resetMeterTrackLevels(int trackCount);
    void handleSystemOutputChange();

    Scheduler& m_scheduler;
    AudioSettingsStore m_settings;
    std::shared_ptr<AudioSystem> m_audioSystem;
    Log m_log;
    std::chrono::nanoseconds m_devicePollInterval;

    QList<AudioDevice> m_inputDevices;
    QList<AudioDevice> m_outputDevices;
    QHash<QUuid, QString> m_routingWarnings;
    bool m_includeContinuityDevices = false;
    int m_audioDelayMs = 0;
    QList<AudioTrack> m_tracks;
    QStringList m_playbackSourceNames;
    QList<OutputBus> m_outputBuses;
    QList<QList<bool>> m_outputMatrix;
    QList<QList<BusSend>> m_outputSends;
    std::optional<AudioDevice> m_pgmDevice;
    std::optional<AudioDevice> m_ltcDevice;
    QString m_waitingForLTCUID;  // the LTC input last said to be missing
    int m_pgmChannelIndex = 0;
    int m_ltcChannelIndex = 1;
    std::optional<int> m_misroutedLTCChannel;
    bool m_ltcOutEnabled = false;
    QString m_ltcOutDeviceUID;
    int m_ltcOutChannelIndex = 0;
    std::optional<QUuid> m_activeTestToneBusID;
    QString m_testToneStatusMessage;
    QString m_ltcOutStatusMessage;
    // The LTC output asked for and not yet playing nor said why: the bound
    // (SoundServerCalls::kLimit) counts from the first ask, however often it
    // is asked again (each ask a start of its own giving up the one before),
    // so one that cannot complete is said then; once said, an ask again
    // before its server answers says it still.
    DelayedWork m_ltcStartBound;
    bool m_ltcUnansweredSaid = false;
    void ltcStartUnanswered();
    // The LTC output's start ended (played, stopped, or failed: `status`).
    void ltcStartEnded(const QString& status);
    bool m_isPlaybackMode = false;
    std::optional<MonitorSource> m_monitorSource;
    int m_monitorChannelIndex = 0;
    int m_monitorOutputChannelIndex = 0;
    std::optional<AudioDevice> m_monitorOutputDevice;
    std::optional<AudioDevice> m_systemDefaultOutputDevice;
    float m_monitorVolume = 1.0f;
    QSet<int> m_playbackMutedRows;
    QSet<int> m_playbackSoloRows;
    bool m_monitorPostDSP = false;
    std::optional<QString> m_playbackMonitorDeviceUID;

    bool m_restored = false;
    bool m_suppressRouterConfigure = false;
    bool m_applyingProjectMonitor = false;
    std::function<bool()> m_isRecordingNow;
    bool m_playbackIsRunning = false;
    QSet<QString> m_lastOutputDeviceUIDs;
    QSet<QString> m_warnedMissingTrackDeviceUIDs;
    double m_lastPlaybackReconnectAt = 0;
    // The default output of the last listing; 0 when there was none.
    quint32 m_listedDefaultOutputID = 0;

    // The capture threads read the tracks and the programme device through
    // this copy, never the published properties, which only the main thread touches.
    mutable std::mutex m_stampLock;
    QList<AudioTrack> m_audioTracks;
    QString m_audioPgmUID;
    QList<float> m_audioLevels;

    std::shared_ptr<LTCOutputPlayer> m_ltcOutputPlayer;
    std::unique_ptr<TrailingDebouncer> m_refreshDebounce;
    std::unique_ptr<TrailingDebouncer> m_defaultOutputDebounce;
    std::unique_ptr<AudioDeviceEnumerator> m_enumerator;
    std::unique_ptr<AudioDeviceWatcher> m_watcher;  // after the enumerator: stops polling first

    // Output buses, matrix, test tone and playback
public:
    // Bus edits (main thread; an index outside outputBuses does nothing).
    // Each stores the buses, reconfigures the router and restarts a test
    // tone sounding on that bus with its new settings.
    void addOutputBus();
    void removeOutputBus(int bus);
    void setBusName(int bus, const QString& name);
    void setBusDevice(int bus, const QString& uid);
    void setBusLeftChannel(int bus, int channel);
    void setBusRightChannel(int bus, std::optional<int> channel);
    void setBusVolume(int bus, float volume);
    void setBusDelay(int bus, double milliseconds);
    void normaliseOutputMatrix();
    void normaliseOutputSends();
    // The outputs of the listed output device; 2 when none has the UID.
    int outputChannelCount(const QString& uid) const;
    // Hands buses, matrix and sends to the router in playback mode (or the
    // two-channel layout of playbackMonitorDeviceUID); stops it outside.
    void configureOutputRouter();

    // Test tone. A start whose sound server has not answered within its
    // bound is said in testToneStatusMessage at once, the tone off; the bus
    // turns on (or the message says why not) when the server answers.
    void toggleTestTone(int bus);
    bool isTestToneActive(int bus) const;
    void clearBusLevel(const QUuid& busID);
    void refreshTestTone(const OutputBus& bus);

    // Playback.
    void setPlaybackMode(bool on);
    // Once, by the application wiring. The handlers it installs on the
    // player hold the manager weakly and do nothing once it is gone.
    void wirePlayer(PlaybackAudioSource& player);
    // The player's feeder thread.
    void handlePlaybackChunk(const PlaybackAudioSource::Chunk& chunk);
    void feedLTCOutput(const PlaybackAudioSource::Chunk& chunk);
    void handlePlaybackSeek();
    void handlePlayingChanged(bool playing);
    // A take starts: playback mode off, every output silent.
    void stopAllAudioOutputs();
    bool playbackIsRunning() const { return m_playbackIsRunning; }

    // Scrub-back: the capture devices a scrub engine must not play on, and
    // the output matrix without the LTC row (the row after the tracks).
    QSet<QString> scrubConflictUIDs() const;
    QList<QList<bool>> scrubRouteMatrix() const;

    AudioOutputRouter& outputRouter() { return *m_outputRouter; }
    TestToneOutputPlayer& testTonePlayer() { return *m_testTonePlayer; }
    QList<float> outputBusTargetLevels() const;

private:
    struct OutputDeviceState {
        QString defaultOutputUID;
        QHash<QString, int> outputChannels;
    };

    void makeOutputSide(std::function<std::vector<float>(const QString&)> testToneSpeech);
    bool outputRouterHasStoppedEngine() const;
    QString outputRouterEngineStatusText() const;
    void replaceRouterSendMatrix(const QList<QList<BusSend>>& sends);
    void replaceRouterPlaybackMutedRows(const QSet<int>& rows);
    void replaceRouterPlaybackSoloRows(const QSet<int>& rows);
    void editBus(int bus, const std::function<OutputBus(const OutputBus&)>& edit);
    void zeroBusTargetLevels();
    void setLTCOutStatus(const QString& message);
    void checkEngineConfiguration();
    std::optional<int> outputBusIndex(const QUuid& busID) const;

    std::shared_ptr<AudioOutputRouter> m_outputRouter;
    std::unique_ptr<TestToneOutputPlayer> m_testTonePlayer;
    std::shared_ptr<PlaybackOutputFeed> m_playbackFeed;
    std::optional<OutputDeviceState> m_lastOutputDeviceState;
    Subscriptions m_playerCancellables;

    // Monitor, meters and input checks
public:
    // Reads the device a capture uses for an input UID; installed by the
    // application (the camera manager's session audio devices).
    using CaptureDeviceLookup = std::function<CaptureDeviceRef(const QString& uid)>;
    // The system default audio capture, asked for when no input is given.
    static QString defaultCaptureUID() { return QStringLiteral("PulseAudio:default"); }

    AudioMeters& meters() { return *m_meters; }
    AudioMonitor& monitor() { return *m_monitor; }
    AudioMeterKeeper& meterKeeper() { return *m_meterKeeper; }

    // The monitor: what is heard, on which output, started and stopped on
    // the monitor's engine queue in the order asked for.
    void startMonitoring(const MonitorSource& source);
    void stopMonitoring();
    void toggleMonitoring(const MonitorSource& source);
    // Each time a take ends: a system-output change held back during it.
    void applyDeferredSystemDefaultChange();
    bool deferredSystemDefaultChange() const { return m_deferredSystemDefaultChange; }
    // None: this computer's stored monitor settings throughout.
    void applyProjectMonitorSettings(const std::optional<ProjectMonitorSettings>& settings);
    void reportMonitorStartFailure(const MonitorSource& source, const QString& description);

    // Every buffer set of every captured input device (capture threads, real-time
    // safe): the track meters, the LTC step, then the monitor.
    // `firstSampleAt`: when the first frame was captured, on the host clock.
    void handleAllChannelBuffers(const std::vector<std::vector<float>>& channels, double sampleRate,
                                 const QString& deviceUID,
                                 std::optional<std::chrono::nanoseconds> firstSampleAt = std::nullopt);
    void handleCapturedBuffers(std::span<const std::vector<float>> channels, const QString& deviceUID);
    void meterLTCBuffer(std::span<const float> samples);
    void processLTCBuffers(const QString& deviceUID, std::span<const std::vector<float>> channels, double sampleRate,
                           std::optional<std::chrono::nanoseconds> firstSampleAt = std::nullopt);

    // Meters (main thread unless said otherwise).
    void meterTick();
    // The output router's thread.
    void receiveBusLevels(const QList<float>& levels);
    void setBusTargetLevels(const QList<float>& levels);
    void setTestToneBusLevel(float level);
    void clearBusLevel(int busIndex);

    // The silent-input alert. The recording supervisor keeps liveSince (its
    // monotonic now on the first tick in live mode, none outside it),
    // silenceLastSeconds and silenceAlertRaised from these, once a second.
    std::optional<double> secondsSinceAudibleSignal(double now) const;
    bool silentAlertEnabled() const;
    double silentAlertSeconds() const;
    static QString silentAlertText(double seconds);
    // Enabled, measured, and silent for at least the setting.
    bool silentAlertHolds(double now) const;
    // The clock liveSince and secondsSinceAudibleSignal are read on.
    double monotonicNow() const;
    std::optional<double> liveSince() const;
    void setLiveSince(std::optional<double> since);
    double silenceLastSeconds() const;
    void setSilenceLastSeconds(double seconds);
    bool silenceAlertRaised() const;
    void setSilenceAlertRaised(bool raised);

    // Input checks.
    void publishMisroutedLTC(std::optional<int> answer, int selectedChannel);
    void setCaptureDeviceLookup(CaptureDeviceLookup lookup) { m_captureDeviceLookup = std::move(lookup); }
    // None given: the system default capture; a listed device without a
    // capture device (or one no longer listed) answers none and is reported once.
    CaptureDeviceRef captureDeviceForInput(const std::optional<AudioDevice>& device);
    QSet<QString> auxCaptureDeviceUIDs(const QList<AudioTrack>& tracks) const;
    QSet<QString> warnedUncapturableUIDs() const;
    void setTrackDevice(int index, const std::optional<QString>& deviceUID);
    void setTrackChannel(int index, int channel);

private:
    void buildMonitorAndMeters(UserDefaults& defaults, std::chrono::nanoseconds meterTickInterval);
    void syncCaptureChecks();
    void configureMonitorEngine(const QString& deviceUID, int channel, const QString& outputUID,
                                const MonitorSource& source, float gain);
    void releaseMonitorEngine();

    UserDefaults* m_alertDefaults = nullptr;
    bool m_deferredSystemDefaultChange = false;
    CaptureDeviceLookup m_captureDeviceLookup;
    // Declared last: they go first, the meter keeper (whose delivery thread
    // reads the meters and the monitor) before the monitor and the meters.
    std::unique_ptr<AudioMeters> m_meters;
    // Shared with the work queued on its engine queue, where it ends.
    std::shared_ptr<AudioMonitor> m_monitor;
    std::unique_ptr<AudioInputChecks> m_inputChecks;
    // Shared: the router's level reports hold it weakly from its feeder thread.
    std::shared_ptr<AudioMeterKeeper> m_meterKeeper;
    std::unique_ptr<Timer> m_meterTimer;
};

}  // namespace corvallet
