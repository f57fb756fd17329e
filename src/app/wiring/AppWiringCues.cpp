// Cue intake links: console cues from the OSC cue input become the current
// cue state and, while a take records, cues of that take stamped with the
// recording time and the current timecode.

#include "app/wiring/AppWiringCues.h"

#include "app/managers/AppManagers.h"
#include "log/AppLogManager.h"
#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "cues/ConsoleCueIntake.h"
#include "cues/CueManager.h"
#include "cues/CueSnapshotManager.h"
#include "foundation/Clock.h"
#include "foundation/Subscriptions.h"
#include "foundation/MainThread.h"
#include "osc/ConsoleType.h"
#include "osc/OSCManager.h"
#include "model/LXCue.h"
#include "model/LXTrackKey.h"
#include "model/RecordText.h"

#include <QDateTime>

#include <algorithm>
#include <any>
#include <cmath>

namespace corvallet {

namespace {

const QString kUnreadableCueNumberToast =
    QStringLiteral("Corvallet couldn't read a cue number from the desk's message. Kept it as cue 0.");
constexpr auto kUnreadableToastLifetime = std::chrono::seconds(8);

}  // namespace

void wireCues(AppManagers& managers, Subscriptions& subscriptions, QObject* context)
{
    OSCManager& osc = managers.oscManager();
    QPointer<QObject> self(context);
    AppManagers* app = &managers;

    subscriptions.add(QObject::connect(&osc, &OSCManager::cueNumberUnreadable, context, [self, app] {
        if (self)
            showUnreadableCueNumber(*app);
    }));

    // The OSC manager hands each decoded cue over on the main thread; the
    // list or sequence and the arrival of its datagram are taken now, and
    // the cues of one turn are taken in together once the manager is done
    // with that turn's packets.
    QPointer<OSCManager> weakOSC(&osc);
    auto batch = std::make_shared<consolecues::Batch>(managers.mainScheduler(), managers.appState(),
                                                      managers.cueManager(), [self, app](const consolecues::ConsoleCue& arrival) {
                                                          if (self)
                                                              ingestConsoleCue(*app, arrival);
                                                      });
    // The take as the cue input's own thread stamps against it: the
    // recording state, the take's clock and the timecode, published as they
    // change.
    AppState& state = managers.appState();
    const std::shared_ptr<LiveCueLane> lane = managers.cueManager().liveCueLane();
    lane->setClock(state.recordingTimestamp.reader());
    lane->setRecording(state.isRecording());
    lane->setTimecode(state.timecodeClock().currentLTC());
    QPointer<AppState> weakState(&state);
    subscriptions.add(QObject::connect(&state, &AppState::isRecordingChanged, context, [weakState, weakOSC, lane] {
        if (!weakState)
            return;
        // A take starts: each host's share of what enters it is whole again;
        // it ends: the place lent to the desk that started it is given back.
        if (weakOSC) {
            if (weakState->isRecording())
                weakOSC->startTakeCueShare();
            else
                weakOSC->endTakeCueShare();
        }
        lane->setRecording(weakState->isRecording());
    }));
    subscriptions.add(QObject::connect(&state.timecodeClock(), &TimecodeClock::currentLTCChanged, context,
                                       [lane](const QString& text) { lane->setTimecode(text); }));
    // On the input's queue: each console cue is matched to its list or
    // sequence and stamped into the take (its journal has it before the
    // main thread runs); the main thread gets it below to show it.
    // The answer is filled in place (its room kept from the last cue), and
    // what it holds is let go on the main thread once the cue is taken in.
    osc.setCueTaker(
        [&osc, lane](const LXCue& cue, std::optional<std::chrono::nanoseconds> arrivedAt, std::any& answer) {
            auto* arrival = std::any_cast<consolecues::ConsoleCue>(&answer);
            if (!arrival)
                arrival = &answer.emplace<consolecues::ConsoleCue>();
            arrival->cue = cue;
            arrival->arrivedAt = arrivedAt;
            arrival->isEos = osc.detectedConsole() == ConsoleType::eos;
            const consolecues::Track track =
                consolecues::matchTrack(cue, osc.effectiveMA3Sequence(), osc.effectiveEosCueList());
            arrival->ma3Sequence = track.ma3Sequence;
            arrival->eosCueList = track.eosCueList;
            arrival->stamped.reset();
            // The journal's queue is woken once the reader's batch is all
            // stamped and handed over (below).
            arrival->stamped = consolecues::stamp(*lane, *arrival, true);
        },
        [](std::any& answer) {
            if (auto* arrival = std::any_cast<consolecues::ConsoleCue>(&answer)) {
                arrival->cue = {};
                arrival->stamped.reset();
            }
        },
        [lane] { lane->wakeJournal(); });
    subscriptions.add(QObject::connect(&osc, &OSCManager::cueReceived, context, [weakOSC, batch](const LXCue& cue) {
        if (const std::any* taken = weakOSC ? weakOSC->messageCueTaken() : nullptr) {
            if (const auto* arrival = std::any_cast<consolecues::ConsoleCue>(taken)) {
                batch->add(*arrival);
                return;
            }
        }
        consolecues::ConsoleCue arrival;
        arrival.cue = cue;
        consolecues::Track track;
        if (weakOSC) {
            arrival.arrivedAt = weakOSC->messageArrival();
            arrival.isEos = weakOSC->detectedConsole() == ConsoleType::eos;
            track = consolecues::matchTrack(cue, weakOSC->effectiveMA3Sequence(), weakOSC->effectiveEosCueList());
        } else {
            track = consolecues::matchTrack(cue, std::nullopt, std::nullopt);
        }
        arrival.ma3Sequence = track.ma3Sequence;
        arrival.eosCueList = track.eosCueList;
        batch->add(std::move(arrival));
    }));
    // The input's turn is over: its cues go into the take in this turn, not
    // one turn of the main thread later.
    subscriptions.add(QObject::connect(&osc, &OSCManager::cueBatchEnded, context, [batch] { batch->takeNow(); }));
}

std::function<void(double, const QString&)> audioConsoleSceneHandler(AppManagers& managers, QObject* context)
{
    QPointer<QObject> self(context);
    AppManagers* app = &managers;
    return [self, app](double number, const QString& name) {
        // The link may call from its own queue; the values and the moment
        // they came are copied and taken in on the main thread.
        const std::chrono::nanoseconds arrivedAt = monotonicNow();
        runOnMain([self, app, number, name, arrivedAt] {
            if (self)
                ingestAudioConsoleScene(*app, number, name, arrivedAt);
        });
    };
}

void ingestAudioConsoleScene(AppManagers& managers, double number, const QString& name,
                             std::optional<std::chrono::nanoseconds> arrivedAt)
{
    AppLogManager& log = managers.log();
    consolecues::takeAudioScene(managers.appState(), managers.cueManager(), number, name, arrivedAt,
                                [&log](const QString& line) { log.info(QStringLiteral("cue"), line); });
}

void showUnreadableCueNumber(AppManagers& managers)
{
    AppState& state = managers.appState();
    state.setSafetyToast(kUnreadableCueNumberToast);
    QPointer<AppState> weakState(&state);
    managers.mainScheduler().schedule(kUnreadableToastLifetime, [weakState] {
        // A different toast shown meanwhile stays.
        if (weakState && weakState->safetyToast() == kUnreadableCueNumberToast)
            weakState->setSafetyToast(std::nullopt);
    });
}

void ingestConsoleCue(AppManagers& managers, bool isEos, const LXCue& cue, std::optional<qint64> ma3Sequence,
                      std::optional<qint64> eosCueList, std::optional<std::chrono::nanoseconds> arrivedAt)
{
    ingestConsoleCue(managers, {isEos, cue, ma3Sequence, eosCueList, arrivedAt});
}

void ingestConsoleCue(AppManagers& managers, const consolecues::ConsoleCue& arrival)
{
    const LXCue& cue = arrival.cue;
    AppState& state = managers.appState();
    OSCManager& osc = managers.oscManager();
    CueManager& cues = managers.cueManager();
    AppLogManager& log = managers.log();
    const QMap<QString, QString> trackNames = osc.lxTrackNames();
    const consolecues::Outcome outcome = consolecues::take(
        state, cues, arrival,
        {&trackNames, osc.detectedEosCueList(), osc.detectedMA3SequenceNumber()},
        [&log](const QString& line) { log.info(QStringLiteral("cue"), line); });
    if (outcome.becameCurrent) {
        osc.sendCompanionState(QStringLiteral("cue_number"), formatG(cue.cueNumber));
        osc.sendCompanionState(QStringLiteral("cue_label"), cue.label);
    }

    // The reference still of the picture after the cue; without a snapshot
    // folder (no take prepared it) none is taken.
    if (outcome.recorded && !cues.cues().isEmpty() && state.cueSnapshotsEnabled()) {
        CueSnapshotManager& snapshots = managers.cueSnapshots();
        snapshots.captureSnapshot(cues.cues().last(), snapshots.currentSnapshotDir());
    }
}

}  // namespace corvallet
