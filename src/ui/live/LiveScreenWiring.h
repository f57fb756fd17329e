#pragma once

#include "audio/AudioDevice.h"
#include "audio/AudioTrack.h"
#include "foundation/Subscriptions.h"
#include "model/SessionFilename.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class AlertCenter;
class AppState;
class AudioSetupManager;
class LiveCapture;
class RecordingManager;
class Scheduler;
class Timer;

// The live screen's set-up each time it is shown: the programme audio and
// the LTC channel handed to the capture side, the first capture
// configuration (only while nothing records or finalises), the
// subscriptions to the audio choices that keep capture in step and the
// overlay state refresh every 0.2 s. Also the small reactions around the same
// managers: the recorder's error relayed to the screen and an immediate
// overlay refresh. The storage check every 15 s and the automatic restart
// after a crash are the take controller's, which the screen starts with it.
// Main thread.
//
// A repeated showing replaces the subscriptions and ticks of the previous
// one instead of adding a second set.
class LiveScreenWiring : public QObject {
    Q_OBJECT

public:
    // The neighbours reached through callbacks: the take controller, the
    // recorder, the overlay state builder and the sleep and wake observer.
    // Any may be left empty (that step then does nothing).
    struct Peers {
        // Builds the overlay state from the managers and hands it to the
        // recorder as the latest state burnt into the recording.
        std::function<void()> refreshOverlaySnapshot;
        std::function<void()> registerSleepWakeObservers;
        // Stops and drops an LTC audio engine the capture side holds.
        std::function<void()> releaseLTCEngine;
        // The recorder's published error, and clearing it.
        std::function<QString()> recordingError;
        std::function<void()> clearRecordingError;
    };

    // The recorder's part of the peers (its error and clearing it); the
    // application fills in the rest.
    static Peers recorderPeers(RecordingManager& recorder);

    LiveScreenWiring(AppState& state, AudioSetupManager& audio, LiveCapture& capture, Scheduler& scheduler, Peers peers,
                     QObject* parent = nullptr);
    ~LiveScreenWiring() override;

    // ---- Appearance ----
    // The set-up pass of each showing.
    void onAppearSetUp();
    // The screen is taken off the window: the LTC engine goes.
    void onDisappear();
    bool isSetUp() const { return !m_subscriptions.isEmpty(); }

    // ---- Audio choices (the subscriptions' actions) ----
    void applyProgrammeAudioDevice(const std::optional<AudioDevice>& device);
    void reconfigureAuxAudioAfterLTCDeviceChange();
    void reconfigureAuxAudio(const QSet<QString>& deviceUIDs);
    // Every non-empty device of the tracks and the LTC input's, sorted.
    static QStringList auxDeviceList(const QSet<QString>& deviceUIDs);

    // ---- Programme sound for the stage displays ----
    // The device the programme sound comes from: the first track's device
    // when it names one, else the programme device; none without either.
    static std::optional<QString> programmeDeviceUID(const QList<AudioTrack>& tracks,
                                                     const std::optional<AudioDevice>& pgmDevice);
    // Whether a captured block of this device is relayed to the stage
    // displays (every block is metered and monitored regardless).
    static bool relaysToStageDisplays(const QString& blockDeviceUID, const QList<AudioTrack>& tracks,
                                      const std::optional<AudioDevice>& pgmDevice);

    // ---- Overlay ----
    // One 0.2 s tick: the state goes to the recorder while a take records or
    // while the active layout shows position data.
    void overlayTick();
    // The running media cues changed: while recording, at once.
    void pushOverlayStateNow();

    // ---- Recorder errors ----
    // A text becomes the screen's error message and the recorder's error is
    // cleared, so the same text can be reported again; none does nothing.
    void relayRecordingError(const QString& error);
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    // Raises the waiting message as the "Recording Error" notice and clears it.
    bool raiseErrorMessage(AlertCenter& alerts);

    // ---- Cue panel docking ----
    void reportCueDockInset(double width);


signals:
    void errorMessageChanged();

private:
    void configureCapture();
    void clearSubscriptions();

    AppState& m_state;
    AudioSetupManager& m_audio;
    LiveCapture& m_capture;
    Scheduler& m_scheduler;
    Peers m_peers;

    Subscriptions m_subscriptions;
    std::unique_ptr<Timer> m_overlayTimer;
    std::optional<QString> m_errorMessage;
};

}  // namespace corvallet
