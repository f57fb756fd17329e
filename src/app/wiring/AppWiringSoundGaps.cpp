#include "app/wiring/AppWiringSoundGaps.h"

#include "app/live/LiveShowEvents.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/Subscriptions.h"
#include "model/ShowEvent.h"
#include "recorder/RecordingManager.h"

#include <QDateTime>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <map>
#include <memory>

namespace corvallet {

namespace {

// Gaps of one track closer than this to the last lie in one stretch.
constexpr double kStretchJoinSeconds = 5.0;
// A stretch is told at most this long after its first gap (or at its take's
// end, when that comes first).
constexpr std::chrono::seconds kStretchTellDelay{5};

struct UnheardStretch {
    double start = 0;
    double end = 0;
    double unheard = 0;
    int gaps = 0;
    std::uint64_t number = 0;
};

// The stretches not told yet, by take, then by track; what was told of a
// stopped take, until its end says whether its movie waits on its folder,
// and then, for a take whose movie does, until its late finish rewrites its
// record.
struct SoundGapsReport {
    std::map<QString, QMap<QString, UnheardStretch>> takes;
    std::map<QString, QList<ShowEvent>> told;
    QSet<QString> unfinished;
    std::uint64_t next = 0;
};

QString stretchText(const QString& track, const UnheardStretch& stretch)
{
    if (stretch.gaps == 1)
        return QStringLiteral("%1 holds %2 s of silence it did not hear from %3 s to %4 s of the take: its device or "
                              "sound server gave no sound then")
            .arg(track, QString::number(stretch.unheard, 'f', 2), QString::number(stretch.start, 'f', 2),
                 QString::number(stretch.end, 'f', 2));
    return QStringLiteral("%1 holds %2 s of silence it did not hear in %3 gaps between %4 s and %5 s of the take: "
                          "its sound server lost that much sound")
        .arg(track, QString::number(stretch.unheard, 'f', 2), QString::number(stretch.gaps),
             QString::number(stretch.start, 'f', 2), QString::number(stretch.end, 'f', 2));
}

}  // namespace

std::function<QList<ShowEvent>(const QString&)> wireSoundGaps(AppManagers& managers, Subscriptions& subscriptions,
                                                             std::function<LiveTakeController*()> takes)
{
    auto report = std::make_shared<SoundGapsReport>();
    QPointer<AppState> state(&managers.appState());
    QPointer<CueManager> cues(&managers.cueManager());
    QPointer<RecordingManager> recorder(&managers.recordingManager());
    // Into the record of the stretch's own take: while it records, at its
    // current time; once stopped, at the stretch's start, into the record
    // its finish is to save (the cue manager may hold the next take by then).
    const auto tell = [report, state, cues, recorder, takes](const QString& take, const QString& track) {
        const auto owned = report->takes.find(take);
        if (owned == report->takes.end())
            return;
        const auto found = owned->second.constFind(track);
        if (found == owned->second.constEnd())
            return;
        const UnheardStretch stretch = *found;
        owned->second.erase(found);
        if (owned->second.isEmpty())
            report->takes.erase(owned);
        if (!state || !cues)
            return;
        const QString text = stretchText(track, stretch);
        if (recorder && recorder->isRecording() && recorder->outputURL() == take && cues->liveTakeURL == take) {
            stampLiveShowEvent(*state, *cues, QStringLiteral("Recording"), QStringLiteral("Sound missing"), text);
            return;
        }
        ShowEvent event;
        event.id = QUuid::createUuid();
        event.videoTimestamp = stretch.start;
        event.wallClock = QDateTime::currentDateTimeUtc();
        event.source = QStringLiteral("Recording");
        event.title = QStringLiteral("Sound missing");
        event.detail = text;
        report->told[take].append(event);
        (void)addShowEventToStoppedTake(*cues, takes ? takes() : nullptr, take, event);
    };
    RecordingManager& recording = managers.recordingManager();
    subscriptions.add(QObject::connect(
        &recording, &RecordingManager::soundUnheard, &managers.appState(),
        [report, tell, scheduler = &managers.mainScheduler()](const QString& take, const QString& track,
                                                              double start, double seconds) {
            QMap<QString, UnheardStretch>* stretches = &report->takes[take];
            auto found = stretches->find(track);
            if (found != stretches->end() && start - found->end > kStretchJoinSeconds) {
                tell(take, track);
                stretches = &report->takes[take];
                found = stretches->end();
            }
            if (found == stretches->end()) {
                UnheardStretch stretch;
                stretch.start = start;
                stretch.number = ++report->next;
                found = stretches->insert(track, stretch);
                const std::uint64_t number = stretch.number;
                (void)scheduler->schedule(kStretchTellDelay, [report, tell, take, track, number] {
                    const auto owned = report->takes.find(take);
                    if (owned == report->takes.end())
                        return;
                    const auto pending = owned->second.constFind(track);
                    if (pending != owned->second.constEnd() && pending->number == number)
                        tell(take, track);
                });
            }
            found->end = start + seconds;
            found->unheard += seconds;
            ++found->gaps;
        }));
    // The take's end: what is left is told before its record is saved. A
    // movie its folder kept unfinished has that record rewritten from its
    // journal once it is finished after all: the stretches told once the
    // take had left the cue state are kept for that rewrite.
    const auto ended = [report, tell](const QString& take, bool unfinished) {
        if (const auto owned = report->takes.find(take); owned != report->takes.end()) {
            const QStringList tracks = owned->second.keys();
            for (const QString& track : tracks)
                tell(take, track);
        }
        if (unfinished)
            report->unfinished.insert(take);
        else if (!report->unfinished.contains(take))
            report->told.erase(take);
    };
    subscriptions.add(QObject::connect(&recording, &RecordingManager::soundUnheardEnded, &managers.appState(), ended));
    return [report, ended](const QString& take) {
        // A late finish that lands before the take's end was told ends it here.
        if (!report->unfinished.contains(take))
            ended(take, true);
        report->unfinished.remove(take);
        const auto told = report->told.find(take);
        if (told == report->told.end())
            return QList<ShowEvent>{};
        const QList<ShowEvent> events = told->second;
        report->told.erase(told);
        return events;
    };
}

}  // namespace corvallet
