// Timecode links: LTC from audio into the timecode input, the followed
// timecode into the application state and the take, the input paused while
// the timecode output sends, the output stopped when it has nothing to do,
// and "Record When Timecode Runs" starting and stopping takes.

#include "app/wiring/AppWiringTimecode.h"

#include "app/live/LiveShowEvents.h"
#include "app/managers/AppManagers.h"
#include "foundation/Subscriptions.h"
#include "log/AppLogManager.h"
#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "appstate/StopReason.h"
#include "cues/CueManager.h"
#include "foundation/Pipelines.h"
#include "osc/KnownTargetsStore.h"
#include "osc/OSCManager.h"
#include "recording/TakeClock.h"
#include "timecode/LTCDecoder.h"
#include "timecode/LTCOutputPlayer.h"
#include "timecode/NetworkTimecodeManager.h"
#include "timecode/TimecodeOutputManager.h"
#include "timecode/TimecodeOutputPlaybackLink.h"
#include "timecode/TimecodeRecordTrigger.h"
#include "video/NDIManager.h"

#include <QDateTime>

#include <cmath>

namespace corvallet {

TimecodeWiring::TimecodeWiring(AppManagers& managers, Subscriptions& subscriptions, QObject* parent)
    : QObject(parent), m_managers(managers), m_subscriptions(subscriptions)
{
}

TimecodeWiring::~TimecodeWiring() = default;

namespace {

// The LTC input's device: the LTC device, else the programme input.
std::optional<QString> ltcInputDeviceName(const AudioSetupManager& audio)
{
    if (const auto device = audio.ltcDevice())
        return device->name;
    if (const auto device = audio.pgmDevice())
        return device->name;
    return std::nullopt;
}

std::optional<QString> sourceDetail(TimecodeSource source, const NetworkTimecodeManager& input,
                                    const AudioSetupManager& audio)
{
    switch (source) {
    case TimecodeSource::ltcAudio:
        return ltcInputDeviceName(audio);
    case TimecodeSource::sacn:
        return QStringLiteral("Universe ") + QString::number(input.sacnUniverse());
    case TimecodeSource::artnet:
        return QStringLiteral("ArtNet UDP 6454");
    case TimecodeSource::mtc:
        return QStringLiteral("MIDI Timecode");
    case TimecodeSource::disguise:
        return QStringLiteral("disguise timecode");
    case TimecodeSource::ndi:
        return QStringLiteral("NDI program source");
    }
    return std::nullopt;
}

}  // namespace

void TimecodeWiring::wireTimecode()
{
    AppState& state = m_managers.appState();
    NetworkTimecodeManager& input = m_managers.networkTimecode();
    TimecodeOutputManager& output = m_managers.timecodeOutput();
    QPointer<TimecodeWiring> self(this);
    QPointer<NetworkTimecodeManager> weakInput(&input);
    QPointer<TimecodeOutputManager> weakOutput(&output);
    QPointer<AppState> weakState(&state);
    Scheduler* main = &m_managers.mainScheduler();

    // LTC decoded from audio: each report continues on the main queue. The
    // decoder is process-wide and outlives the application delegate, whose
    // destructor takes this handler off it (the scheduler is its managers').
    LTCDecoder::shared()->setOnTimecode([weakInput, main](const QString& text, LTCStatus status,
                                                          std::optional<double> fps) {
        main->post([weakInput, text, status, fps] {
            if (weakInput)
                weakInput->ingestLTC(text, status, fps);
        });
    });

    m_subscriptions += QObject::connect(&input, &NetworkTimecodeManager::timecodeFollowed, this,
                                        [self](const QString& text, LTCStatus status, std::optional<double> fps) {
                                            if (self)
                                                self->applyActiveTimecode(text, status, fps);
                                        });
    m_subscriptions += QObject::connect(&input, &NetworkTimecodeManager::followedSourceChanged, this,
                                        [self](const QString& message) {
                                            if (self)
                                                self->recordTimecodeSourceChange(message);
                                        });
    m_subscriptions += QObject::connect(&input, &NetworkTimecodeManager::artNetSenderAccepted, this,
                                        [](const QString& address) {
                                            KnownTargetsStore::shared().record(address, KnownTargetKind::other,
                                                                               QStringLiteral("Art-Net timecode source"));
                                        });

    // Our own timecode output would echo back into the network input.
    m_subscriptions += pipeline::observe(
        &output, &TimecodeOutputManager::isEmittingChanged, &TimecodeOutputManager::isEmitting, this,
        pipeline::removeDuplicates<bool>(pipeline::deliverOnMain<bool>(
            [weakInput](const bool& emitting) {
                if (weakInput)
                    weakInput->setSuspendedForOutput(emitting);
            },
            this)));

    // Switching off the last protocol stops the output; switching one on
    // does not start it.
    const auto stopWhenAllOff = [weakOutput] {
        if (weakOutput && !weakOutput->artnetEnabled() && !weakOutput->sacnEnabled() && !weakOutput->mtcEnabled())
            weakOutput->stop();
    };
    const auto onMain = [this, stopWhenAllOff](bool) {
        QPointer<TimecodeWiring> guard(this);
        runOnMain([guard, stopWhenAllOff] {
            if (guard)
                stopWhenAllOff();
        });
    };
    m_subscriptions += QObject::connect(&output, &TimecodeOutputManager::artnetEnabledChanged, this, onMain);
    m_subscriptions += QObject::connect(&output, &TimecodeOutputManager::sacnEnabledChanged, this, onMain);
    m_subscriptions += QObject::connect(&output, &TimecodeOutputManager::mtcEnabledChanged, this, onMain);

    // The output follows playback: away from playback it stops and lets go
    // of its socket; scrubbing the live take back stops it. The recording's
    // frame rate comes from the cue manager. The player that plays, feeds
    // and navigates is joined here once the application has one.
    auto link = std::make_unique<TimecodeOutputPlaybackLink>(weakState, weakOutput);
    QPointer<CueManager> weakCues(&m_managers.cueManager());
    TimecodeOutputPlaybackLink::Recording recording;
    recording.sidecarFrameRate = [weakCues]() -> std::optional<double> {
        if (!weakCues || !weakCues->sidecarMeta)
            return std::nullopt;
        return weakCues->sidecarMeta->frameRate;
    };
    recording.isDropFrame = [weakCues] { return weakCues && weakCues->isDropFrame(); };
    // Continuity is the timecode agreeing with the picture in its segment;
    // the scan counts once it belongs to the open recording.
    recording.isTimecodeContinuous = [weakCues](double time) {
        return !weakCues || weakCues->timecodeAgreesWithVideo(time);
    };
    recording.hasScannedLTCTrack = [weakCues] { return weakCues && weakCues->hasScanForOpenFile(); };
    link->setRecording(recording);
    TimecodeOutputPlaybackLink* follow = link.get();
    m_timecodePlaybackLink = std::move(link);
    output.setScrubSnapshotProvider([follow](double time) { return follow->scrubSnapshot(time); });
    m_subscriptions += pipeline::observe(
        &state, &AppState::modeStateChanged, &AppState::modeState, this,
        pipeline::deliverOnMain<AppMode>([follow](const AppMode& mode) { follow->modeChanged(mode); }, this));
    m_subscriptions += pipeline::observe(
        &state, &AppState::timeshiftScrubbingChanged, &AppState::timeshiftScrubbing, this,
        pipeline::deliverOnMain<bool>([follow](const bool&) { follow->syncToPlayback(); }, this));

    // The NDI programme source: its embedded timecode is one of the inputs
    // (its recording tally is part of the programme feed, AppWiringNDIOutput.cpp).
    NDIManager& ndi = m_managers.ndiManager();
    m_subscriptions += connect(&ndi, &NDIManager::timecodeReadingArrived, this,
                               [weakInput](const NDITimecode::Reading& reading) {
                                   if (weakInput)
                                       weakInput->ingestNDIReading(reading);
                               });
}

void TimecodeWiring::wireTimecodeTrigger()
{
    AppState& state = m_managers.appState();
    TimecodeRecordTrigger& trigger = m_managers.timecodeRecordTrigger();
    QPointer<AppState> weakState(&state);
    QPointer<TimecodeRecordTrigger> weakTrigger(&trigger);

    trigger.bind(state.timecodeClock());
    trigger.setOnStart([weakState] {
        if (!weakState || weakState->isRecording() || weakState->modeState() != AppMode::live)
            return false;
        weakState->raiseRequest(AppState::RaisedRequest::record, __FILE__, __LINE__);
        return true;
    });
    trigger.setOnStop([weakState]() -> std::optional<QString> {
        if (!weakState || !weakState->isRecording())
            return std::nullopt;
        switch (weakState->submitStopRequest(StopReason::timecodeSilent(), QStringLiteral("timecode"), __FILE__,
                                             __LINE__)) {
        case StopDecision::stop:
            return std::nullopt;
        case StopDecision::confirm:
            return QStringLiteral("waiting for the operator to confirm");
        case StopDecision::refuse:
            break;
        }
        return QStringLiteral("encoder restart in progress");
    });

    m_subscriptions += pipeline::observe(&state, &AppState::isRecordingChanged, &AppState::isRecording, this,
                                         pipeline::removeDuplicates<bool>(pipeline::deliverOnMain<bool>(
                                             [weakTrigger](const bool& recording) {
                                                 if (weakTrigger)
                                                     weakTrigger->recordingChanged(recording);
                                             },
                                             this)));
    m_subscriptions += pipeline::observe(
        &state, &AppState::encoderRestartChanged, &AppState::encoderRestart, this,
        pipeline::deliverOnMain<EncoderRestartState>(
            [weakTrigger](const EncoderRestartState& restart) {
                if (!weakTrigger)
                    return;
                switch (restart.kind()) {
                case EncoderRestartState::Kind::restarting:
                    weakTrigger->beginRestartCarry();
                    break;
                case EncoderRestartState::Kind::ready:
                    weakTrigger->claimRestartCarry();
                    break;
                case EncoderRestartState::Kind::abandoned:
                    weakTrigger->clearRestartCarry();
                    break;
                case EncoderRestartState::Kind::idle:
                    break;
                }
            },
            this));
}

void TimecodeWiring::applyActiveTimecode(const QString& text, LTCStatus status, std::optional<double> fps)
{
    AppState& state = m_managers.appState();
    NetworkTimecodeManager& input = m_managers.networkTimecode();
    const TimecodeSource source = input.activeSource();
    if (state.timecodeSource() != source)
        state.setTimecodeSource(source);
    if (state.timecodeClock().currentLTC() != text)
        state.timecodeClock().setCurrentLTC(text);
    if (state.ltcStatus() != status)
        state.setLtcStatus(status);
    if (state.detectedFps() != fps)
        state.setDetectedFps(fps);
    // LTC from audio reports a rate only once a second boundary proved it,
    // and the speed it plays at beside it.
    const std::optional<double> speed =
        source == TimecodeSource::ltcAudio && status == LTCStatus::locked && fps ? LTCDecoder::shared()->lastSpeed()
                                                                                  : std::nullopt;
    if (state.ltcSpeed() != speed)
        state.setLtcSpeed(speed);
    // Until then the input is locking: no LOCKED line, and the take's runs
    // wait for the rate (a guessed one counts labels that were never sent).
    const bool locking = status == LTCStatus::locked && source == TimecodeSource::ltcAudio && !fps;
    const bool placeholder = text == QLatin1String("--:--:--:--");
    if (status == LTCStatus::locked && !locking && !placeholder) {
        state.lastGoodTimecode = text;
        state.lastGoodFps = fps;
        state.lastTimecodeAt = QDateTime::currentDateTimeUtc();
    }

    // Weak LTC before its rate is proven waits too.
    const bool unproven = source == TimecodeSource::ltcAudio && status != LTCStatus::noSignal && !fps;
    if (state.isRecording() && !unproven) {
        // LTC from audio: a run starts on the label its sound has where it
        // starts in the take, not on the label of the frame read last.
        TimecodeRunTracker::LabelAt labelAt;
        if (source == TimecodeSource::ltcAudio && state.recordingTimestamp.clock())
            labelAt = [take = state.recordingTimestamp.clock()](double videoTime) -> std::optional<QString> {
                const auto label = LTCDecoder::shared()->labelAt(*take, videoTime);
                return label ? std::optional(label->description()) : std::nullopt;
            };
        m_managers.cueManager().recordTimecodeSample(text, status, source, sourceDetail(source, input, m_managers.audioSetup()),
                                                     state.recordingTimestamp, std::max(1.0, fps.value_or(25.0)), labelAt);
    }

    const double rate = fps.value_or(0);
    // A LOCKED line names a label and the source it came from, with its rate
    // when the source has one (LTC from audio always, once proven).
    const bool lockedToLog = status != LTCStatus::locked || (!locking && !placeholder);
    if (lockedToLog
        && (status != m_lastReportedStatus
            || (status == LTCStatus::locked
                && (std::abs(rate - m_lastReportedRate) > 0.1 || m_lastReportedSource != source)))) {
        QString line;
        switch (status) {
        case LTCStatus::locked: {
            line = QStringLiteral("LOCKED ") + text;
            if (fps)
                line += QStringLiteral(" @ ") + QString::number(rate, 'f', 2) + QStringLiteral("fps");
            if (source == TimecodeSource::ltcAudio) {
                const AudioSetupManager& audio = m_managers.audioSetup();
                line += QStringLiteral(" (device: ") + ltcInputDeviceName(audio).value_or(QStringLiteral("unknown"))
                        + QStringLiteral(" ch ") + QString::number(audio.ltcChannelIndex() + 1) + QLatin1Char(')');
            } else {
                const std::optional<QString> detail = sourceDetail(source, input, m_managers.audioSetup());
                line += QStringLiteral(" (") + rawValue(source) + (detail ? QStringLiteral(": ") + *detail : QString())
                        + QLatin1Char(')');
            }
            break;
        }
        case LTCStatus::weakSignal:
            line = QStringLiteral("WEAK SIGNAL, ") + text;
            break;
        case LTCStatus::noSignal:
            line = QStringLiteral("NO SIGNAL (last: ")
                   + (m_lastLockedTimecode.isEmpty() ? QStringLiteral("\u2014") : m_lastLockedTimecode)
                   + QLatin1Char(')');
            break;
        }
        m_managers.log().info(QStringLiteral("ltc"), line);
        m_lastReportedStatus = status;
        m_lastReportedRate = rate;
        m_lastReportedSource = source;
    }
    if (status == LTCStatus::locked && !placeholder)
        m_lastLockedTimecode = text;

    OSCManager& osc = m_managers.oscManager();
    osc.sendCompanionState(QStringLiteral("timecode"),
                           status == LTCStatus::locked ? text.left(8) : QStringLiteral("--:--:--"));
    // A lock sends its rate once proven, and none before: while LTC from
    // audio is locking onto another tape, the rate of the tape before is
    // taken back rather than repeated beside the new labels.
    if (status == LTCStatus::locked)
        osc.sendCompanionState(QStringLiteral("fps"), fps ? QString::number(*fps, 'f', 2) : QString());
    const LTCStatus shown = state.ltcStatus();
    osc.sendCompanionState(QStringLiteral("ltc_status"), ltcStatusText(shown));
    QString sinceCue;
    if (const auto cueAt = state.lightingCueUpdatedAt())
        sinceCue = QString::number(cueAt->msecsTo(QDateTime::currentDateTimeUtc()) / 1000);
    osc.sendCompanionState(QStringLiteral("time_since_cue"), sinceCue);
}

void TimecodeWiring::recordTimecodeSourceChange(const QString& message)
{
    m_managers.log().info(QStringLiteral("timecode"), message);
    AppState& state = m_managers.appState();
    if (!state.isRecording())
        return;
    stampLiveShowEvent(state, m_managers.cueManager(), QStringLiteral("Timecode"), message);
}

}  // namespace corvallet
