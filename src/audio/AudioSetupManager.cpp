/*
 * Holds the published audio set-up (devices, tracks, buses, routing, monitor, LTC, test tone) and
 * keeps the engines behind it in step. A setter assigns, signals a changed value, then saves it
 * and passes it to the router, monitor, meter keeper or playback feed. Device listings arrive from
 * the enumerator's queue, are published on the main thread and reconciled with the stored choices;
 * the first one also triggers the restore of saved settings. Captured buffers take a separate path
 * through the keeper, the input checks, the LTC decoder and the monitor, which work from copies
 * handed over by the main thread. Opening outputs can block, so that work runs on other queues and
 * its outcome is posted back.
 */
#include "audio/AudioSetupManager.h"

#include "audio/AudioDeviceEnumerator.h"
#include "audio/AudioDeviceWatcher.h"
#include "audio/AudioInputChecks.h"
#include "audio/AudioMeterKeeper.h"
#include "audio/AudioMeterMath.h"
#include "audio/AudioMeters.h"
#include "audio/AudioMonitor.h"
#include "audio/AudioOutputRouter.h"
#include "audio/LTCChannelDetector.h"
#include "audio/OutputMatrixEditor.h"
#include "audio/PlaybackOutputFeed.h"
#include "audio/ScrubOutputEngines.h"
#include "audio/TestToneOutputPlayer.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/Timer.h"
#include "foundation/TrailingDebouncer.h"
#include "foundation/UserDefaults.h"
#include "log/AppLog.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "platform/media/SoundServerCalls.h"
#include "timecode/LTCDecoder.h"
#include "timecode/LTCOutputPlayer.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

const QString kAudioSetupRouterCategory = QStringLiteral("audio.router");
const QString kAudioSetupCaptureCategory = QStringLiteral("audio.capture");

// Assigns and tells whether the value changed, so the signal goes out only
// then while the change effects run on every assignment.
template <typename T>
bool audioSetupAssign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// The list is taken by value, so removeIf works on a copy and the listing passed in, which is
// const at the caller, keeps its Continuity entries.
QList<AudioDevice> audioSetupWithoutContinuity(QList<AudioDevice> devices)
{
    devices.removeIf([](const AudioDevice& device) { return device.isContinuityCapture(); });
    return devices;
}

}  // namespace

AudioSetupManager::AudioSetupManager(Options options, QObject* parent)
    : QObject(parent)
    , m_scheduler(options.mainScheduler ? *options.mainScheduler : mainThreadScheduler())
    , m_settings(options.defaults ? *options.defaults : UserDefaults::standard())
    , m_audioSystem(std::move(options.audioSystem))
    , m_log(std::move(options.log))
    , m_devicePollInterval(options.devicePollInterval)
{
    // Without a sound system the manager still works, with no devices.
    if (!m_audioSystem)
        m_audioSystem = std::make_shared<MemoryAudioSystem>(QList<AudioDeviceInfo>{});

    // These go straight into the fields, not through the setters. Nothing is signalled or saved
    // back, and the effects behind several setters reach for the monitor or the enumerator, which
    // are still null here.
    m_includeContinuityDevices = m_settings.includeContinuityDevices();
    m_audioDelayMs = m_settings.audioDelayMs();
    m_monitorVolume = m_settings.monitorVolume();
    m_monitorPostDSP = m_settings.monitorPostDSP();
    m_tracks = AudioTrack::defaultTracks();
    {
        // m_tracks belongs to the main thread. Other threads get the tracks from m_audioTracks
        // through captureSnapshot, so that copy is filled under the same lock from the start.
        std::lock_guard lock(m_stampLock);
        m_audioTracks = m_tracks;
    }
    m_ltcOutputPlayer = std::make_shared<LTCOutputPlayer>(m_audioSystem);
    // The LTC output opens without the main thread waiting: a server that
    // has not answered by the bound is said meanwhile, and the outcome
    // clears that or says why the LTC does not play. The playback feed
    // holds the player too, so its word may come after the manager has gone.
    {
        const QPointer<AudioSetupManager> self(this);
        m_ltcOutputPlayer->setOnUnanswered([self] {
            if (self)
                self->ltcStartUnanswered();
        });
        m_ltcOutputPlayer->setOnStarted([self](const std::optional<QString>& error) {
            if (self)
                self->ltcStartEnded(error.value_or(QString()));
        });
    }
    // The order of the two calls matters: the output side's handlers post levels to the meter
    // keeper made by the first one. The playback feed made in the second takes a share of the LTC
    // player created above.
    buildMonitorAndMeters(options.defaults ? *options.defaults : UserDefaults::standard(), options.meterTickInterval);
    makeOutputSide(std::move(options.testToneSpeech));
    // Both debouncers and the enumerator have to exist before the listeners: the watcher is built
    // on the enumerator, and its handlers schedule on the debouncers. refreshDevices may also
    // schedule a default output check.
    m_refreshDebounce = std::make_unique<TrailingDebouncer>(kDeviceRefreshDelay, m_scheduler);
    m_defaultOutputDebounce = std::make_unique<TrailingDebouncer>(kDefaultOutputCheckDelay, m_scheduler);
    m_enumerator = std::make_unique<AudioDeviceEnumerator>(m_audioSystem);

    installDeviceListeners();
    // The saved settings wait for the first listing because the restore matches stored UIDs
    // against the listed devices. The completion runs after that listing has been published and
    // reconciled, and the flag keeps a second restore from running.
    refreshDevices([this] {
        if (!m_restored)
            restoreSavedSettings();
    });
}

AudioSetupManager::~AudioSetupManager()
{
    // The sources of new work go first. The watcher refers to the enumerator and so must end
    // before it, and the debouncers hold closures with a bare this that reach members released
    // further down.
    m_watcher.reset();
    m_refreshDebounce.reset();
    m_defaultOutputDebounce.reset();
    // Drains the listing queue as a sound server call, never waited for;
    // what it hands to the main thread finds the manager gone and does nothing.
    m_enumerator.reset();
    m_ltcOutputPlayer.reset();
    // The monitor's end joins its queues, and its engine queue may be
    // opening an output on a stalled sound server for as long as it stays
    // so: the monitor ends on that queue, behind its work, whoever lets go
    // of it last (the work queued there, a capture thread's look through the
    // meter keeper), and nothing waits for it.
    if (m_meterKeeper)
        m_meterKeeper->setMonitor(nullptr);
    m_monitor.reset();
}

// Published state

void AudioSetupManager::setIncludeContinuityDevices(bool on)
{
    // A new listing is asked for even when the value stays the same, since the effect runs on
    // every call.
    if (audioSetupAssign(m_includeContinuityDevices, on))
        emit includeContinuityDevicesChanged();
    includeContinuityDevicesDidSet();
}

void AudioSetupManager::setAudioDelayMs(int milliseconds)
{
    // Field and settings both take the clamped value, so a request of -20 is published and stored
    // as 0.
    const int clamped = std::clamp(milliseconds, 0, AudioSettingsStore::kMaxAudioDelayMs);
    if (audioSetupAssign(m_audioDelayMs, clamped))
        emit audioDelayMsChanged();
    m_settings.setAudioDelayMs(clamped);
}

void AudioSetupManager::setTracks(const QList<AudioTrack>& tracks)
{
    // An equal list sends no signal but still refreshes the capture copy, the saved tracks and the
    // routing warnings.
    if (audioSetupAssign(m_tracks, tracks))
        emit tracksChanged();
    tracksDidSet();
}

void AudioSetupManager::setPlaybackSourceNames(const QStringList& names)
{
    if (audioSetupAssign(m_playbackSourceNames, names))
        emit playbackSourceNamesChanged();
}

void AudioSetupManager::setOutputBuses(const QList<OutputBus>& buses)
{
    if (audioSetupAssign(m_outputBuses, buses))
        emit outputBusesChanged();
    // The suppress flag holds back just the router; the buses are saved regardless. A caller that
    // changes buses, matrix and sends together therefore stores each step and configures once when
    // it is done.
    saveOutputBuses();
    if (!m_suppressRouterConfigure)
        configureOutputRouter();
}

void AudioSetupManager::setOutputMatrix(const QList<QList<bool>>& matrix)
{
    if (audioSetupAssign(m_outputMatrix, matrix))
        emit outputMatrixChanged();
    outputMatrixDidSet();
    if (!m_suppressRouterConfigure)
        configureOutputRouter();
}

void AudioSetupManager::setOutputSends(const QList<QList<BusSend>>& sends)
{
    if (audioSetupAssign(m_outputSends, sends))
        emit outputSendsChanged();
    outputSendsDidSet();
}

void AudioSetupManager::setPgmDevice(const std::optional<AudioDevice>& device)
{
    if (audioSetupAssign(m_pgmDevice, device))
        emit pgmDeviceChanged();
    pgmDeviceDidSet();
}

void AudioSetupManager::setLtcDevice(const std::optional<AudioDevice>& device)
{
    // The same input listed again (its name or channels changed, or back
    // after it was missing) is still the input the decoder hears.
    const bool anotherInput = (m_ltcDevice ? std::optional(m_ltcDevice->uid) : std::nullopt)
                              != (device ? std::optional(device->uid) : std::nullopt);
    // A device put aside for none is "Same as Default" chosen, kept across
    // listings and launches; none set again over none changes nothing (the
    // restore, with nothing chosen yet, leaves the first listed device free
    // to be taken).
    if (device)
        m_settings.setLtcDeviceSameAsDefault(false);
    else if (m_ltcDevice)
        m_settings.setLtcDeviceSameAsDefault(true);
    if (audioSetupAssign(m_ltcDevice, device))
        emit ltcDeviceChanged();
    ltcDeviceDidSet(anotherInput);
}

void AudioSetupManager::setPgmChannelIndex(int index)
{
    if (audioSetupAssign(m_pgmChannelIndex, index))
        emit pgmChannelIndexChanged();
    pgmChannelIndexDidSet();
}

void AudioSetupManager::setLtcChannelIndex(int index)
{
    // The result is kept because the decoder reset depends on it: setting the same channel again
    // saves it but leaves the decoder's progress alone.
    const bool anotherChannel = audioSetupAssign(m_ltcChannelIndex, index);
    if (anotherChannel)
        emit ltcChannelIndexChanged();
    ltcChannelIndexDidSet(anotherChannel);
}

void AudioSetupManager::setMisroutedLTCChannel(const std::optional<int>& channel)
{
    if (audioSetupAssign(m_misroutedLTCChannel, channel))
        emit misroutedLTCChannelChanged();
}

void AudioSetupManager::setLtcOutEnabled(bool on)
{
    if (audioSetupAssign(m_ltcOutEnabled, on))
        emit ltcOutEnabledChanged();
    ltcOutEnabledDidSet();
}

void AudioSetupManager::setLtcOutDeviceUID(const QString& uid)
{
    if (audioSetupAssign(m_ltcOutDeviceUID, uid))
        emit ltcOutDeviceUIDChanged();
    ltcOutDeviceUIDDidSet();
}

