/*
 * Keeps the capture side in step with the audio choices and feeds the recorder's overlay state.
 * onAppearSetUp() configures capture, then subscribes to the audio manager and starts a repeating
 * tick; from there changes of device, track or channel flow on to the capture object. Recorder
 * errors take a separate path: relayRecordingError() stores the text and raiseErrorMessage() turns
 * it into a notice. Subscriptions and tick last until the next set-up or destruction, not merely
 * until the screen disappears.
 */
#include "ui/live/LiveScreenWiring.h"

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "foundation/Clock.h"
#include "foundation/Pipelines.h"
#include "foundation/Timer.h"
#include "log/AlertCenter.h"
#include "overlays/OverlayLayoutPreset.h"
#include "recorder/RecordingManager.h"
#include "ui/live/LiveCapture.h"

#include <algorithm>
#include <chrono>

#include <QPointer>

namespace corvallet {

namespace {

constexpr std::chrono::milliseconds kOverlayTickPeriod{200};

}  // namespace

LiveScreenWiring::LiveScreenWiring(AppState& state, AudioSetupManager& audio, LiveCapture& capture,
                                   Scheduler& scheduler, Peers peers, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_audio(audio)
    , m_capture(capture)
    , m_scheduler(scheduler)
    , m_peers(std::move(peers))
{
}

// The callbacks hold the recorder weakly, so they may outlive it: reading the error then gives an
// empty text and clearing it does nothing.
LiveScreenWiring::Peers LiveScreenWiring::recorderPeers(RecordingManager& recorder)
{
    QPointer<RecordingManager> weak(&recorder);
    Peers peers;
    peers.recordingError = [weak] { return weak ? weak->recordingError() : QString(); };
    peers.clearRecordingError = [weak] {
        if (weak)
            weak->setRecordingError(QString());
    };
    return peers;
}

// Only the first track is consulted. If it names no device and the second names "B", the result is
// still the programme device's UID, never "B".
std::optional<QString> LiveScreenWiring::programmeDeviceUID(const QList<AudioTrack>& tracks,
                                                            const std::optional<AudioDevice>& pgmDevice)
{
    if (!tracks.isEmpty() && tracks.first().deviceUID && !tracks.first().deviceUID->isEmpty())
        return tracks.first().deviceUID;
    if (pgmDevice)
        return pgmDevice->uid;
    return std::nullopt;
}

bool LiveScreenWiring::relaysToStageDisplays(const QString& blockDeviceUID, const QList<AudioTrack>& tracks,
                                             const std::optional<AudioDevice>& pgmDevice)
{
    const std::optional<QString> programme = programmeDeviceUID(tracks, pgmDevice);
    // With neither a track device nor a programme device nothing matches, so no block is relayed,
    // not even one with an empty UID.
    return programme && *programme == blockDeviceUID;
}

LiveScreenWiring::~LiveScreenWiring()
{
    clearSubscriptions();
}

// Used by the destructor and by each new set-up. Dropping the timer here as well keeps a repeated
// showing from running two ticks side by side.
void LiveScreenWiring::clearSubscriptions()
{
    m_subscriptions.clear();
    m_overlayTimer.reset();
}

QStringList LiveScreenWiring::auxDeviceList(const QSet<QString>& deviceUIDs)
{
    QStringList list;
    for (const QString& uid : deviceUIDs) {
        if (!uid.isEmpty())
            list.append(uid);
    }
    // A set has no defined iteration order; sorting gives the same devices the same list every
    // time. The set {"b", "", "a"} becomes "a", "b".
    std::sort(list.begin(), list.end());
    return list;
}

void LiveScreenWiring::configureCapture()
{
    // Read once, so the capture device and the UID passed below describe the same choice. With no
    // device chosen the UID is nullopt.
    const std::optional<AudioDevice> pgm = m_audio.pgmDevice();
    m_capture.setProgrammeAudio(m_audio.captureDeviceForInput(pgm),
                                pgm ? std::optional<QString>(pgm->uid) : std::nullopt);
    m_capture.requestRebuild(QStringLiteral("live view setup"));
    m_capture.configureAuxAudio(auxDeviceList(m_audio.auxCaptureDeviceUIDs(m_audio.tracks())));
    // A rebuild is pending now: the session starts once it has run.
    m_capture.startIfNeeded();
}

void LiveScreenWiring::onAppearSetUp()
{
    // The channel index is handed over even during a take; only the capture configuration below is
    // held back.
    m_capture.setLTCChannelIndex(m_audio.ltcChannelIndex());
    // A take recording or finalising keeps the capture it runs on untouched.
    if (!m_state.isRecording() && !m_state.isFinalizingRecording())
        configureCapture();
    if (m_peers.registerSleepWakeObservers)
        m_peers.registerSleepWakeObservers();

    clearSubscriptions();
    // Each published value is delivered once at subscription, and that first
    // value is dropped: only later changes act. Equal repeats are dropped too.
    using Device = std::optional<AudioDevice>;
    // The order of the two stages matters. With device A at set-up, removeDuplicates remembers A
    // and dropFirst swallows it; A again is stopped as a repeat, and B goes through. With the
    // stages swapped, A would be dropped before it was remembered, and a repeat of A would request
    // a needless rebuild.
    const pipeline::Sink<Device> pgmDevice = pipeline::removeDuplicates<Device>(
        pipeline::dropFirst<Device>([this](const Device& device) { applyProgrammeAudioDevice(device); }));
    // A Qt signal does not replay the present value, so it is fed in by hand. Without this the
    // first real change would be the one dropped.
    pgmDevice(m_audio.pgmDevice());
    m_subscriptions += connect(&m_audio, &AudioSetupManager::pgmDeviceChanged, this,
                               [this, pgmDevice] { pgmDevice(m_audio.pgmDevice()); });
    // These two connections need no dropping of a first value, as nothing is delivered on
    // connecting; every signal acts, repeats included.
    m_subscriptions += connect(&m_audio, &AudioSetupManager::ltcChannelIndexChanged, this,
                               [this] { m_capture.setLTCChannelIndex(m_audio.ltcChannelIndex()); });
    m_subscriptions += connect(&m_audio, &AudioSetupManager::ltcDeviceChanged, this,
                               [this] { reconfigureAuxAudioAfterLTCDeviceChange(); });
    // A gain or a name changes no device, so it reconfigures nothing.
    const pipeline::Sink<QSet<QString>> auxDevices = pipeline::removeDuplicates<QSet<QString>>(
        pipeline::dropFirst<QSet<QString>>([this](const QSet<QString>& devices) { reconfigureAuxAudio(devices); }));
    auxDevices(m_audio.auxCaptureDeviceUIDs(m_audio.tracks()));
    m_subscriptions += connect(&m_audio, &AudioSetupManager::tracksChanged, this,
                               [this, auxDevices] { auxDevices(m_audio.auxCaptureDeviceUIDs(m_audio.tracks())); });

    m_overlayTimer = std::make_unique<Timer>(m_scheduler, true);
    m_overlayTimer->scheduleRepeating(kOverlayTickPeriod, [this] { overlayTick(); });
}

// The audio subscriptions and the overlay tick stay in place here, so isSetUp() remains true and a
// running take keeps its overlay state fresh with the screen away.
void LiveScreenWiring::onDisappear()
{
    if (m_peers.releaseLTCEngine)
        m_peers.releaseLTCEngine();
}

void LiveScreenWiring::applyProgrammeAudioDevice(const std::optional<AudioDevice>& device)
{
    m_capture.setProgrammeAudio(m_audio.captureDeviceForInput(device),
                                device ? std::optional<QString>(device->uid) : std::nullopt);
    // Also during a take: whether to rebuild then is the camera manager's call.
    m_capture.requestRebuild(QStringLiteral("PGM audio device changed"));
}

// The LTC input's device is part of the auxiliary set but is announced by its own signal, so the
// set is collected again from the present tracks.
void LiveScreenWiring::reconfigureAuxAudioAfterLTCDeviceChange()
{
    m_capture.configureAuxAudio(auxDeviceList(m_audio.auxCaptureDeviceUIDs(m_audio.tracks())));
}

void LiveScreenWiring::reconfigureAuxAudio(const QSet<QString>& deviceUIDs)
{
    m_capture.configureAuxAudio(auxDeviceList(deviceUIDs));
}

void LiveScreenWiring::overlayTick()
{
    // A position widget that is in the layout but hidden does not count: outside a take it causes
    // no refresh.
    const OverlayLayoutPreset preset = m_state.activeOverlayPreset();
    const bool positionShown = std::any_of(preset.widgets.cbegin(), preset.widgets.cend(), [](const auto& widget) {
        return widget.kind == OverlayWidgetKind::positionData && widget.isVisible;
    });
    if (!positionShown && !m_state.isRecording())
        return;
    if (m_peers.refreshOverlaySnapshot)
        m_peers.refreshOverlaySnapshot();
}

// Saves waiting up to 200 ms for the next tick. Outside a take it does nothing, even when position
// data is shown.
void LiveScreenWiring::pushOverlayStateNow()
{
    if (m_state.isRecording() && m_peers.refreshOverlaySnapshot)
        m_peers.refreshOverlaySnapshot();
}

void LiveScreenWiring::relayRecordingError(const QString& error)
{
    if (error.isEmpty())
        return;
    // Stored and announced before the recorder's copy is cleared. Clearing may lead back into this
    // method with an empty text, which the check above turns away, so the message survives. A new
    // error replaces one not yet raised.
    m_errorMessage = error;
    emit errorMessageChanged();
    if (m_peers.clearRecordingError)
        m_peers.clearRecordingError();
}

bool LiveScreenWiring::raiseErrorMessage(AlertCenter& alerts)
{
    const NoticeFromMessage raiser{QStringLiteral("Recording Error"), AppNotice::Style::banner, true, std::nullopt,
                                   std::nullopt};
    const bool raised = raiser.trigger(m_errorMessage, alerts);
    // Announced only when the notice was raised, so that readers of errorMessage() see it gone;
    // otherwise nothing is emitted.
    if (raised)
        emit errorMessageChanged();
    return raised;
}

void LiveScreenWiring::reportCueDockInset(double width)
{
    m_state.setLiveCueDockInset(width);
}

}  // namespace corvallet
