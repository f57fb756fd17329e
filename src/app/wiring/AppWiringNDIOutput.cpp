// The NDI output: which feeds the sender takes in each mode, the programme
// frames and sound it is handed, the stage display's operator message it
// draws on the picture, its remote-control output choice and its sending
// state for control surfaces; and the recording tally: the NDI programme
// source and the control surface told when a take starts or stops.

#include "app/wiring/AppWiringNDIOutput.h"

#include "app/managers/AppManagers.h"
#include "foundation/Subscriptions.h"
#include "appstate/AppState.h"
#include "foundation/Pipelines.h"
#include "model/SessionType.h"
#include "osc/OSCManager.h"
#include "playback/PlayerManager.h"
#include "recorder/RecordingManager.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "streaming/RTMPStreamingManager.h"
#include "streaming/SRTStreamingManager.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"
#include "video/NDISendManager.h"

#include <QPointer>

#include <memory>
#include <optional>

namespace corvallet {

void wireNDIOutput(AppManagers& managers, Subscriptions& subscriptions, QObject* context)
{
    AppState& state = managers.appState();
    NDISendManager& sender = managers.ndiSendManager();

    // The live composite goes out for the stage-display output in every mode
    // and for the mirror in live mode; the mirror's playback sound only in
    // playback. Director mode with the mirror sends nothing.
    const auto apply = [weakState = QPointer<AppState>(&state), weakSender = QPointer<NDISendManager>(&sender),
                        weakPlayer = QPointer<PlayerManager>(&managers.player())] {
        if (!weakState || !weakSender)
            return;
        const AppMode mode = weakState->modeState();
        const bool sending = weakSender->isSending();
        const bool mirror = weakSender->source() == NDIOutputSource::guiMirror;
        const bool sound = weakSender->audioEnabled();
        const bool liveComposite = sending && (!mirror || mode == AppMode::live);
        const bool playback = sending && mirror && mode == AppMode::playback;
        weakSender->setWants(liveComposite, liveComposite && sound, playback && sound);
        // The playback picture follows the mirror in playback alone, sound or not.
        if (weakPlayer)
            weakPlayer->setNDIPlaybackPump(playback);
    };
    subscriptions += QObject::connect(&state, &AppState::modeStateChanged, &sender, apply);
    subscriptions += QObject::connect(&sender, &NDISendManager::sourceChanged, &sender, apply);
    subscriptions += QObject::connect(&sender, &NDISendManager::isSendingChanged, &sender, apply);
    subscriptions += QObject::connect(&sender, &NDISendManager::audioEnabledChanged, &sender, apply);
    apply();

    // The operator's stage message, drawn on every picture sent while the
    // sender's "show messages" is ticked: each change of the stage display's
    // message (a clear and an expiry included) replaces the one standing.
    CorvalletLiveServer& stage = managers.stageDisplay();
    const auto message = [weakStage = QPointer<CorvalletLiveServer>(&stage),
                          weakSender = QPointer<NDISendManager>(&sender),
                          standing = std::make_shared<std::optional<NDISendManager::Message>>()] {
        if (!weakStage || !weakSender)
            return;
        std::optional<NDISendManager::Message> now;
        if (const QString text = weakStage->operatorMessageText(); !text.isEmpty())
            now = NDISendManager::Message{text, weakStage->operatorMessageColor(), weakStage->operatorMessageFlashes()};
        if (now == *standing)
            return;
        *standing = now;
        weakSender->setCurrentMessage(std::move(now));
    };
    subscriptions += QObject::connect(&stage, &CorvalletLiveServer::changed, &sender, message);
    message();

    // Programme sound: the camera's tap of its programme input, on the
    // capture thread. The feed outlives the manager safely.
    const NDISendManager::Feed feed = sender.feed();
    managers.cameraManager().setOnAudioBufferTap([feed](const AudioBuffer& buffer) {
        if (feed.wantsLiveAudio())
            feed.sendLiveAudio(buffer);
    });

    QPointer<OSCManager> weakOSC(&managers.oscManager());
    // Acts at once on the state at wiring time, then on each start and stop,
    // where the state publishes it.
    subscriptions += pipeline::observe(
        &state, &AppState::isRecordingChanged, &AppState::isRecording, context,
        pipeline::removeDuplicates<bool>([weakNDI = QPointer<NDIManager>(&managers.ndiManager()), weakOSC,
                                          weakState = QPointer<AppState>(&state)](const bool& recording) {
            if (weakNDI)
                weakNDI->setTally(recording);
            if (!weakOSC)
                return;
            weakOSC->sendCompanionState(QStringLiteral("recording"), recording ? QStringLiteral("1") : QStringLiteral("0"));
            if (!recording)
                return;
            weakOSC->sendCompanionState(QStringLiteral("show_name"), weakState ? weakState->showName() : QString());
            weakOSC->sendCompanionState(QStringLiteral("session_name"),
                                        weakState ? weakState->sessionTypeLabel() : QString());
            QString type;
            if (weakState)
                type = customName(weakState->sessionType()).value_or(builtInShortLabel(weakState->sessionType()));
            weakOSC->sendCompanionState(QStringLiteral("session_type"), type);
        }));

    subscriptions += pipeline::observe(
        &sender, &NDISendManager::isSendingChanged, &NDISendManager::isSending, context,
        pipeline::removeDuplicates<bool>(pipeline::deliverOnMain<bool>(
            [weakOSC](const bool& sending) {
                if (weakOSC)
                    weakOSC->sendCompanionState(QStringLiteral("ndi_sending"),
                                                sending ? QStringLiteral("1") : QStringLiteral("0"));
            },
            context)));
}

void applyNDISourceCommand(AppManagers& managers, NDIOutputSource source)
{
    NDISendManager& sender = managers.ndiSendManager();
    sender.setSource(source);
    sender.saveSource();
}

void wireNDISenderFrames(RecordingManager& recorder, NDISendManager& sender, Subscriptions& subscriptions,
                         RTMPStreamingManager* rtmp, SRTStreamingManager* srt)
{
    const NDISendManager::Feed feed = sender.feed();
    // The managers outlive the recorder's tap: AppManagers turns the tap off
    // before it releases them.
    recorder.setOnRTMPPixelBuffer([previous = recorder.rtmpPixelBufferHandler(), feed, rtmp, srt](
                                      const VideoFrame& frame, MediaTime time) {
        if (previous)
            previous(frame, time);
        if (rtmp)
            rtmp->appendVideoFrame(frame, time);
        if (srt)
            srt->appendVideoFrame(frame, time);
        if (feed.wantsLiveComposite())
            feed.sendVideo(frame);
    });
    recorder.setOnRTMPAudioBuffer([previous = recorder.rtmpAudioBufferHandler(), rtmp, srt](const AudioBuffer& buffer) {
        if (previous)
            previous(buffer);
        if (rtmp)
            rtmp->appendAudio(buffer);
        if (srt)
            srt->appendAudio(buffer);
    });
    // Without a take the writer composes and hands out frames only while a
    // streaming output (RTMP publishing, an SRT console or the NDI sender)
    // needs them.
    const auto streaming = [weakRecorder = QPointer<RecordingManager>(&recorder),
                            weakSender = QPointer<NDISendManager>(&sender),
                            weakRTMP = QPointer<RTMPStreamingManager>(rtmp), weakSRT = QPointer<SRTStreamingManager>(srt)] {
        if (!weakRecorder || !weakSender)
            return;
        const bool srtStreams = weakSRT && weakSRT->state() == SRTStreamingManager::State::streaming;
        weakRecorder->setRTMPStreamingActive(weakSender->isSending() || (weakRTMP && weakRTMP->isStreaming()) ||
                                             srtStreams);
    };
    subscriptions += QObject::connect(&sender, &NDISendManager::isSendingChanged, &recorder, streaming);
    if (rtmp)
        subscriptions += QObject::connect(rtmp, &RTMPStreamingManager::isStreamingChanged, &recorder, streaming);
    if (srt)
        subscriptions += QObject::connect(srt, &SRTStreamingManager::stateChanged, &recorder, streaming);
    streaming();
}

}  // namespace corvallet