void AudioSetupManager::setLTCOutChannelIndex(int index)
{
    if (audioSetupAssign(m_ltcOutChannelIndex, index))
        emit ltcOutChannelIndexChanged();
    // Saving and updating happen for an unchanged index too. updateLTCOutput starts the player
    // just when playback mode, LTC out and running playback coincide, so the setter can be called
    // at other times without making sound.
    m_settings.setLtcOutChannelIndex(index);
    updateLTCOutput();
}

void AudioSetupManager::setActiveTestToneBusID(const std::optional<QUuid>& id)
{
    if (audioSetupAssign(m_activeTestToneBusID, id))
        emit activeTestToneBusIDChanged();
}

void AudioSetupManager::setTestToneStatusMessage(const QString& message)
{
    if (audioSetupAssign(m_testToneStatusMessage, message))
        emit testToneStatusMessageChanged();
}

void AudioSetupManager::setIsPlaybackMode(bool on)
{
    // Publishes the flag and tells the feed, but leaves the router and the LTC player alone. The
    // full switch, with the engines, is setPlaybackMode.
    if (audioSetupAssign(m_isPlaybackMode, on))
        emit isPlaybackModeChanged();
    m_playbackFeed->setPlaybackMode(on);
}

void AudioSetupManager::setMonitorSource(const std::optional<MonitorSource>& source)
{
    // Publishes the choice and nothing more. Starting the engine is done by startMonitoring and
    // releasing it by stopMonitoring, which both call this.
    if (audioSetupAssign(m_monitorSource, source))
        emit monitorSourceChanged();
}

void AudioSetupManager::setMonitorChannelIndex(int index)
{
    if (audioSetupAssign(m_monitorChannelIndex, index))
        emit monitorChannelIndexChanged();
}

void AudioSetupManager::setMonitorOutputChannelIndex(int index)
{
    // Unlike most setters here, this one does nothing at all for an equal value. The queued call
    // holds its own share of the monitor, so the monitor lives until the call has run.
    if (!audioSetupAssign(m_monitorOutputChannelIndex, index))
        return;
    // The monitor plays on it from its next buffer, running or not.
    if (m_monitor)
        m_monitor->engineQueue().async([monitor = m_monitor, index] { monitor->setOutputChannel(index); });
    emit monitorOutputChannelIndexChanged();
}

void AudioSetupManager::setMonitorOutputDevice(const std::optional<AudioDevice>& device)
{
    if (audioSetupAssign(m_monitorOutputDevice, device))
        emit monitorOutputDeviceChanged();
    monitorOutputDeviceDidSet();
}

void AudioSetupManager::setMonitorVolume(float volume)
{
    if (audioSetupAssign(m_monitorVolume, volume))
        emit monitorVolumeChanged();
    monitorVolumeDidSet();
}

void AudioSetupManager::setPlaybackMutedRows(const QSet<int>& rows)
{
    if (audioSetupAssign(m_playbackMutedRows, rows))
        emit playbackMutedRowsChanged();
    playbackMutedRowsDidSet();
}

void AudioSetupManager::setPlaybackSoloRows(const QSet<int>& rows)
{
    if (audioSetupAssign(m_playbackSoloRows, rows))
        emit playbackSoloRowsChanged();
    playbackSoloRowsDidSet();
}

void AudioSetupManager::setMonitorPostDSP(bool on)
{
    if (audioSetupAssign(m_monitorPostDSP, on))
        emit monitorPostDSPChanged();
    // While a project's monitor settings are being applied, the value takes effect without
    // replacing the user's own stored preference.
    if (!m_applyingProjectMonitor)
        m_settings.setMonitorPostDSP(on);
    applyMonitorFilters();
}

void AudioSetupManager::setPlaybackMonitorDeviceUID(const std::optional<QString>& uid)
{
    if (audioSetupAssign(m_playbackMonitorDeviceUID, uid))
        emit playbackMonitorDeviceUIDChanged();
    // configureOutputRouter reads this UID to choose between the monitor layout and the buses.
    // Outside playback mode there is nothing to rebuild, as setPlaybackMode configures the router
    // when the mode begins.
    if (m_isPlaybackMode)
        configureOutputRouter();
}

// Change effects

void AudioSetupManager::tracksDidSet()
{
    // The snapshot goes first, so capture works with the new tracks before any slot hears of new
    // routing warnings.
    refreshCaptureSnapshot();
    saveTracks();
    updateRoutingWarnings();
    // A monitored track found in the new list has its gain and filters applied at once, without
    // restarting the engine: track gain 0.5 at monitor volume 0.8 gives 0.4. If the track is no
    // longer in the list, the monitor is left as it was.
    if (m_monitorSource && m_monitorSource->isTrack()) {
        const auto track = std::find_if(m_tracks.cbegin(), m_tracks.cend(), [this](const AudioTrack& t) {
            return t.id == m_monitorSource->trackID;
        });
        if (track != m_tracks.cend()) {
            setMonitorActiveGain(track->gain * m_monitorVolume);
            applyMonitorFilters();
        }
    }
}

void AudioSetupManager::pgmDeviceDidSet()
{
    refreshCaptureSnapshot();
    // With no device, the UID is stored as none while the expected-device record below is not
    // touched, so the last real choice can still be named.
    m_settings.setPgmDeviceUID(m_pgmDevice ? std::optional<QString>(m_pgmDevice->uid) : std::nullopt);
    if (m_pgmDevice)
        recordExpectedPgmDevice(m_pgmDevice->uid, m_pgmDevice->name);
}

void AudioSetupManager::ltcDeviceDidSet(bool anotherInput)
{
    // The UID says what is chosen; the expected-device record keeps the name beside it.
    // missingLTCDevice reads that name later to label the device while it is not listed.
    m_settings.setLtcDeviceUID(m_ltcDevice ? std::optional<QString>(m_ltcDevice->uid) : std::nullopt);
    if (m_ltcDevice)
        recordExpectedLTCDevice(m_ltcDevice->uid, m_ltcDevice->name);
    refreshCaptureSnapshot();
    // Only another input starts the decoder over: a reset drops the frames
    // placed and the proven rate, so a take starting within the second
    // after it finds no label at its first picture.
    if (anotherInput) {
        LTCDecoder::shared()->reset();
        resetMeterLTCSignalLevel();
    }
}

void AudioSetupManager::pgmChannelIndexDidSet()
{
    m_settings.setPgmChannelIndex(m_pgmChannelIndex);
}

void AudioSetupManager::ltcChannelIndexDidSet(bool anotherChannel)
{
    m_settings.setLtcChannelIndex(m_ltcChannelIndex);
    // The input checks learn the new channel before the decoder is reset. The other way round, a
    // buffer arriving in between would feed samples of the old channel to the freshly reset
    // decoder.
    refreshCaptureSnapshot();
    if (anotherChannel) {
        LTCDecoder::shared()->reset();
        resetMeterLTCSignalLevel();
    }
}

void AudioSetupManager::includeContinuityDevicesDidSet()
{
    m_settings.setIncludeContinuityDevices(m_includeContinuityDevices);
    refreshDevices();
}

void AudioSetupManager::outputMatrixDidSet()
{
    m_settings.saveOutputMatrix(m_outputMatrix);
}

void AudioSetupManager::outputSendsDidSet()
{
    // Sends go to the router by replacing its send matrix, not through configureOutputRouter, so a
    // gain or pan change causes no renormalising and no full configuration here.
    saveOutputSends();
    if (!m_suppressRouterConfigure)
        replaceRouterSendMatrix(m_outputSends);
}

void AudioSetupManager::ltcOutEnabledDidSet()
{
    m_playbackFeed->setLTCOut(m_ltcOutEnabled);
    m_settings.setLtcOutEnabled(m_ltcOutEnabled);
    // Switching on still starts nothing unless playback mode is on and playback is running.
    // Switching off stops the player and wipes its status text and meter level so that they do not
    // outlast it.
    if (m_ltcOutEnabled) {
        updateLTCOutput();
    } else {
        m_ltcOutputPlayer->stop();
        if (audioSetupAssign(m_ltcOutStatusMessage, QString()))
            emit ltcOutStatusMessageChanged();
        resetMeterLTCOutLevel();
    }
}

void AudioSetupManager::ltcOutDeviceUIDDidSet()
{
    m_settings.setLtcOutDeviceUID(m_ltcOutDeviceUID);
    updateLTCOutput();
}

void AudioSetupManager::monitorOutputDeviceDidSet()
{
    // A project's choice stays out of the user's stored settings. A running monitor is not moved
    // from here; the next startMonitoring works out the output again.
    if (!m_applyingProjectMonitor)
        m_settings.setMonitorOutputUID(m_monitorOutputDevice ? std::optional<QString>(m_monitorOutputDevice->uid)
                                                             : std::nullopt);
}

void AudioSetupManager::monitorVolumeDidSet()
{
    if (!m_applyingProjectMonitor)
        m_settings.setMonitorVolume(m_monitorVolume);
    // The gain sent is the track's gain times the volume, not the bare volume, so turning the
    // monitor up or down keeps the track's own setting.
    setMonitorActiveGain(effectiveMonitorGain());
}

void AudioSetupManager::playbackMutedRowsDidSet()
{
    replaceRouterPlaybackMutedRows(m_playbackMutedRows);
}

void AudioSetupManager::playbackSoloRowsDidSet()
{
    replaceRouterPlaybackSoloRows(m_playbackSoloRows);
}

void AudioSetupManager::saveTracks()
{
    m_settings.saveTracks(m_tracks);
}

void AudioSetupManager::saveOutputBuses()
{
    m_settings.saveOutputBuses(m_outputBuses);
}

void AudioSetupManager::saveOutputSends()
{
    m_settings.saveOutputSends(m_outputSends);
}

// Restore

