// What the take could not write: the picture its writer could not write
// (the top banner while it is lost and after, and the show events of the
// take's record) and the cues its journal could not write (the top banner
// while they are held in memory only).

#include "app/wiring/AppWiringPictureLoss.h"

#include "app/live/LiveShowEvents.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Subscriptions.h"
#include "recorder/RecordingManager.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <map>
#include <memory>

namespace corvallet {

namespace {

// What the wiring remembers of the take being reported, and of the takes
// whose end went into their record: the "Picture missing" event of a take
// whose movie waits on its folder is held for its late finish's record
// rewrite, which rebuilds the record from the journal.
struct PictureLossReport {
    QString take;
    QUuid banner;
    int holesStamped = 0;
    QSet<QString> endsTold;
    std::map<QString, QList<ShowEvent>> heldForLateFinish;
};

}  // namespace

namespace {

// The cue journal that stalls or fails a write: a failure banner naming the
// journal and the records held in memory only, shown unless another failure
// (the picture lost) holds the strip; gone once the journal takes its writes
// again with none failed.
void wireCueJournalHealth(AppManagers& managers, Subscriptions& subscriptions)
{
    auto banner = std::make_shared<QUuid>(QUuid::createUuid());
    QPointer<AppState> state(&managers.appState());
    QPointer<CueManager> cues(&managers.cueManager());
    subscriptions.add(QObject::connect(
        &managers.cueManager(), &CueManager::cueJournalHealthChanged, &managers.appState(), [banner, state, cues] {
            if (!state || !cues)
                return;
            const CueJournal::Health& health = cues->cueJournalHealth();
            const std::optional<TopBanner> shown = state->topBanner();
            const bool ours = shown && shown->id == *banner;
            if (!health.troubled()) {
                if (ours)
                    state->setTopBanner(std::nullopt);
                return;
            }
            if (shown && shown->isFailure && !ours)
                return;
            state->setTopBanner(TopBanner{*banner, QStringLiteral("Cues not reaching the disk: ") + cueJournalText(
                                                       health, QDir::toNativeSeparators(cues->cueJournalPath())),
                                          true, true});
        }));
}

}  // namespace

QString cueJournalText(const CueJournal::Health& health, const QString& journal)
{
    QStringList parts;
    if (health.stalled)
        parts.append(QStringLiteral("the cue journal %1 takes no writes: %2 cue(s), note(s) and event(s) are held in "
                                    "memory only")
                         .arg(journal, QString::number(health.waiting)));
    if (health.failed > 0)
        parts.append(QStringLiteral("%1 cue(s), note(s) and event(s) could not be written to the cue journal %2 (%3)")
                         .arg(QString::number(health.failed), journal, health.lastFailure));
    return parts.join(QStringLiteral("; "));
}

QString pictureMissingText(const TakePictureLoss::Summary& loss)
{
    const QString folder = QDir::toNativeSeparators(loss.folder);
    if (!loss.any() || loss.holes.isEmpty())
        return QStringLiteral("No picture is missing: the recording folder %1 took the writes it held after the stop")
            .arg(folder);
    return QStringLiteral("%1 pictures (%2 s) are missing %3; %4")
        .arg(QString::number(loss.pictures), QString::number(loss.seconds, 'f', 2), loss.holesText(),
             loss.causeText());
}

std::function<QList<ShowEvent>(const QString&)> wirePictureLoss(AppManagers& managers, Subscriptions& subscriptions,
                                                               std::function<LiveTakeController*()> takes)
{
    wireCueJournalHealth(managers, subscriptions);
    auto report = std::make_shared<PictureLossReport>();
    QPointer<AppState> state(&managers.appState());
    QPointer<CueManager> cues(&managers.cueManager());
    // A stopped take's end goes into its own record, at the end of its
    // picture (the cue manager may hold the next take by then).
    subscriptions.add(QObject::connect(
        &managers.recordingManager(), &RecordingManager::stoppedTakeLossEnded, &managers.appState(),
        [report, cues, takes](const TakePictureLoss::Summary& loss) {
            if (!cues || !loss.any() || !loss.pictureEnd || report->endsTold.contains(loss.take))
                return;
            report->endsTold.insert(loss.take);
            ShowEvent event;
            event.id = QUuid::createUuid();
            event.videoTimestamp = *loss.pictureEnd;
            event.wallClock = QDateTime::currentDateTimeUtc();
            event.source = QStringLiteral("Recording");
            event.title = kPictureMissingTitle;
            event.detail = pictureMissingText(loss);
            if (loss.unfinished)
                report->heldForLateFinish[loss.take].append(event);
            (void)addShowEventToStoppedTake(*cues, takes ? takes() : nullptr, loss.take, event);
        }));
    subscriptions.add(QObject::connect(
        &managers.recordingManager(), &RecordingManager::pictureLossChanged, &managers.appState(),
        [report, state, cues](const TakePictureLoss::Summary& loss) {
            if (!state)
                return;
            if (loss.take != report->take) {
                report->take = loss.take;
                report->banner = QUuid();
                report->holesStamped = 0;
            }
            if (!loss.any())
                return;
            // The banner stays until it is closed: a take that lost picture
            // is a failure, whether or not the folder came back.
            if (report->banner.isNull())
                report->banner = QUuid::createUuid();
            const std::optional<TopBanner> shown = state->topBanner();
            if (loss.losing || !shown || shown->id == report->banner)
                state->setTopBanner(TopBanner{report->banner,
                                              QStringLiteral("Picture lost in %1: %2")
                                                  .arg(QFileInfo(loss.take).fileName(), loss.statusText()),
                                              true, true});
            if (!cues)
                return;
            // A show event where each hole opens, at the take time it opened.
            while (report->holesStamped < loss.holes.size()) {
                const TakePictureLoss::Hole& hole = loss.holes.at(report->holesStamped++);
                stampLiveShowEvent(*state, *cues, QStringLiteral("Recording"), QStringLiteral("Picture lost"),
                                   QStringLiteral("Picture is lost from %1 s: %2")
                                       .arg(QString::number(hole.start, 'f', 2), loss.causeText()));
            }
            // The end of a take a fault ended: every hole's place, before
            // its record is saved (a stopped take's went into its own record).
            if (loss.pictureEnd && !report->endsTold.contains(loss.take)) {
                report->endsTold.insert(loss.take);
                stampLiveShowEvent(*state, *cues, QStringLiteral("Recording"), kPictureMissingTitle,
                                   pictureMissingText(loss));
            }
        }));
    return [report](const QString& take) {
        QList<ShowEvent> held;
        if (const auto found = report->heldForLateFinish.find(take); found != report->heldForLateFinish.end()) {
            held = found->second;
            report->heldForLateFinish.erase(found);
        }
        return held;
    };
}

}  // namespace corvallet
