// Cue intake links: console cues from the OSC cue input become the current
// cue state and, while a take records, cues of that take stamped with the
// recording time and the current timecode.

#include "app/AppWiringCues.h"

#include "app/AppManagers.h"
#include "log/AppLogManager.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "cues/CueSnapshotManager.h"
#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "osc/ConsoleType.h"
#include "osc/OSCManager.h"
#include "model/LXCue.h"
#include "model/LXTrackKey.h"
#include "model/RecordText.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

const QString kUnreadableCueNumberToast =
    QStringLiteral("Corvallet couldn't read a cue number from the desk's message. Kept it as cue 0.");
constexpr auto kUnreadableToastLifetime = std::chrono::seconds(8);
// Scene numbers beyond this are recorded at the limit.
constexpr double kSceneNumberLimit = 1'000'000'000.0;

}  // namespace

void wireCues(AppManagers& managers, QObject* context)
{
    OSCManager& osc = managers.oscManager();
    QPointer<QObject> self(context);
    AppManagers* app = &managers;

    osc.onUnreadableCueNumber = [self, app] {
        if (self)
            showUnreadableCueNumber(*app);
    };

    // The OSC manager hands each decoded cue over on the main thread; the
    // list or sequence and the arrival of its datagram are taken now, and
    // the cue is taken in on a later turn, once the manager is done with the
    // packet.
    QPointer<OSCManager> weakOSC(&osc);
    Scheduler* main = &managers.mainScheduler();
    osc.onCue = [self, app, weakOSC, main](const LXCue& cue) {
        bool isEos = false;
        std::optional<qint64> sequence;
        std::optional<qint64> list;
        std::optional<std::chrono::nanoseconds> arrivedAt;
        if (weakOSC) {
            arrivedAt = weakOSC->messageArrival();
            isEos = weakOSC->detectedConsole() == ConsoleType::eos;
            if (cue.ma3SequenceNumber)
                sequence = cue.ma3SequenceNumber;
            else if (!cue.ma3SequenceName)
                sequence = weakOSC->effectiveMA3Sequence();
            list = cue.eosCueList ? cue.eosCueList : std::optional<qint64>(weakOSC->effectiveEosCueList());
        } else {
            sequence = cue.ma3SequenceNumber;
            list = cue.eosCueList;
        }
        main->post([self, app, isEos, cue, sequence, list, arrivedAt] {
            if (self)
                ingestConsoleCue(*app, isEos, cue, sequence, list, arrivedAt);
        });
    };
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
    AppState& state = managers.appState();
    const QString numberText = formatG(number);
    state.setCurrentAudioScene(name.isEmpty() ? QStringLiteral("Scene ") + numberText
                                              : QStringLiteral("Scene ") + numberText + QStringLiteral(", ") + name);
    if (!state.isRecording())
        return;

    // The take's record keeps a number its readers can hold; the log shows
    // the number as received.
    LXCue cue;
    cue.page = 1;
    cue.cueNumber = std::isfinite(number) ? std::clamp(number, -kSceneNumberLimit, kSceneNumberLimit) : 0;
    cue.label = singleLineLabel(name);
    const QString ltc = state.timecodeClock().currentLTC();
    const double videoTime = arrivedAt ? state.recordingTimestamp.at(*arrivedAt) : state.recordingTimestamp.seconds();
    managers.cueManager().addCue(cue, ltc, CueSource::audioConsole, std::nullopt, std::nullopt, videoTime);
    const QString labelPart = name.isEmpty() ? QString() : QStringLiteral(" \"") + name + QLatin1Char('"');
    managers.log().info(QStringLiteral("cue"), QStringLiteral("Audio console \u2192 Scene ") + numberText + labelPart
                                                     + QStringLiteral(" | LTC ") + ltc + QStringLiteral(" +")
                                                     + QString::number(videoTime, 'f', 1) + QLatin1Char('s'));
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
    AppState& state = managers.appState();
    OSCManager& osc = managers.oscManager();
    CueManager& cues = managers.cueManager();

    const QString kind = isEos ? QStringLiteral("Eos") : QStringLiteral("GrandMA3");
    const QString numberText = formatG(cue.cueNumber);
    const QString labelPart = cue.label.isEmpty() ? QString() : QStringLiteral(" \"") + cue.label + QLatin1Char('"');
    QString listName;
    if (isEos) {
        const auto detected = osc.detectedEosCueList();
        listName = QStringLiteral("List ") + (detected ? QString::number(*detected) : QStringLiteral("?"));
    } else {
        const auto detected = osc.detectedMA3SequenceNumber();
        listName = QStringLiteral("Seq ") + (detected ? QString::number(*detected) : QStringLiteral("?"));
    }

    const CueSource source = isEos ? CueSource::eos : CueSource::grandMA3;
    const std::optional<qint64> trackSequence = isEos ? std::nullopt : ma3Sequence;
    const std::optional<qint64> trackList = isEos ? eosCueList : std::nullopt;
    const std::optional<QString> trackName = isEos ? std::nullopt : cue.ma3SequenceName;
    const std::optional<QString> trackKey = lxTrackKey(source, trackSequence, trackList, trackName);

    QString displayName;
    if (trackKey)
        displayName = osc.lxTrackNames().value(*trackKey);
    cues.noteLXTrackSeen(source, trackSequence, trackList, trackName,
                         !displayName.isEmpty() ? displayName : (isEos ? QString() : trackName.value_or(QString())),
                         cue.cueNumber, cue.label);

    if (trackKey) {
        auto byTrack = state.lightingCueByTrack();
        byTrack.insert(*trackKey, cue);
        state.setLightingCueByTrack(byTrack);
        for (const LXTrackInfo& track : cues.seenLXTracks()) {
            if (track.key != *trackKey)
                continue;
            auto names = state.lxTrackDisplayNames();
            names.insert(*trackKey, track.name.isEmpty() ? track.label : track.name);
            state.setLxTrackDisplayNames(names);
            break;
        }
    }

    // With two or more tracks and a chosen main track, only that track's
    // cues are the current cue.
    bool isMainTrack = true;
    if (cues.seenLXTracks().size() >= 2) {
        if (const auto mainKey = cues.liveMainLXTrackKey())
            isMainTrack = trackKey && *trackKey == *mainKey;
    }
    if (isMainTrack) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        state.setLightingCue(cue);
        state.setLightingCueUpdatedAt(now);
        state.recordLightingCueFire(cue.cueNumber, now);
        osc.sendCompanionState(QStringLiteral("cue_number"), numberText);
        osc.sendCompanionState(QStringLiteral("cue_label"), cue.label);
    }

    if (!state.isRecording()) {
        managers.log().info(QStringLiteral("cue"), kind + QLatin1Char(' ') + listName + QStringLiteral(" \u2192 Cue ")
                                                         + numberText + labelPart + QStringLiteral(" (not recording)"));
        return;
    }

    const QString ltc = state.timecodeClock().currentLTC();
    const double videoTime = arrivedAt ? state.recordingTimestamp.at(*arrivedAt) : state.recordingTimestamp.seconds();
    cues.addCue(cue, ltc, source, std::nullopt, trackSequence, videoTime, trackList, trackName);
    managers.log().info(QStringLiteral("cue"), kind + QLatin1Char(' ') + listName + QStringLiteral(" \u2192 Cue ")
                                                     + numberText + labelPart + QStringLiteral(" | LTC ") + ltc
                                                     + QStringLiteral(" +") + QString::number(videoTime, 'f', 1)
                                                     + QLatin1Char('s'));

    // The reference still of the picture after the cue; without a snapshot
    // folder (no take prepared it) none is taken.
    if (!cues.cues().isEmpty() && state.cueSnapshotsEnabled()) {
        CueSnapshotManager& snapshots = managers.cueSnapshots();
        snapshots.captureSnapshot(cues.cues().last(), snapshots.currentSnapshotDir());
    }
}

}  // namespace corvallet