void AudioSetupManager::restoreSavedSettings()
{
    // The values go back through the setters, so each one is also signalled, saved again and given
    // its effects. Later steps build on earlier ones: the matrix is fitted to the restored buses
    // and the sends to the restored matrix.
    m_restored = true;
    // The first device with the UID wins, should a listing hold it twice.
    const auto firstWithUID = [](const QList<AudioDevice>& devices, const QString& uid) -> std::optional<AudioDevice> {
        for (const AudioDevice& device : devices)
            if (device.uid == uid)
                return device;
        return std::nullopt;
    };

    // A stored programme device that is not connected keeps the current
    // value and so loses its key; the expected-device keys still name it.
    std::optional<AudioDevice> pgm = m_pgmDevice;
    if (const auto uid = m_settings.pgmDeviceUID())
        if (const auto found = firstWithUID(m_inputDevices, *uid))
            pgm = found;
    setPgmDevice(pgm);

    // The chosen LTC device stays chosen while it is missing: nothing else is
    // read for LTC meanwhile, and it is taken as soon as it is listed.
    std::optional<AudioDevice> ltc = m_ltcDevice;
    if (const auto uid = m_settings.ltcDeviceUID()) {
        // An unlisted UID becomes a placeholder device. An empty UID names nothing and is passed
        // over, and a current device that already has the UID is kept, which is the case when
        // reconcileDevices has just made the placeholder itself.
        if (const auto found = firstWithUID(m_inputDevices, *uid))
            ltc = found;
        else if (!uid->isEmpty() && (!ltc || ltc->uid != *uid))
            ltc = missingLTCDevice(*uid);
    }
    setLtcDevice(ltc);

    if (const auto channel = m_settings.pgmChannelIndex())
        setPgmChannelIndex(*channel);
    if (const auto channel = m_settings.ltcChannelIndex())
        setLtcChannelIndex(*channel);

    // An output that is not listed leaves the current value in place, and the setter then stores
    // that value.
    std::optional<AudioDevice> monitorOutput = m_monitorOutputDevice;
    if (const auto uid = m_settings.monitorOutputUID())
        if (const auto found = firstWithUID(m_outputDevices, *uid))
            monitorOutput = found;
    setMonitorOutputDevice(monitorOutput);

    if (const auto stored = m_settings.tracks()) {
        setTracks(AudioTrack::replacingLegacyGenericList(*stored));
        // The restored list may be longer or shorter than the default one, so the track meters are
        // rebuilt for its length. The cached levels belong to the old rows and are dropped under
        // the lock that guards them.
        resetMeterTrackLevels(static_cast<int>(m_tracks.size()));
        {
            std::lock_guard lock(m_stampLock);
            m_audioLevels.clear();
        }
        refreshCaptureSnapshot();
    }

    // The router is configured once, below, with buses, matrix and sends that fit together.
    m_suppressRouterConfigure = true;

    const auto storedBuses = m_settings.outputBuses();
    setOutputBuses(storedBuses ? AudioSettingsStore::normalisedBuses(*storedBuses) : OutputBus::defaultBuses());
    const int busCount = static_cast<int>(m_outputBuses.size());

    const auto storedMatrix = m_settings.outputMatrix();
    if (const auto fitted = storedMatrix ? AudioSettingsStore::fittedMatrix(*storedMatrix, busCount) : std::nullopt) {
        setOutputMatrix(*fitted);
        // Rows missing from an older, shorter matrix are added one per round, with as many false
        // entries as there are buses, so they feed no bus and the stored routes stay as they were.
        // Each setter call saves but does not configure, because the router is suppressed here.
        while (m_outputMatrix.size() < AudioSettingsStore::kMatrixRows) {
            QList<QList<bool>> widened = m_outputMatrix;
            widened.append(QList<bool>(busCount, false));
            setOutputMatrix(widened);
        }
    } else {
        setOutputMatrix(AudioSettingsStore::defaultMatrix(busCount));
    }

    const auto storedSends = m_settings.outputSends();
    // Fitted against the matrix as it now stands, so this has to follow the widening above.
    // Without stored sends that fit, defaults are derived from the same matrix.
    const auto fittedSends = storedSends ? AudioSettingsStore::fittedSends(
                                               *storedSends, static_cast<int>(m_outputMatrix.size()), busCount)
                                         : std::nullopt;
    setOutputSends(fittedSends ? *fittedSends : AudioSettingsStore::defaultSends(m_outputMatrix));

    // Cleared before the call so that later changes configure the router by themselves again.
    // Outside playback mode this call stops the engines and zeroes the bus levels.
    m_suppressRouterConfigure = false;
    configureOutputRouter();

    setLtcOutEnabled(m_settings.ltcOutEnabled());
    setLtcOutDeviceUID(m_settings.ltcOutDeviceUID());
    setLTCOutChannelIndex(m_settings.ltcOutChannelIndex());
}

// Enumeration

void AudioSetupManager::refreshDevices(std::function<void()> completion)
{
    // Copied now, so the listing is filtered by the setting in force when it was asked for.
    // Changing the setting meanwhile starts a refresh of its own.
    const bool includeContinuity = m_includeContinuityDevices;
    m_enumerator->enumerate(m_scheduler, [self = QPointer<AudioSetupManager>(this), includeContinuity,
                                          completion = std::move(completion)](
                                             const AudioDeviceListing& listing, AudioDeviceEnumerator::Changes changes) {
        if (!self)
            return;
        self->publishEnumeratedDevices(listing, includeContinuity, completion);
        // The listing itself may be the first to see a new default output.
        if (self && changes.defaultOutput)
            self->scheduleDefaultOutputCheck();
    });
}

void AudioSetupManager::publishEnumeratedDevices(const AudioDeviceListing& listing, bool includeContinuity,
                                                 const std::function<void()>& completion)
{
    const QList<AudioDevice> inputs =
        includeContinuity ? listing.inputDevices : audioSetupWithoutContinuity(listing.inputDevices);
    const QList<AudioDevice> outputs =
        includeContinuity ? listing.outputDevices : audioSetupWithoutContinuity(listing.outputDevices);
    // Kept as the bare ID: checkEngineConfiguration looks for it among the outputs to see who
    // follows the default, and reconcileDevices turns it into the published default device.
    m_listedDefaultOutputID = listing.defaultOutputID;
    if (audioSetupAssign(m_inputDevices, inputs))
        emit inputDevicesChanged();
    if (audioSetupAssign(m_outputDevices, outputs))
        emit outputDevicesChanged();
    // These run once both lists are in place. The two checks each compare the listing with one
    // they remembered, so they belong here, once per listing. devicesPublished goes out after the
    // reconciling, when the LTC input and the default output already match the new lists.
    checkOutputDeviceSet();
    checkEngineConfiguration();
    reconcileDevices();
    emit devicesPublished();
    if (completion)
        completion();
}

// Device changes

void AudioSetupManager::installDeviceListeners()
{
    const QPointer<AudioSetupManager> self(this);
    AudioDeviceWatcher::Handlers handlers;
    handlers.deviceListChanged = [self] {
        if (self)
            self->scheduleDeviceRefresh();
    };
    handlers.defaultOutputChanged = [self] {
        if (self)
            self->scheduleDefaultOutputCheck();
    };
    m_watcher = std::make_unique<AudioDeviceWatcher>(*m_enumerator, m_scheduler, std::move(handlers));
    m_watcher->start(m_devicePollInterval);
}

void AudioSetupManager::scheduleDeviceRefresh()
{
    // The closure holds a bare this, which works because the destructor drops the debouncer before
    // the members a refresh would use.
    m_refreshDebounce->schedule(this, [this] { refreshAfterDeviceChange(); });
}

void AudioSetupManager::scheduleDefaultOutputCheck()
{
    m_defaultOutputDebounce->schedule(this, [this] { handleSystemOutputChange(); });
}

void AudioSetupManager::refreshAfterDeviceChange()
{
    refreshDevices();
}

void AudioSetupManager::checkOutputDeviceSet()
{
    QSet<QString> current;
    for (const AudioDevice& device : m_outputDevices)
        current.insert(device.uid);
    // No outputs before and none now leaves nothing to reconnect, so even a stopped engine is not
    // looked at.
    if (!(m_lastOutputDeviceUIDs.isEmpty() && current.isEmpty())) {
        // A stopped engine is reconnected whichever devices changed, so the comparison of the two
        // sets is needed just when the engines still run.
        if (outputRouterHasStoppedEngine()) {
            log(QStringLiteral("INFO"), kAudioSetupRouterCategory,
                QStringLiteral("Output engine stopped underneath us, reconnecting outputs to their configured devices."));
            configureOutputRouter();
        } else {
            // Devices that came or went: from {A, B} to {B, C} this gives {A, C}. The router is
            // configured again if a bus names A or C. Buses without a device follow the system
            // default and are watched by checkEngineConfiguration instead.
            const QSet<QString> changed = (current - m_lastOutputDeviceUIDs) | (m_lastOutputDeviceUIDs - current);
            if (!changed.isEmpty()) {
                QSet<QString> busDevices;
                for (const OutputBus& bus : m_outputBuses)
                    if (!bus.deviceUID.isEmpty())
                        busDevices.insert(bus.deviceUID);
                QStringList touched = (busDevices & changed).values();
                if (!touched.isEmpty()) {
                    // A set has no fixed order, so the UIDs are sorted to make the log line the
                    // same for the same devices.
                    touched.sort();
                    log(QStringLiteral("INFO"), kAudioSetupRouterCategory,
                        QStringLiteral("Output device set changed (") + touched.join(QStringLiteral(", "))
                            + QStringLiteral("), reconnecting outputs to their configured devices."));
                    configureOutputRouter();
                }
            }
        }
    }
    // Remembered on every path, reconnected or not, so that the next listing is compared with this
    // one.
    m_lastOutputDeviceUIDs = current;
}

void AudioSetupManager::reconcileDevices()
{
    if (!m_ltcDevice) {
        // The LTC input chosen in the settings is never replaced because it
        // is not listed yet (a JACK client that registers after the start,
        // an interface plugged in later): it becomes the expected LTC device,
        // which is taken as soon as it appears. "Same as Default" chosen
        // takes nothing: neither the last chosen device nor the first listed.
        std::optional<QString> remembered = m_settings.ltcDeviceUID();
        const bool chosenInSettings = remembered && !remembered->isEmpty();
        const bool sameAsDefault = !chosenInSettings && m_settings.ltcDeviceSameAsDefault();
        if (chosenInSettings) {
            // The name is not known while the device is unlisted, so the UID stands in for it. The
            // comparison before it keeps a name recorded earlier for the same UID from being
            // overwritten.
            if (m_settings.expectedLTCUID() != remembered)
                recordExpectedLTCDevice(remembered, remembered);
        } else if (!sameAsDefault) {
            remembered = m_settings.expectedLTCUID();
        }
        std::optional<AudioDevice> chosen;
        // A remembered device that is not listed leaves the choice empty here; the first listed
        // input is taken just when nothing is remembered at all and "Same as Default" was not
        // chosen.
        if (remembered && !remembered->isEmpty()) {
            for (const AudioDevice& device : m_inputDevices)
                if (device.uid == *remembered && !chosen)
                    chosen = device;
            // Listings can repeat while the device is away, so the line is logged when the awaited
            // UID changes and not at each listing.
            if (!chosen && m_waitingForLTCUID != *remembered) {
                m_waitingForLTCUID = *remembered;
                log(QStringLiteral("INFO"), kAudioSetupRouterCategory,
                    QStringLiteral("LTC input ") + *remembered + QStringLiteral(" is not connected; waiting for it."));
            }
        } else if (!sameAsDefault && !m_inputDevices.isEmpty()) {
            chosen = m_inputDevices.first();
        }
        // A device chosen in the settings stays the LTC input while it is
        // missing; with nothing chosen, nothing changes (no decoder reset).
        if (!chosen && chosenInSettings)
            chosen = missingLTCDevice(*remembered);
        if (chosen)
            setLtcDevice(chosen);
    } else if (!m_inputDevices.contains(*m_ltcDevice)) {
        // The chosen device as it is listed now: back after it was missing,
        // or listed with other channels.
        for (const AudioDevice& device : std::as_const(m_inputDevices))
            if (device.uid == m_ltcDevice->uid) {
                // The UID is the same, so this updates the name and channels without resetting the
                // decoder.
                setLtcDevice(device);
                break;
            }
    }

    // Resolved against the outputs just published, so the default is none when its ID is missing
    // from them or belongs to a device without output channels.
    const std::optional<AudioDevice> systemDefault = outputDeviceWithID(m_listedDefaultOutputID, m_outputDevices);
    if (audioSetupAssign(m_systemDefaultOutputDevice, systemDefault))
        emit systemDefaultOutputDeviceChanged();

    updateRoutingWarnings();
}

