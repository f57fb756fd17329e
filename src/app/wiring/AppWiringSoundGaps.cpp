#include "app/wiring/AppWiringSoundGaps.h"

#include "app/live/LiveShowEvents.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/Subscriptions.h"
#include "recorder/RecordingManager.h"

#include <QMap>
#include <QPointer>

#include <chrono>
#include <memory>

namespace corvallet {

namespace {

// Gaps of one track closer than this to the last lie in one stretch.
constexpr double kStretchJoinSeconds = 5.0;
// A stretch is told at most this long after its first gap.
constexpr std::chrono::seconds kStretchTellDelay{5};

struct UnheardStretch {
    double start = 0;
    double end = 0;
    double unheard = 0;
    int gaps = 0;
    std::uint64_t number = 0;
};

struct SoundGapsReport {
    QString take;
    QMap<QString, UnheardStretch> stretches;  // by track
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

void wireSoundGaps(AppManagers& managers, Subscriptions& subscriptions)
{
    auto report = std::make_shared<SoundGapsReport>();
    QPointer<AppState> state(&managers.appState());
    QPointer<CueManager> cues(&managers.cueManager());
    // Into the record of the take still live, never a later one's.
    const auto tell = [report, state, cues](const QString& track) {
        const auto found = report->stretches.constFind(track);
        if (found == report->stretches.constEnd())
            return;
        const UnheardStretch stretch = *found;
        report->stretches.erase(found);
        if (state && cues && cues->liveTakeURL == report->take)
            stampLiveShowEvent(*state, *cues, QStringLiteral("Recording"), QStringLiteral("Sound missing"),
                               stretchText(track, stretch));
    };
    const auto tellAll = [report, tell] {
        const QStringList tracks = report->stretches.keys();
        for (const QString& track : tracks)
            tell(track);
    };
    RecordingManager& recorder = managers.recordingManager();
    subscriptions.add(QObject::connect(
        &recorder, &RecordingManager::soundUnheard, &managers.appState(),
        [report, tell, tellAll, scheduler = &managers.mainScheduler()](const QString& take, const QString& track,
                                                                       double start, double seconds) {
            if (take != report->take) {
                tellAll();
                report->take = take;
            }
            auto found = report->stretches.find(track);
            if (found != report->stretches.end() && start - found->end > kStretchJoinSeconds) {
                tell(track);
                found = report->stretches.end();
            }
            if (found == report->stretches.end()) {
                UnheardStretch stretch;
                stretch.start = start;
                stretch.number = ++report->next;
                found = report->stretches.insert(track, stretch);
                const std::uint64_t number = stretch.number;
                (void)scheduler->schedule(kStretchTellDelay, [report, tell, track, number] {
                    const auto pending = report->stretches.constFind(track);
                    if (pending != report->stretches.constEnd() && pending->number == number)
                        tell(track);
                });
            }
            found->end = start + seconds;
            found->unheard += seconds;
            ++found->gaps;
        }));
    // The take's end: what is left is told before its record is saved.
    subscriptions.add(QObject::connect(&recorder, &RecordingManager::isRecordingChanged, &managers.appState(),
                                       [tellAll](bool recording) {
                                           if (!recording)
                                               tellAll();
                                       }));
}

}  // namespace corvallet
