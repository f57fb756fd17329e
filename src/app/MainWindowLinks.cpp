#include "app/MainWindowLinks.h"

#include "app/AppManagers.h"
#include "osc/OSCManager.h"
#include "recorder/RecordingManager.h"
#include "streaming/RTMPStreamingManager.h"
#include "ui/mainwindow/ConnectivityStrip.h"
#include "ui/mainwindow/ContentView.h"

#include <QPointer>

namespace corvallet {

std::function<ConnectivityPips::Inputs()> connectivityLinkInputs(AppManagers& managers)
{
    // Held weakly: a window may outlive the managers at teardown.
    const QPointer<OSCManager> osc(&managers.oscManager());
    const QPointer<RTMPStreamingManager> rtmp(&managers.rtmpStreaming());
    return [osc, rtmp] {
        ConnectivityPips::Inputs inputs;
        if (osc) {
            inputs.osc.cueInputPort = osc->cueInputPort();
            inputs.osc.cueInputListening = osc->isCueInputListening();
            inputs.osc.lastCueMessageTime = osc->lastCueMessageTime();
            inputs.osc.remoteControlPort = osc->remoteControlPort();
            inputs.osc.remoteControlListening = osc->isRemoteControlListening();
            inputs.osc.lastControlMessageTime = osc->lastControlMessageTime();
        }
        if (rtmp) {
            ConnectivityPips::StreamLink stream;
            stream.streaming = rtmp->isStreaming();
            stream.error = rtmp->streamError();
            // The stream's bit rate is not configured anywhere yet.
            inputs.rtmp = stream;
        }
        // QLab, Millumin, Pixera, disguise, the audio console, TheatreMix,
        // the stage display and live notes servers, the cloud notes link,
        // SRT, position tracking and Companion join through
        // ConnectivityPips::Inputs::sources once they publish their state.
        return inputs;
    };
}

void connectMainWindowLinks(ContentView& content, AppManagers& managers)
{
    ConnectivityStrip* strip = content.connectivityStrip();
    if (!strip)
        return;
    // Held weakly: the window may outlive the managers at teardown.
    const QPointer<OSCManager> osc(&managers.oscManager());
    const QPointer<RTMPStreamingManager> rtmp(&managers.rtmpStreaming());
    const QPointer<RecordingManager> recorder(&managers.recordingManager());
    strip->setLinks([links = connectivityLinkInputs(managers), recorder] {
        ConnectivityPips::Inputs inputs = links();
        if (recorder) {
            // The strip adds its cached drive figures.
            ConnectivityPips::Drive drive;
            drive.recording = recorder->isRecording();
            drive.finalizing = recorder->isFinalizing();
            inputs.drive = drive;
        }
        return inputs;
    });
    const auto refresh = [strip] { strip->refreshLinks(); };
    for (auto signal : {&OSCManager::cueInputListeningChanged, &OSCManager::remoteControlListeningChanged,
                        &OSCManager::settingsChanged, &OSCManager::lastMessagesChanged})
        QObject::connect(osc.data(), signal, strip, refresh);
    QObject::connect(rtmp.data(), &RTMPStreamingManager::isStreamingChanged, strip, refresh);
    QObject::connect(rtmp.data(), &RTMPStreamingManager::streamErrorChanged, strip, refresh);
    // A take starting or ending reads the drive again at once.
    const auto reread = [strip] { strip->refresh(); strip->refreshLinks(); };
    QObject::connect(recorder.data(), &RecordingManager::isRecordingChanged, strip, reread);
    QObject::connect(recorder.data(), &RecordingManager::isFinalizingChanged, strip, reread);
}

}  // namespace corvallet