std::optional<AudioDevice> AudioSetupManager::effectiveInputDevice(const AudioTrack& track)
{
    // A track without a UID of its own follows the programme device, which may itself be none.
    if (!track.deviceUID)
        return m_pgmDevice;
    for (const AudioDevice& device : m_inputDevices)
        if (device.uid == *track.deviceUID)
            return device;
    // Before the first listing is published, the enumerator's own latest
    // listing (if one finished) stands in; the main thread never asks a device.
    if (m_inputDevices.isEmpty()) {
        if (const auto listing = m_enumerator->lastListing()) {
            for (const AudioDevice& device : listing->inputDevices)
                if (device.uid == *track.deviceUID)
                    return device;
        }
    }
    // A track holds its own device's sound or silence, never another's: one
    // whose device is not connected has none until it is back.
    if (!m_warnedMissingTrackDeviceUIDs.contains(*track.deviceUID)) {
        // This method is asked again for every listing and every track change, so the UIDs already
        // warned about are remembered to keep the log from filling up.
        m_warnedMissingTrackDeviceUIDs.insert(*track.deviceUID);
        log(QStringLiteral("WARN"), kAudioSetupCaptureCategory,
            QStringLiteral("Track \"%1\" is set to a device that isn't connected (%2); it records silence until the "
                           "device is back.")
                .arg(track.name, *track.deviceUID));
    }
    return std::nullopt;
}

void AudioSetupManager::updateRoutingWarnings()
{
    QHash<QUuid, QString> warnings;
    for (const AudioTrack& track : std::as_const(m_tracks)) {
        if (!track.isEnabled)
            continue;
        const std::optional<AudioDevice> device = effectiveInputDevice(track);
        // The highest usable channel index, counted from zero. Eight channels give 7, one or none
        // gives 0, and an absent device is treated as stereo and gives 1. A track on index 2 of a
        // stereo device is then reported as "Ch 3 exceeds device capacity (2 ch available)".
        const int highest = device ? (device->inputChannels >= 2 ? device->inputChannels - 1 : 0) : 1;
        if (track.channelIndex > highest)
            warnings.insert(track.id, QStringLiteral("Ch ") + QString::number(track.channelIndex + 1)
                                          + QStringLiteral(" exceeds device capacity (") + QString::number(highest + 1)
                                          + QStringLiteral(" ch available)"));
    }
    // The whole table is rebuilt and compared, so a track that fits again or is disabled loses its
    // warning and an unchanged set stays silent.
    if (audioSetupAssign(m_routingWarnings, warnings))
        emit routingWarningsChanged();
}

void AudioSetupManager::checkPlaybackEngines(bool configurationChanged)
{
    // Reconnects when an engine has stopped or the caller saw the set-up change, in playback mode
    // only. The meter keeper can ask for this through its host, so the interval since the last
    // attempt keeps an output that will not come back from being rebuilt over and over.
    const double now = m_scheduler.clock().nowSeconds();
    const bool stopped = outputRouterHasStoppedEngine();
    if (!m_isPlaybackMode || !(stopped || configurationChanged)
        || now - m_lastPlaybackReconnectAt < kPlaybackReconnectInterval)
        return;
    // Stamped before the attempt, so a reconnect that fails counts against the interval as well.
    m_lastPlaybackReconnectAt = now;
    log(QStringLiteral("INFO"), kAudioSetupRouterCategory,
        QStringLiteral("Output engine stopped during playback (%1; %2), reconnecting outputs.")
            .arg(configurationChanged ? QStringLiteral("configuration change") : QStringLiteral("stalled engine"),
                 outputRouterEngineStatusText()));
    configureOutputRouter();
    // The engine status is logged a second later, to show how the reconnect turned out and not the
    // moment it was asked for.
    m_scheduler.schedule(std::chrono::seconds(1), [self = QPointer<AudioSetupManager>(this)] {
        if (self)
            self->logReconnectResult();
    });
}

void AudioSetupManager::logReconnectResult()
{
    log(QStringLiteral("INFO"), kAudioSetupRouterCategory,
        QStringLiteral("After reconnecting playback outputs: %1.").arg(outputRouterEngineStatusText()));
}

void AudioSetupManager::log(const QString& level, const QString& category, const QString& message) const
{
    // A log function given in the options takes over entirely. Otherwise a level that is neither
    // WARN nor ERROR is written as info.
    if (m_log) {
        m_log(level, category, message);
        return;
    }
    if (level == QLatin1String("WARN"))
        applog::warn(category, message, true);
    else if (level == QLatin1String("ERROR"))
        applog::error(category, message, true);
    else
        applog::info(category, message);
}

// Rows, matrix and sends

QString AudioSetupManager::sourceRowName(int row) const
{
    // The first name that applies wins: row 4 is fixed, then a non-empty playback source name,
    // then "LTC" for row 3, then the track's name unless it is blank. Row 1 with a blank track
    // name becomes "Track 2". A playback name for row 3 therefore replaces "LTC".
    if (row == 4)
        return QStringLiteral("Caller");
    if (row >= 0 && row < m_playbackSourceNames.size() && !m_playbackSourceNames.at(row).isEmpty())
        return m_playbackSourceNames.at(row);
    if (row == 3)
        return QStringLiteral("LTC");
    if (row >= 0 && row < m_tracks.size() && !m_tracks.at(row).name.trimmed().isEmpty())
        return m_tracks.at(row).name;
    return QStringLiteral("Track ") + QString::number(row + 1);
}

QStringList AudioSetupManager::busNames(int row) const
{
    QStringList names;
    if (row < 0 || row >= m_outputMatrix.size())
        return names;
    const QList<bool>& routes = m_outputMatrix.at(row);
    // The row's length is checked for each bus because the lists can differ for a moment:
    // addOutputBus publishes the new bus, with its signal, before it widens the matrix.
    for (int bus = 0; bus < m_outputBuses.size(); ++bus)
        if (bus < routes.size() && routes.at(bus))
            names.append(m_outputBuses.at(bus).name);
    return names;
}

BusSend AudioSetupManager::send(int row, int bus) const
{
    // A cell outside the sends reads as neutral, so callers need no check of their own while buses
    // and sends are briefly of different sizes.
    if (row < 0 || row >= m_outputSends.size() || bus < 0 || bus >= m_outputSends.at(row).size())
        return BusSend::neutral();
    return m_outputSends.at(row).at(bus);
}

void AudioSetupManager::setSend(int row, int bus, float gain, float pan)
{
    // A cell outside the sends is ignored instead of growing them. The change is made on a copy
    // and goes through setOutputSends, which signals, saves and informs the router; gain and pan
    // are stored as given.
    if (row < 0 || row >= m_outputSends.size() || bus < 0 || bus >= m_outputSends.at(row).size())
        return;
    QList<QList<BusSend>> sends = m_outputSends;
    sends[row][bus] = BusSend{gain, pan};
    setOutputSends(sends);
}

// Monitor and LTC output

std::optional<AudioDevice> AudioSetupManager::effectiveMonitorOutputDevice() const
{
    // The user's choice comes first, then the system default, then the first listed output. None
    // is returned just when no output is known at all.
    if (m_monitorOutputDevice)
        return m_monitorOutputDevice;
    if (m_systemDefaultOutputDevice)
        return m_systemDefaultOutputDevice;
    if (!m_outputDevices.isEmpty())
        return m_outputDevices.first();
    return std::nullopt;
}

QString AudioSetupManager::monitorOutputLabel() const
{
    // Labels the "System Default" choice with the device behind it; an output the user has chosen
    // does not appear here.
    if (m_systemDefaultOutputDevice)
        return QStringLiteral("System Default (") + m_systemDefaultOutputDevice->name + QLatin1Char(')');
    return QStringLiteral("System Default");
}

float AudioSetupManager::effectiveMonitorGain() const
{
    // An LTC source, or a track that is no longer in the list, counts with gain 1, which leaves
    // the monitor volume alone to decide.
    float gain = 1.0f;
    if (m_monitorSource && m_monitorSource->isTrack())
        for (const AudioTrack& track : m_tracks)
            if (track.id == m_monitorSource->trackID) {
                gain = track.gain;
                break;
            }
    return gain * m_monitorVolume;
}

void AudioSetupManager::applyMonitorFilters()
{
    // Filters are filled in just for a monitored track with post-DSP on. The empty optional is
    // sent on too, so the monitor hears when filtering should end.
    std::optional<AudioDSPFilters> filters;
    if (m_monitorPostDSP && m_monitorSource && m_monitorSource->isTrack())
        for (const AudioTrack& track : m_tracks)
            if (track.id == m_monitorSource->trackID) {
                filters = track.filters;
                break;
            }
    setMonitorFilters(filters);
}

void AudioSetupManager::updateLTCOutput()
{
    // A start that opens says how it went through the player's handlers.
    QString status;
    // All three conditions are needed for a start, and losing any one of them leads to a stop.
    // Callers can therefore run this after any change without checking the state first.
    if (m_isPlaybackMode && m_ltcOutEnabled && m_playbackIsRunning) {
        if (!m_ltcOutputPlayer->start(m_ltcOutDeviceUID, m_ltcOutChannelIndex))
            status = m_ltcOutputPlayer->lastError().value_or(QStringLiteral("LTC output start failed"));
    } else {
        m_ltcOutputPlayer->stop();
    }
    // The player settles the outcome: no longer starting means it plays, is stopped or failed at
    // once, with the reason in status. Otherwise an open is still waiting for the sound server,
    // which the rest handles.
    if (!m_ltcOutputPlayer->isStarting()) {
        // Playing, stopped, or said why not.
        ltcStartEnded(status);
        return;
    }
    // Once the unanswered start has been announced, the text stays while that start is pending.
    // Without this, another update during the wait would blank the message.
    if (m_ltcUnansweredSaid || status == LTCOutputPlayer::serverNotAnsweringText()) {
        ltcStartUnanswered();
        return;
    }
    // One bound runs per pending start, so repeated updates do not push it back. The player is
    // asked again when the time is up, as the open may have finished in the meantime.
    if (!m_ltcStartBound.isPending())
        m_ltcStartBound = m_scheduler.schedule(SoundServerCalls::kLimit, [self = QPointer<AudioSetupManager>(this)] {
            if (self && self->m_ltcOutputPlayer->isStarting())
                self->ltcStartUnanswered();
        });
    setLTCOutStatus(status);
}

void AudioSetupManager::ltcStartEnded(const QString& status)
{
    // The bound and the flag are cleared together, so a later start gets its full waiting time and
    // is not taken for one already announced.
    m_ltcStartBound.cancel();
    m_ltcUnansweredSaid = false;
    setLTCOutStatus(status);
}

void AudioSetupManager::ltcStartUnanswered()
{
    m_ltcStartBound.cancel();
    m_ltcUnansweredSaid = true;
    setLTCOutStatus(LTCOutputPlayer::serverNotAnsweringText());
}

// Capture snapshot and expected devices

AudioSetupManager::CaptureSnapshot AudioSetupManager::captureSnapshot() const
{
    // Tracks and programme UID are copied under one lock, so a caller gets a pair that belongs
    // together even while the main thread is replacing both.
    std::lock_guard lock(m_stampLock);
    return {m_audioTracks, m_audioPgmUID};
}

void AudioSetupManager::refreshCaptureSnapshot()
{
    {
        // The braces end the lock before syncCaptureChecks, so it is not held while the keeper and
        // the input checks are called. No programme device is passed on as an empty UID.
        std::lock_guard lock(m_stampLock);
        m_audioTracks = m_tracks;
        m_audioPgmUID = m_pgmDevice ? m_pgmDevice->uid : QString();
    }
    syncCaptureChecks();
}

void AudioSetupManager::recordExpectedPgmDevice(const std::optional<QString>& uid, const std::optional<QString>& name)
{
    m_settings.recordExpectedPgmDevice(uid, name);
}

void AudioSetupManager::recordExpectedLTCDevice(const std::optional<QString>& uid, const std::optional<QString>& name)
{
    m_settings.recordExpectedLTCDevice(uid, name);
}

std::optional<QString> AudioSetupManager::expectedPgmName() const
{
    return m_settings.expectedPgmName();
}

std::optional<QString> AudioSetupManager::expectedLTCUID() const
{
    return m_settings.expectedLTCUID();
}

bool AudioSetupManager::ltcDeviceSameAsDefault() const
{
    return m_settings.ltcDeviceSameAsDefault();
}

std::optional<QString> AudioSetupManager::expectedLTCName() const
{
    return m_settings.expectedLTCName();
}

AudioDevice AudioSetupManager::missingLTCDevice(const QString& uid) const
{
    AudioDevice device;
    device.uid = uid;
    // The recorded name is used just when the record is for this very UID; a name left from
    // another device would label the placeholder wrongly. Without one, the UID serves as the name,
    // and the remaining fields keep their defaults.
    const std::optional<QString> name = m_settings.expectedLTCUID() == uid ? m_settings.expectedLTCName() : std::nullopt;
    device.name = name && !name->isEmpty() ? *name : uid;
    return device;
}

std::optional<QString> AudioSetupManager::ltcInputProblem(const std::set<QString>& goneUIDs) const
{
    const bool listed = m_ltcDevice && std::any_of(m_inputDevices.cbegin(), m_inputDevices.cend(), [this](const AudioDevice& d) {
                            return d.uid == m_ltcDevice->uid;
                        });
    // A device is missing when the listing lacks it or when the caller reports it gone, which
    // covers a loss that the listing does not show yet.
    if (m_ltcDevice && (!listed || goneUIDs.count(m_ltcDevice->uid)))
        return QStringLiteral("Missing: ") + m_ltcDevice->name;
    // With no LTC device chosen, LTC is read from the programme device, so that one's channels are
    // checked. A count of zero, as a device with unknown channels may have, gives no complaint;
    // index 2 on a two-channel device is reported as having no channel 3.
    const std::optional<AudioDevice>& device = m_ltcDevice ? m_ltcDevice : m_pgmDevice;
    if (device && device->inputChannels > 0 && m_ltcChannelIndex >= device->inputChannels)
        return QStringLiteral("%1 has no channel %2").arg(device->name).arg(m_ltcChannelIndex + 1);
    return std::nullopt;
}

std::optional<AudioDevice> AudioSetupManager::outputDeviceWithID(std::optional<quint32> id,
                                                                 const QList<AudioDevice>& devices)
{
    // An ID of 0 counts as no device. A match must also have at least one output channel, so an
    // input-only device cannot become the default output.
    if (!id || *id == 0)
        return std::nullopt;
    for (const AudioDevice& device : devices)
        if (device.id == *id && device.outputChannels >= 1)
            return device;
    return std::nullopt;
}

QList<AudioTrack> AudioSetupManager::assignFirstTrackInput(QList<AudioTrack> tracks, const QString& deviceUID,
                                                           int channelIndex)
{
    // Without a track or a device the list comes back unchanged. Otherwise just the first track is
    // altered, and a negative channel becomes 0.
    if (tracks.isEmpty() || deviceUID.isEmpty())
        return tracks;
    tracks.first().deviceUID = deviceUID;
    tracks.first().channelIndex = std::max(channelIndex, 0);
    return tracks;
}

// Monitor, meters and input checks

void AudioSetupManager::buildMonitorAndMeters(UserDefaults& defaults, std::chrono::nanoseconds meterTickInterval)
{
    // Kept as a pointer for the silent-input alert, so the defaults passed in must live as long as
    // the manager.
    m_alertDefaults = &defaults;
    m_meters = std::make_unique<AudioMeters>();
    m_monitor = AudioMonitor::makeShared(m_audioSystem);
    m_inputChecks = std::make_unique<AudioInputChecks>();

    // The keeper asks the manager through these functions. They hold a bare this and read
    // main-thread fields without a lock, so they may be called on that thread alone and while the
    // manager exists.
    AudioMeterKeeper::Host host;
    host.busCount = [this] { return static_cast<int>(m_outputBuses.size()); };
    host.testToneBusIndex = [this]() -> std::optional<int> {
        if (m_activeTestToneBusID)
            for (int i = 0; i < m_outputBuses.size(); ++i)
                if (m_outputBuses.at(i).id == *m_activeTestToneBusID)
                    return i;
        return std::nullopt;
    };
    host.inputDeviceName = [this](const QString& uid) -> std::optional<QString> {
        for (const AudioDevice& device : std::as_const(m_inputDevices))
            if (device.uid == uid)
                return device.name;
        return std::nullopt;
    };
    host.ltcDeviceName = [this]() -> std::optional<QString> {
        return m_ltcDevice ? std::optional<QString>(m_ltcDevice->name) : std::nullopt;
    };
    // False means that no changed set-up was seen, so a reconnect from here depends on an engine
    // having stopped.
    host.checkPlaybackEngines = [this] { checkPlaybackEngines(false); };
    m_meterKeeper = std::make_shared<AudioMeterKeeper>(*m_meters, std::move(host), m_scheduler.clock());
    m_meterKeeper->setMonitor(m_monitor);
    syncCaptureChecks();

    // The display tick runs for the life of the manager, live and in playback.
    m_meterTimer = std::make_unique<Timer>(m_scheduler);
    // An interval of zero or less schedules nothing, and the meters then move just when meterTick
    // is called directly.
    if (meterTickInterval > std::chrono::nanoseconds::zero())
        m_meterTimer->scheduleRepeating(meterTickInterval, [this] { meterTick(); });
}

void AudioSetupManager::syncCaptureChecks()
{
    // The keeper is made after the input checks, so finding it means that both are there.
    if (!m_meterKeeper)
        return;
    m_meterKeeper->setTracks(m_tracks);
    m_meterKeeper->setProgrammeUID(m_pgmDevice ? m_pgmDevice->uid : QString());
    // LTC falls back to the programme device when none is chosen, the same rule as in
    // startMonitoring and ltcInputProblem. With neither, the input checks get an empty UID.
    const std::optional<AudioDevice>& ltc = m_ltcDevice ? m_ltcDevice : m_pgmDevice;
    m_inputChecks->setLTCInput(ltc ? ltc->uid : QString(), m_ltcChannelIndex);
}

// The monitor

void AudioSetupManager::startMonitoring(const MonitorSource& source)
{
    std::optional<AudioDevice> input;
    float sourceGain = 1.0f;
    if (source.isTrack()) {
        const auto track = std::find_if(m_tracks.cbegin(), m_tracks.cend(),
                                        [&source](const AudioTrack& t) { return t.id == source.trackID; });
        // A track that no longer exists ends the call before anything has been changed.
        if (track == m_tracks.cend())
            return;
        // Copied because setting the channel below emits a signal; a slot that replaced the tracks
        // would leave the iterator pointing into the old list.
        const AudioTrack chosen = *track;
        input = effectiveInputDevice(chosen);
        setMonitorChannelIndex(chosen.channelIndex);
        sourceGain = chosen.gain;
    } else {
        input = m_ltcDevice ? m_ltcDevice : m_pgmDevice;
        setMonitorChannelIndex(m_ltcChannelIndex);
    }
    // With no output known at all, the engine is given an empty UID.
    const std::optional<AudioDevice> output = effectiveMonitorOutputDevice();
    const QString outputUID = output ? output->uid : QString();
    // Without an input the previous choice stays as it was.
    if (!input)
        return;
    // The source is published before the filters are applied, since applyMonitorFilters looks up
    // the track through it. The engine start is queued last and receives the gain already
    // multiplied, such as 0.5 times 0.8 for 0.4.
    setMonitorSource(source);
    applyMonitorFilters();
    configureMonitorEngine(input->uid, m_monitorChannelIndex, outputUID, source, sourceGain * m_monitorVolume);
}

void AudioSetupManager::configureMonitorEngine(const QString& deviceUID, int channel, const QString& outputUID,
                                               const MonitorSource& source, float gain)
{
    // Opening the output may take long, so it happens on the engine queue with everything copied
    // in. Later gain, filter and release calls use the same queue and line up behind it. The
    // manager pointer is carried through and tested in the posted call on the main thread.
    m_monitor->engineQueue().async([monitor = m_monitor, scheduler = &m_scheduler,
                                    self = QPointer<AudioSetupManager>(this), deviceUID, channel, outputUID, source,
                                    gain] {
        const Expected<void> started = monitor->configure(deviceUID, channel, gain, outputUID);
        if (started)
            return;
        // The published choice belongs to the main thread.
        scheduler->post([self, source, description = started.error().message] {
            if (self)
                self->reportMonitorStartFailure(source, description);
        });
    });
}

void AudioSetupManager::releaseMonitorEngine()
{
    // Queued like the start, so a release asked for while the engine is still opening comes after
    // it and is not overtaken by it.
    m_monitor->engineQueue().async([monitor = m_monitor] { monitor->release(); });
}

void AudioSetupManager::reportMonitorStartFailure(const MonitorSource& source, const QString& description)
{
    // A newer choice made while the engine was starting is left alone.
    if (m_monitorSource == source)
        setMonitorSource(std::nullopt);
    log(QStringLiteral("ERROR"), QStringLiteral("audio"), QStringLiteral("Monitor start failed: ") + description);
}

void AudioSetupManager::stopMonitoring()
{
    // This test needs the source that the last line clears, so it has to come first.
    if (m_monitorSource && !m_monitorSource->isTrack())
        m_meters->setLtcSignalLevel(0);
    releaseMonitorEngine();
    setMonitorSource(std::nullopt);
}

void AudioSetupManager::toggleMonitoring(const MonitorSource& source)
{
    // Choosing the source already heard turns it off. Another source goes straight to
    // startMonitoring, with no release in between.
    if (m_monitorSource == source)
        stopMonitoring();
    else
        startMonitoring(source);
}

void AudioSetupManager::handleSystemOutputChange()
{
    // Taken before the assignment below replaces the old default, because the comparison further
    // down needs both UIDs.
    const std::optional<QString> before =
        m_systemDefaultOutputDevice ? std::optional<QString>(m_systemDefaultOutputDevice->uid) : std::nullopt;
    // The default output as the listing queue last read it: the main thread
    // never asks the sound system itself.
    std::optional<quint32> defaultID;
    if (const auto listing = m_enumerator->lastListing())
        defaultID = listing->defaultOutputID;
    const std::optional<AudioDevice> now = outputDeviceWithID(defaultID, m_outputDevices);
    if (audioSetupAssign(m_systemDefaultOutputDevice, now))
        emit systemDefaultOutputDeviceChanged();
    // The published default is updated in any case, but a monitor with an output of its own does
    // not follow it.
    if (m_monitorOutputDevice)
        return;
    const std::optional<QString> after = now ? std::optional<QString>(now->uid) : std::nullopt;
    if (after == before || !m_monitorSource)
        return;
    // The monitor is not rebuilt during a take.
    if (isRecordingNow()) {
        // Remembered here and carried out by applyDeferredSystemDefaultChange.
        m_deferredSystemDefaultChange = true;
        return;
    }
    log(QStringLiteral("INFO"), QStringLiteral("audio"),
        QStringLiteral("System output changed, moving monitor output to %1.")
            .arg(now ? now->name : QStringLiteral("the first output")));
    // Starting the same source again works out the output afresh and so lands on the new default.
    startMonitoring(*m_monitorSource);
}

void AudioSetupManager::applyDeferredSystemDefaultChange()
{
    if (!m_deferredSystemDefaultChange)
        return;
    // Cleared before the restart, so one change leads to one restart. The conditions are tested
    // again because an output may have been chosen, or the monitoring stopped, since the change
    // was put off.
    m_deferredSystemDefaultChange = false;
    if (!m_monitorOutputDevice && m_monitorSource)
        startMonitoring(*m_monitorSource);
}

void AudioSetupManager::applyProjectMonitorSettings(const std::optional<ProjectMonitorSettings>& settings)
{
    // While this is set, the setters below do not store the project's values as the user's own.
    // Nothing in between returns early; a return added here would leave later monitor changes
    // unsaved.
    setApplyingProjectMonitor(true);

    // A project that names an output decides it, even with an empty UID, which means System
    // Default and not the user's stored output. Just a project without an output falls back to the
    // stored one.
    const bool fromProject = settings && settings->outputUID;
    const std::optional<QString> wanted = fromProject ? settings->outputUID : m_settings.monitorOutputUID();
    std::optional<AudioDevice> output;
    if (wanted && !wanted->isEmpty()) {
        for (const AudioDevice& device : std::as_const(m_outputDevices))
            if (device.uid == *wanted && !output)
                output = device;
        if (!output && fromProject)
            log(QStringLiteral("INFO"), QStringLiteral("audio"),
                QStringLiteral("monitor device %1 not found, using System Default").arg(*wanted));
    }
    setMonitorOutputDevice(output);

    // There is no stored user preference to fall back on for this value, so a project without a
    // channel gets the first one.
    setMonitorOutputChannelIndex(settings && settings->outputChannel ? *settings->outputChannel : 0);

    float volume = m_settings.monitorVolume();
    // The finite test comes before the clamp because std::clamp lets a NaN through unchanged. A
    // project volume of 3.5 becomes 2.0, and a NaN leaves the user's stored volume in place.
    if (settings && settings->volume && std::isfinite(*settings->volume))
        volume = static_cast<float>(std::clamp(*settings->volume, 0.0, 2.0));
    setMonitorVolume(volume);

    setMonitorPostDSP(settings && settings->postDSP ? *settings->postDSP : m_settings.monitorPostDSP());

    // A running monitor moves to the project's output and volume.
    if (m_monitorSource)
        startMonitoring(*m_monitorSource);

    setApplyingProjectMonitor(false);
}

void AudioSetupManager::setMonitorActiveGain(float gain)
{
    // Behind whatever start or stop the main thread asked for before.
    m_monitor->engineQueue().async([monitor = m_monitor, gain] { monitor->setActiveGain(gain); });
}

void AudioSetupManager::setMonitorFilters(const std::optional<AudioDSPFilters>& filters)
{
    m_monitor->engineQueue().async([monitor = m_monitor, filters] { monitor->setMonitorFilters(filters); });
}

// Meters

void AudioSetupManager::handleAllChannelBuffers(const std::vector<std::vector<float>>& channels, double sampleRate,
                                                const QString& deviceUID,
                                                std::optional<std::chrono::nanoseconds> firstSampleAt)
{
    // The route of one captured buffer: track meters, then LTC, then the monitor. It reads none of
    // the published fields, since the keeper, the input checks and the monitor hold what they
    // need, so it can run on a capture thread. A step added here must keep to that.
    handleCapturedBuffers(channels, deviceUID);
    processLTCBuffers(deviceUID, channels, sampleRate, firstSampleAt);
    m_monitor->feed(channels, deviceUID, sampleRate);
}

void AudioSetupManager::handleCapturedBuffers(std::span<const std::vector<float>> channels, const QString& deviceUID)
{
    m_meterKeeper->handleCapturedBuffers(channels, deviceUID);
}

void AudioSetupManager::meterLTCBuffer(std::span<const float> samples)
{
    m_meterKeeper->meterLTCBuffer(samples);
}

void AudioSetupManager::meterTick()
{
    m_meterKeeper->meterTick();
    // A misrouted-channel answer the capture thread left since the last tick.
    if (const auto answer = m_inputChecks->takeMisroutedAnswer())
        publishMisroutedLTC(answer->channel, answer->selectedChannel);
}

void AudioSetupManager::receiveBusLevels(const QList<float>& levels)
{
    m_meterKeeper->receiveBusLevels(levels);
}

void AudioSetupManager::setBusTargetLevels(const QList<float>& levels)
{
    m_meterKeeper->setBusTargetLevels(levels);
}

void AudioSetupManager::setTestToneBusLevel(float level)
{
    m_meterKeeper->setTestToneBusLevel(level);
}

void AudioSetupManager::clearBusLevel(int busIndex)
{
    m_meterKeeper->clearBusLevel(busIndex);
}

void AudioSetupManager::resetMeterLTCSignalLevel()
{
    m_meters->setLtcSignalLevel(0);
}

void AudioSetupManager::resetMeterLTCOutLevel()
{
    m_meters->setLtcOutLevel(0);
}

void AudioSetupManager::resetMeterTrackLevels(int trackCount)
{
    m_meterKeeper->resetTrackMeters(trackCount);
}

// The silent-input alert

std::optional<double> AudioSetupManager::secondsSinceAudibleSignal(double now) const
{
    return m_meterKeeper->secondsSinceAudibleSignal(now);
}

bool AudioSetupManager::silentAlertEnabled() const
{
    return AudioMeterMath::silentAlertEnabled(*m_alertDefaults);
}

double AudioSetupManager::silentAlertSeconds() const
{
    return AudioMeterMath::silentAlertSeconds(*m_alertDefaults);
}

QString AudioSetupManager::silentAlertText(double seconds)
{
    return AudioMeterMath::silentAlertText(seconds);
}

bool AudioSetupManager::silentAlertHolds(double now) const
{
    // now must come from the clock behind monotonicNow, because the keeper measures signal times
    // on that same clock. Passing it in lets a caller judge several questions at one instant.
    return AudioMeterMath::silentAlertHolds(silentAlertEnabled(), secondsSinceAudibleSignal(now), silentAlertSeconds());
}

double AudioSetupManager::monotonicNow() const
{
    return m_scheduler.clock().nowSeconds();
}

std::optional<double> AudioSetupManager::liveSince() const
{
    return m_meterKeeper->liveSince();
}

void AudioSetupManager::setLiveSince(std::optional<double> since)
{
    m_meterKeeper->setLiveSince(since);
}

double AudioSetupManager::silenceLastSeconds() const
{
    return m_meterKeeper->silenceLastSeconds();
}

void AudioSetupManager::setSilenceLastSeconds(double seconds)
{
    m_meterKeeper->setSilenceLastSeconds(seconds);
}

bool AudioSetupManager::silenceAlertRaised() const
{
    return m_meterKeeper->silenceAlertRaised();
}

void AudioSetupManager::setSilenceAlertRaised(bool raised)
{
    m_meterKeeper->setSilenceAlertRaised(raised);
}

// Input checks

void AudioSetupManager::processLTCBuffers(const QString& deviceUID, std::span<const std::vector<float>> channels,
                                          double sampleRate, std::optional<std::chrono::nanoseconds> firstSampleAt)
{
    // The answer is used as an index right below without another check, so it must be less than
    // the number of channels passed in. No answer means there is no LTC to take from this buffer.
    const std::optional<int> channel = m_inputChecks->ltcChannelFor(deviceUID, channels.size());
    if (!channel)
        return;
    const std::span<const float> samples(channels[std::size_t(*channel)]);
    m_meterKeeper->meterLTCBuffer(samples);
    LTCDecoder::shared()->process(samples, sampleRate, firstSampleAt);
    // The selected channel alone is metered and decoded, while this check gets all channels to
    // find LTC on another one. Its answer is left for meterTick to pick up and publish on the main
    // thread.
    m_inputChecks->checkMisroutedLTC(channels, *channel, sampleRate, m_scheduler.clock().nowSeconds());
}

void AudioSetupManager::publishMisroutedLTC(std::optional<int> answer, int selectedChannel)
{
    // The old answer is copied before it is replaced, because the warning depends on the change
    // from one to the other.
    const std::optional<int> previous = m_misroutedLTCChannel;
    setMisroutedLTCChannel(answer);
    if (const auto warning = LTCChannelDetector::warningFor(previous, answer, selectedChannel))
        log(QStringLiteral("WARN"), kAudioSetupCaptureCategory, *warning);
}

CaptureDeviceRef AudioSetupManager::captureDeviceForInput(const std::optional<AudioDevice>& device)
{
    // A lookup function, where one is set, replaces the platform's capture device; otherwise the
    // UID is passed for both arguments.
    const auto lookup = [this](const QString& uid) -> CaptureDeviceRef {
        return m_captureDeviceLookup ? m_captureDeviceLookup(uid) : CaptureDevice::audioInput(uid, uid);
    };
    if (!device)
        return lookup(defaultCaptureUID());
    // A device that is no longer listed has no capture device either.
    const bool listed = std::any_of(m_inputDevices.cbegin(), m_inputDevices.cend(),
                                    [&device](const AudioDevice& d) { return d.uid == device->uid; });
    // An unlisted device gives null without a lookup. Whether the failure is logged depends on the
    // answer of noteUncapturable.
    CaptureDeviceRef found = listed ? lookup(device->uid) : nullptr;
    if (!found && m_inputChecks->noteUncapturable(device->uid))
        log(QStringLiteral("WARN"), kAudioSetupCaptureCategory, AudioInputChecks::uncapturableText(*device));
    return found;
}

QSet<QString> AudioSetupManager::auxCaptureDeviceUIDs(const QList<AudioTrack>& tracks) const
{
    return AudioInputChecks::auxCaptureDeviceUIDs(tracks, m_ltcDevice);
}

QSet<QString> AudioSetupManager::warnedUncapturableUIDs() const
{
    return m_inputChecks->warnedUncapturableUIDs();
}

void AudioSetupManager::setTrackDevice(int index, const std::optional<QString>& deviceUID)
{
    if (index < 0 || index >= m_tracks.size())
        return;
    QList<AudioTrack> tracks = m_tracks;
    // No UID puts the track back on the programme device, as effectiveInputDevice reads it.
    tracks[index].deviceUID = deviceUID;
    setTracks(tracks);
}

void AudioSetupManager::setTrackChannel(int index, int channel)
{
    if (index < 0 || index >= m_tracks.size())
        return;
    QList<AudioTrack> tracks = m_tracks;
    // A negative channel becomes 0. There is no upper limit here; a channel beyond the device
    // shows up in updateRoutingWarnings instead.
    tracks[index].channelIndex = std::max(channel, 0);
    setTracks(tracks);
}

// Output buses, matrix, test tone and playback

namespace {

const QString& audioSetupToneFailedText()
{
    static const QString text = QStringLiteral("Tone start failed");
    return text;
}

}  // namespace

void AudioSetupManager::makeOutputSide(std::function<std::vector<float>(const QString&)> testToneSpeech)
{
    const QPointer<AudioSetupManager> self(this);
    Scheduler* const scheduler = &m_scheduler;

    // The meters and their keeper are built before this, with the monitor.
    AudioOutputRouter::Options routerOptions;
    routerOptions.audioSystem = m_audioSystem;
    routerOptions.mainScheduler = &m_scheduler;
    m_outputRouter = std::make_shared<AudioOutputRouter>(routerOptions);

    m_testTonePlayer = std::make_unique<TestToneOutputPlayer>(m_audioSystem, std::move(testToneSpeech));
    // The tone's feeder queue reports its level; the meters live on the main thread.
    m_testTonePlayer->setOnLevel([self, scheduler](float level) {
        scheduler->post([self, level] {
            if (self)
                self->m_meterKeeper->setTestToneBusLevel(level);
        });
    });
    // The tone's output opens without the main thread waiting: its outcome
    // says whether the tone sounds, and a server that has not answered by
    // the bound is said meanwhile (the player is ours, so is the main thread).
    m_testTonePlayer->setOnUnanswered([this](const QUuid& busID) {
        setActiveTestToneBusID(std::nullopt);
        setTestToneStatusMessage(TestToneOutputPlayer::serverNotAnsweringText());
        clearBusLevel(busID);
    });
    m_testTonePlayer->setOnStarted([this](const QUuid& busID, const std::optional<QString>& error) {
        // Either outcome overwrites what an earlier unanswered notice left: an error replaces its
        // text, and a success blanks it and marks the bus active.
        if (error) {
            setActiveTestToneBusID(std::nullopt);
            setTestToneStatusMessage(*error);
            clearBusLevel(busID);
            return;
        }
        setActiveTestToneBusID(busID);
        setTestToneStatusMessage(QString());
    });

    PlaybackOutputFeed::Handlers handlers;
    handlers.ltcOutputNeeded = [self, scheduler] {
        scheduler->post([self] {
            if (!self)
                return;
            // Acknowledged before the update and not after it, so a request raised while the
            // update runs is not acknowledged along with this one.
            self->m_playbackFeed->ltcOutputRequestHandled();
            self->updateLTCOutput();
        });
    };
    handlers.ltcOutLevel = [self, scheduler](float level) {
        scheduler->post([self, level] {
            if (self)
                self->m_meterKeeper->publishLTCOutLevel(level);
        });
    };
    m_playbackFeed = std::make_shared<PlaybackOutputFeed>(m_outputRouter, m_ltcOutputPlayer, m_scheduler.clock(),
                                                          std::move(handlers));
}

bool AudioSetupManager::playbackModeFlag() const
{
    return m_playbackFeed->playbackMode();
}

bool AudioSetupManager::ltcOutFlag() const
{
    return m_playbackFeed->ltcOut();
}

QList<float> AudioSetupManager::outputBusTargetLevels() const
{
    return m_meterKeeper->outputBusTargetLevels();
}

std::optional<int> AudioSetupManager::outputBusIndex(const QUuid& busID) const
{
    // The position found here is also the bus's index in the meters and its column in the matrix.
    for (qsizetype i = 0; i < m_outputBuses.size(); ++i)
        if (m_outputBuses[i].id == busID)
            return static_cast<int>(i);
    return std::nullopt;
}

int AudioSetupManager::outputChannelCount(const QString& uid) const
{
    // A listed device counts as having at least one channel. One that is not listed is taken as
    // stereo, so a bus on a missing device can still have its channels edited.
    for (const AudioDevice& device : m_outputDevices)
        if (device.uid == uid)
            return std::max(device.outputChannels, 1);
    return 2;
}

void AudioSetupManager::addOutputBus()
{
    // One router configuration at the end: the router's own normalising in
    // between would fit the matrix to a bus list it is still catching up with.
    const bool suppressed = std::exchange(m_suppressRouterConfigure, true);
    QList<OutputBus> buses = m_outputBuses;
    buses.append(OutputMatrixEditor::newBus(static_cast<int>(buses.size())));
    setOutputBuses(buses);
    // Each row gains one unrouted column: [true, false] becomes [true, false, false]. The new bus
    // therefore stays silent until it is routed. An empty matrix has no rows to widen and is left
    // for the normalising.
    if (!m_outputMatrix.isEmpty()) {
        QList<QList<bool>> matrix = m_outputMatrix;
        for (QList<bool>& row : matrix)
            row.append(false);
        setOutputMatrix(matrix);
    }
    normaliseOutputSends();
    m_suppressRouterConfigure = suppressed;
    if (!suppressed)
        configureOutputRouter();
}

void AudioSetupManager::removeOutputBus(int bus)
{
    if (bus < 0 || bus >= m_outputBuses.size())
        return;
    const OutputBus removed = m_outputBuses[bus];
    if (m_activeTestToneBusID == removed.id) {
        // The level is cleared while the bus is still in the list, because clearBusLevel finds the
        // meter by looking up the ID there.
        clearBusLevel(removed.id);
        m_testTonePlayer->stop();
        setActiveTestToneBusID(std::nullopt);
    }
    // As when adding: in playback mode a configuration between the steps
    // would cut the last column instead of this one.
    const bool suppressed = std::exchange(m_suppressRouterConfigure, true);
    QList<OutputBus> buses = m_outputBuses;
    buses.removeAt(bus);
    setOutputBuses(buses);
    // The column of this bus goes and the ones after it move up, as in the bus list: without bus
    // 1, [true, false, true] becomes [true, true].
    const auto matrix = OutputMatrixEditor::withoutColumn(m_outputMatrix, bus);
    if (matrix != m_outputMatrix)
        setOutputMatrix(matrix);
    const auto sends = OutputMatrixEditor::withoutColumn(m_outputSends, bus);
    if (sends != m_outputSends)
        setOutputSends(sends);
    normaliseOutputSends();
    m_suppressRouterConfigure = suppressed;
    if (!suppressed)
        configureOutputRouter();
}

void AudioSetupManager::editBus(int bus, const std::function<OutputBus(const OutputBus&)>& edit)
{
    if (bus < 0 || bus >= m_outputBuses.size())
        return;
    // The edit works on a copy, so the setter can compare old and new and signal only a real
    // change. The test tone is refreshed afterwards with the edited bus, which ends at once if the
    // tone is not on it.
    QList<OutputBus> buses = m_outputBuses;
    buses[bus] = edit(buses[bus]);
    const OutputBus edited = buses[bus];
    setOutputBuses(buses);
    refreshTestTone(edited);
}

void AudioSetupManager::setBusName(int bus, const QString& name)
{
    editBus(bus, [&](OutputBus b) {
        b.name = name;
        return b;
    });
}

void AudioSetupManager::setBusDevice(int bus, const QString& uid)
{
    // The channel count is that of the new device, not of the bus's present one, so the channels
    // are judged against where the bus is going.
    editBus(bus, [&](const OutputBus& b) { return OutputMatrixEditor::withDevice(b, uid, outputChannelCount(uid)); });
}

void AudioSetupManager::setBusLeftChannel(int bus, int channel)
{
    editBus(bus, [&](const OutputBus& b) {
        return OutputMatrixEditor::withLeftChannel(b, channel, outputChannelCount(b.deviceUID));
    });
}

void AudioSetupManager::setBusRightChannel(int bus, std::optional<int> channel)
{
    editBus(bus, [&](const OutputBus& b) {
        return OutputMatrixEditor::withRightChannel(b, channel, outputChannelCount(b.deviceUID));
    });
}

void AudioSetupManager::setBusVolume(int bus, float volume)
{
    editBus(bus, [&](OutputBus b) {
        // Stored as given, with no limit applied here.
        b.volume = volume;
        return b;
    });
}

void AudioSetupManager::setBusDelay(int bus, double milliseconds)
{
    editBus(bus, [&](OutputBus b) {
        // The delay passes through busDelay first, so the published and saved value can differ
        // from the one asked for.
        b.delayMs = OutputMatrixEditor::busDelay(milliseconds);
        return b;
    });
}

void AudioSetupManager::normaliseOutputMatrix()
{
    // With no buses there is no width to fit to, so matrix and sends are left as they are.
    const int busCount = static_cast<int>(m_outputBuses.size());
    if (busCount == 0)
        return;
    const auto normal = OutputMatrixEditor::normalisedMatrix(m_outputMatrix, busCount);
    if (normal != m_outputMatrix)
        setOutputMatrix(normal);  // re-enters configureOutputRouter once, which finds it normal
    normaliseOutputSends();
}

void AudioSetupManager::normaliseOutputSends()
{
    // Setting them just when they differ avoids a save and a router update each time the router is
    // configured.
    const auto normal = OutputMatrixEditor::normalisedSends(m_outputSends, m_outputMatrix);
    if (normal != m_outputSends)
        setOutputSends(normal);
}

void AudioSetupManager::configureOutputRouter()
{
    // Brings the router in line with the mode and the published layout. Outside playback mode that
    // means stopped engines and bus meters at zero, so callers may run this in either mode.
    if (!m_isPlaybackMode) {
        m_outputRouter->stopAllEngines();
        zeroBusTargetLevels();
        return;
    }
    normaliseOutputMatrix();
    // The meters get their rows before the router is configured, so levels it reports find a meter
    // for each bus.
    m_meterKeeper->syncBusMeterCounts();
    if (!m_outputRouter->hasOnBusLevels()) {
        // Called on the playback feeder thread: the keeper, not the manager,
        // is what it may reach, and only while the keeper exists.
        m_outputRouter->setOnBusLevels(
            [keeper = std::weak_ptr<AudioMeterKeeper>(m_meterKeeper)](const std::vector<float>& levels) {
                if (const auto k = keeper.lock())
                    k->receiveBusLevels(QList<float>(levels.cbegin(), levels.cend()));
            });
    }
    // A chosen playback monitor device replaces the whole layout with one built for it. The
    // published buses, matrix and sends are not altered, so clearing the device brings them back.
    if (m_playbackMonitorDeviceUID && !m_playbackMonitorDeviceUID->isEmpty()) {
        const auto layout =
            OutputMatrixEditor::monitorLayout(*m_playbackMonitorDeviceUID, static_cast<int>(m_tracks.size()));
        m_outputRouter->configure(layout.buses, layout.routes, layout.sends);
        return;
    }
    normaliseOutputSends();
    m_outputRouter->configure(m_outputBuses, m_outputMatrix, m_outputSends);
}

bool AudioSetupManager::outputRouterHasStoppedEngine() const
{
    return m_outputRouter->hasStoppedEngine();
}

QString AudioSetupManager::outputRouterEngineStatusText() const
{
    return m_outputRouter->engineStatusText();
}

void AudioSetupManager::replaceRouterSendMatrix(const QList<QList<BusSend>>& sends)
{
    // The monitor device's layout has sends of its own.
    if (m_playbackMonitorDeviceUID && !m_playbackMonitorDeviceUID->isEmpty() && m_isPlaybackMode)
        return;
    // Sends held back above are not lost: m_outputSends has them, and configureOutputRouter passes
    // them on with the next bus layout.
    m_outputRouter->setSendMatrix(sends);
}

void AudioSetupManager::replaceRouterPlaybackMutedRows(const QSet<int>& rows)
{
    m_outputRouter->setPlaybackMutedRows(rows);
}

void AudioSetupManager::replaceRouterPlaybackSoloRows(const QSet<int>& rows)
{
    m_outputRouter->setPlaybackSoloRows(rows);
}

void AudioSetupManager::checkEngineConfiguration()
{
    // No sound system here says when an output engine's device changed its
    // set-up, so each listing is compared with the one before for the devices
    // the buses play on: another channel count, or another default output
    // under the buses that follow it. Devices coming and going are
    // checkOutputDeviceSet's; the bus engines' own sound-server clients, which
    // come and go with every configuration, are no bus's device.
    OutputDeviceState state;
    for (const AudioDevice& device : std::as_const(m_outputDevices)) {
        state.outputChannels.insert(device.uid, device.outputChannels);
        if (device.id == m_listedDefaultOutputID)
            state.defaultOutputUID = device.uid;
    }
    // The new state is stored before anything is decided, so each listing is compared with the one
    // just before it. The first has nothing to compare with and ends here.
    const std::optional<OutputDeviceState> previous = std::exchange(m_lastOutputDeviceState, state);
    if (!previous)
        return;
    bool changed = false;
    for (const OutputBus& bus : std::as_const(m_outputBuses)) {
        // A bus without a device is judged by the default output. A bus on A counts as changed
        // when A goes from 2 to 8 channels; a device absent from either listing does not count
        // here.
        const QString uid = bus.deviceUID.isEmpty() ? state.defaultOutputUID : bus.deviceUID;
        if (bus.deviceUID.isEmpty() && previous->defaultOutputUID != state.defaultOutputUID)
            changed = true;
        else if (previous->outputChannels.contains(uid) && state.outputChannels.contains(uid)
                 && previous->outputChannels.value(uid) != state.outputChannels.value(uid))
            changed = true;
    }
    // One check covers all the buses, and it still does nothing outside playback mode or within
    // the reconnect interval.
    if (changed)
        checkPlaybackEngines(true);
}

void AudioSetupManager::zeroBusTargetLevels()
{
    m_meterKeeper->setBusTargetLevels(QList<float>(m_outputBuses.size(), 0.0f));
}

void AudioSetupManager::setLTCOutStatus(const QString& message)
{
    if (audioSetupAssign(m_ltcOutStatusMessage, message))
        emit ltcOutStatusMessageChanged();
}

// Test tone

void AudioSetupManager::toggleTestTone(int bus)
{
    if (bus < 0 || bus >= m_outputBuses.size())
        return;
    // Copied, since the setters below emit signals and a slot could change the bus list while the
    // tone is being switched.
    const OutputBus target = m_outputBuses[bus];
    if (m_testTonePlayer->isRunning(target)) {
        clearBusLevel(target.id);
        m_testTonePlayer->stop();
        setActiveTestToneBusID(std::nullopt);
    } else {
        // Starting ends the tone of another bus; its meter would stay where
        // the tone left it.
        if (m_activeTestToneBusID && *m_activeTestToneBusID != target.id)
            clearBusLevel(*m_activeTestToneBusID);
        // A refusal at once is reported here with the player's own error text, if it gives one.
        // Failures that come later, while the output opens, arrive through the onStarted handler.
        if (!m_testTonePlayer->start(target)) {
            setActiveTestToneBusID(std::nullopt);
            setTestToneStatusMessage(m_testTonePlayer->lastError().value_or(audioSetupToneFailedText()));
            clearBusLevel(target.id);
            return;
        }
        // The tone is on once its output has opened (onStarted).
        setActiveTestToneBusID(std::nullopt);
    }
    // Reached after a stop and after an accepted start, so an old error text does not stay beside
    // either.
    setTestToneStatusMessage(QString());
}

bool AudioSetupManager::isTestToneActive(int bus) const
{
    if (bus < 0 || bus >= m_outputBuses.size())
        return false;
    const OutputBus& target = m_outputBuses[bus];
    // Both must agree: the published ID is set once the output has opened, so a tone still
    // starting reads as not active.
    return m_activeTestToneBusID == target.id && m_testTonePlayer->isRunning(target);
}

void AudioSetupManager::clearBusLevel(const QUuid& busID)
{
    // A bus that is no longer in the list is ignored. The meter rows are matched to the buses
    // before the index is used, so that it points at an existing row.
    const auto index = outputBusIndex(busID);
    if (!index)
        return;
    m_meterKeeper->syncBusMeterCounts();
    m_meterKeeper->clearBusLevel(*index);
}

void AudioSetupManager::refreshTestTone(const OutputBus& bus)
{
    if (m_activeTestToneBusID != bus.id)
        return;
    // A tone that runs on the edited bus is started again with the new values. If that fails, or
    // the player no longer runs on this bus, the published tone and its meter are cleared so that
    // they do not show a tone that has ended.
    if (m_testTonePlayer->isRunning(bus)) {
        if (m_testTonePlayer->start(bus)) {
            setTestToneStatusMessage(QString());
            return;
        }
        setActiveTestToneBusID(std::nullopt);
        setTestToneStatusMessage(m_testTonePlayer->lastError().value_or(audioSetupToneFailedText()));
        clearBusLevel(bus.id);
        return;
    }
    clearBusLevel(bus.id);
    setActiveTestToneBusID(std::nullopt);
}

// Playback

void AudioSetupManager::setPlaybackMode(bool on)
{
    if (on == m_isPlaybackMode)
        return;
    // The feed is switched before the flag is published, so slots on isPlaybackModeChanged find it
    // already in the new mode.
    m_playbackFeed->setPlaybackMode(on);
    setIsPlaybackMode(on);
    if (on) {
        normaliseOutputMatrix();
        updateLTCOutput();
    } else {
        m_ltcOutputPlayer->stop();
        setLTCOutStatus(QString());
        zeroBusTargetLevels();
    }
    // Comes last in both directions, because it reads the flag set above: on, it builds the
    // outputs from the normalised matrix; off, it stops the engines.
    configureOutputRouter();
}

void AudioSetupManager::wirePlayer(PlaybackAudioSource& player)
{
    const QPointer<AudioSetupManager> self(this);
    // The chunk handler holds the feed weakly and does not touch the manager, so audio goes
    // straight to the feed, and a chunk that arrives after the feed has ended is dropped.
    player.setOnPlaybackAudioChunk([feed = std::weak_ptr<PlaybackOutputFeed>(m_playbackFeed)](
                                       const PlaybackAudioSource::Chunk& chunk) {
        if (const auto f = feed.lock())
            f->handleChunk(chunk);
    });
    player.setOnPlaybackSeek([self] {
        if (self)
            self->handlePlaybackSeek();
    });
    // The subscription to the earlier player is dropped first, so its play state no longer reaches
    // this manager.
    m_playerCancellables.clear();
    m_playerCancellables += player.observeIsPlaying(this, [self](bool playing) {
        if (self)
            self->handlePlayingChanged(playing);
    });
    // The present state is taken over here, so a player that is already running is noticed without
    // waiting for a change.
    handlePlayingChanged(player.isPlaying());
}

void AudioSetupManager::handlePlaybackChunk(const PlaybackAudioSource::Chunk& chunk)
{
    m_playbackFeed->handleChunk(chunk);
}

void AudioSetupManager::feedLTCOutput(const PlaybackAudioSource::Chunk& chunk)
{
    m_playbackFeed->feedLTCOutput(chunk);
}

void AudioSetupManager::handlePlaybackSeek()
{
    if (!m_isPlaybackMode)
        return;
    // A flush keeps the engines running across the seek. If the router cannot do it, they are
    // stopped and built again, and the LTC output is brought up to date in either case.
    if (!m_outputRouter->flushForSeek()) {
        m_outputRouter->stopAllEngines();
        configureOutputRouter();
    }
    updateLTCOutput();
}

void AudioSetupManager::handlePlayingChanged(bool playing)
{
    // Set before the update, which reads it to decide between starting and stopping the LTC
    // output.
    m_playbackIsRunning = playing;
    updateLTCOutput();
    if (!playing) {
        // The buffers that would bring the levels down stop coming with playback, so the meters
        // are set to zero here.
        zeroBusTargetLevels();
        m_meterKeeper->publishLTCOutLevel(0);
    }
}

void AudioSetupManager::stopAllAudioOutputs()
{
    // Playback mode and the running flag are dropped first: an LTC update that arrives during the
    // rest then stops the player and does not start it again.
    if (m_isPlaybackMode) {
        m_playbackFeed->setPlaybackMode(false);
        setIsPlaybackMode(false);
    }
    m_playbackIsRunning = false;
    stopMonitoring();
    m_testTonePlayer->stop();
    setActiveTestToneBusID(std::nullopt);
    setTestToneStatusMessage(QString());
    m_ltcOutputPlayer->stop();
    setLTCOutStatus(QString());
    m_meterKeeper->publishLTCOutLevel(0);
    // Stopped directly, because setIsPlaybackMode leaves the router alone and
    // configureOutputRouter is not called on this path.
    m_outputRouter->stopAllEngines();
    zeroBusTargetLevels();
}

// Scrub-back

QSet<QString> AudioSetupManager::scrubConflictUIDs() const
{
    return ScrubOutputEngines::captureDeviceUIDs(m_pgmDevice ? std::optional<QString>(m_pgmDevice->uid) : std::nullopt,
                                                 m_ltcDevice ? std::optional<QString>(m_ltcDevice->uid) : std::nullopt,
                                                 m_tracks);
}

QList<QList<bool>> AudioSetupManager::scrubRouteMatrix() const
{
    QList<QList<bool>> matrix = m_outputMatrix;
    // The LTC row follows the track rows, so with three tracks it is row 3. It is cleared in the
    // copy alone; a matrix with no row there comes back unchanged.
    const qsizetype ltcRow = m_tracks.size();
    if (ltcRow < matrix.size())
        matrix[ltcRow].fill(false);
    return matrix;
}

}  // namespace corvallet
