// What the take could not write: the picture its writer could not write
// (the top banner while it is lost and after, and the show events of the
// take's record) and the cues its journal could not write (the top banner
// while they are held in memory only).

#include "app/wiring/AppWiringPictureLoss.h"

#include "app/live/LiveShowEvents.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/MainThread.h"
#include "foundation/Subscriptions.h"
#include "recorder/RecordingManager.h"
#include "recording/TakeClock.h"
#include "video/CameraManager.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace corvallet {

namespace {

// The holes a record is told of: those of the pictures refused; of a movie
// left unfinished, not the picture its writer still holds (its end says
// that, and is rewritten once the file holds what it can).
const QList<TakePictureLoss::Hole>& holesToTell(const TakePictureLoss::Summary& loss)
{
    return loss.unfinished ? loss.droppedHoles : loss.holes;
}

}  // namespace

// The take the banner speaks of, its banner, and what each take's record
// has been told, by the take's movie path.
struct PictureLossEvents::Report {
    // What one take's record has been told of its lost picture: the holes by
    // their start (a hole's start stays where it opened while it grows), its
    // end, and, once it has stopped, the events given to the record its finish
    // saves, held for its late finish's rewrite when its movie waits on its
    // folder (the rewrite rebuilds the record from the journal, which never had
    // them).
    struct TakeLossTold {
        std::optional<double> lastHoleStart;
        bool endTold = false;
        bool ended = false;
        bool unfinished = false;
        QList<ShowEvent> toStoppedTake;
    };

    QString take;
    QUuid banner;
    std::map<QString, TakeLossTold> takes;
};

QList<ShowEvent> PictureLossEvents::operator()(const QString& take) const
{
    QList<ShowEvent> held;
    if (const auto found = m_report->takes.find(take); found != m_report->takes.end()) {
        held = found->second.toStoppedTake;
        m_report->takes.erase(found);
    }
    return held;
}

int PictureLossEvents::takesFollowed() const
{
    return int(m_report->takes.size());
}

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

PictureLossEvents wirePictureLoss(AppManagers& managers, Subscriptions& subscriptions,
                                  std::function<LiveTakeController*()> takes)
{
    wireCueJournalHealth(managers, subscriptions);
    using TakeLossTold = PictureLossEvents::Report::TakeLossTold;
    auto report = std::make_shared<PictureLossEvents::Report>();
    QPointer<AppState> state(&managers.appState());
    QPointer<CueManager> cues(&managers.cueManager());
    QPointer<RecordingManager> recorder(&managers.recordingManager());
    // Into the record of the loss's own take: while it records, at its
    // current time; once stopped, at `at`, into the record its finish is to
    // save (the cue manager may hold the next take by then), kept for its
    // late finish's rewrite until its end says whether there is one.
    const auto tell = [report, state, cues, recorder, takes](const QString& take, const QString& title,
                                                            const QString& detail, double at) {
        if (!state || !cues)
            return;
        if (recorder && recorder->isRecording() && recorder->outputURL() == take && cues->liveTakeURL == take) {
            stampLiveShowEvent(*state, *cues, QStringLiteral("Recording"), title, detail);
            return;
        }
        ShowEvent event;
        event.id = QUuid::createUuid();
        event.videoTimestamp = at;
        event.wallClock = QDateTime::currentDateTimeUtc();
        event.source = QStringLiteral("Recording");
        event.title = title;
        event.detail = detail;
        TakeLossTold& told = report->takes[take];
        if (!told.ended || told.unfinished)
            told.toStoppedTake.append(event);
        (void)addShowEventToStoppedTake(*cues, takes ? takes() : nullptr, take, event);
    };
    // A "Picture lost" event where each hole opens, at the take time it
    // opened, in the record of the take whose pictures it lost.
    const auto tellHoles = [report, tell](const TakePictureLoss::Summary& loss) {
        for (const TakePictureLoss::Hole& hole : holesToTell(loss)) {
            TakeLossTold& told = report->takes[loss.take];
            if (told.lastHoleStart && hole.start <= *told.lastHoleStart)
                continue;
            told.lastHoleStart = hole.start;
            tell(loss.take, QStringLiteral("Picture lost"),
                 QStringLiteral("Picture is lost from %1 s: %2").arg(QString::number(hole.start, 'f', 2), loss.causeText()),
                 hole.start);
        }
    };
    // The end of a take whose picture was lost: every hole's place, before
    // its record is saved, at the end of its picture.
    const auto tellEnd = [report, tell](const TakePictureLoss::Summary& loss) {
        TakeLossTold& told = report->takes[loss.take];
        if (!loss.any() || !loss.pictureEnd || told.endTold)
            return;
        told.endTold = true;
        tell(loss.take, kPictureMissingTitle, pictureMissingText(loss), *loss.pictureEnd);
    };
    // A take has ended, whichever way: stopped (its stoppedTakeLossEnded
    // follows in the same turn) or by a writer fault, kept or put in the
    // Bin. Its account goes once that turn is over, unless its movie waits
    // on its folder (its late finish's rewrite takes it then).
    subscriptions.add(QObject::connect(
        &managers.recordingManager(), &RecordingManager::soundUnheardEnded, &managers.appState(),
        [report, context = &managers.appState()](const QString& take, bool unfinished) {
            const auto found = report->takes.find(take);
            if (found == report->takes.end())
                return;
            found->second.ended = true;
            found->second.unfinished = found->second.unfinished || unfinished;
            if (found->second.unfinished)
                return;
            runOnMain(context, [report, take] {
                if (const auto told = report->takes.find(take);
                    told != report->takes.end() && told->second.ended && !told->second.unfinished)
                    report->takes.erase(told);
            });
        }));
    // A stopped take's end, its own loss whatever take records by now: what
    // is left of its holes and its end go into its own record.
    subscriptions.add(QObject::connect(
        &managers.recordingManager(), &RecordingManager::stoppedTakeLossEnded, &managers.appState(),
        [report, cues, tellHoles, tellEnd](const TakePictureLoss::Summary& loss) {
            if (!cues)
                return;
            tellHoles(loss);
            tellEnd(loss);
            TakeLossTold& told = report->takes[loss.take];
            told.ended = true;
            told.unfinished = told.unfinished || loss.unfinished;
            if (!told.unfinished)
                told.toStoppedTake.clear();
        }));
    // A run of the camera's drops, as the log says it, in the record of the
    // take it fell in, at the take time the run began (a run that began just
    // before a take's first picture and went on past it lies at 0): the take
    // recording, once the run went on past its first picture's capture, or
    // the one stopped since the run began, whose record its finish is still
    // to save; a run that fell wholly between two takes is neither's. The
    // take ends where the recorder stopped taking pictures (its take clock's
    // end, on the host clock the camera stamps its drops on): a Stop leaves
    // the screen's recording state first, and the pictures captured until
    // the recorder stops are still the take's. At that stop, and at the next
    // take's start, the run not said yet (the log says a line a second at
    // most) is said at once, so the drops on each side reach their own
    // record.
    struct StoppedTake {
        QString take;
        double end = 0;    // its time at the stop
        double endAt = 0;  // the stop on the host clock, in seconds
    };
    auto stopped = std::make_shared<std::optional<StoppedTake>>();
    QPointer<CameraManager> camera(&managers.cameraManager());
    subscriptions.add(QObject::connect(
        recorder.data(), &RecordingManager::isRecordingChanged, &managers.appState(),
        [recorder, camera, stopped](bool recording) {
            if (!recorder)
                return;
            if (recording) {
                if (camera)
                    camera->sayPendingDrops();
                return;
            }
            const std::shared_ptr<const TakeClock> clock = recorder->takeClock();
            const std::optional<std::chrono::nanoseconds> endedAt = clock ? clock->endedAt() : std::nullopt;
            if (!endedAt)
                return;
            *stopped = StoppedTake{recorder->outputURL(), clock->now().value_or(0),
                                   std::chrono::duration<double>(*endedAt).count()};
            if (camera)
                camera->sayPendingDrops();
        }));
    subscriptions.add(QObject::connect(
        &managers.cameraManager(), &CameraManager::dropRunSaid, &managers.appState(),
        [state, cues, recorder, takes, stopped](int count, const QString& reason, double seconds, double startedAgo,
                                                double startedAt) {
            if (!state || !cues || !recorder)
                return;
            ShowEvent event;
            event.id = QUuid::createUuid();
            event.wallClock = QDateTime::currentDateTimeUtc().addMSecs(-qint64(startedAgo * 1000));
            event.source = QStringLiteral("Recording");
            event.title = kCameraDropsTitle;
            const auto described = [&] {
                event.detail = QStringLiteral("The camera dropped %1 picture(s) over %2 s from %3 s of the take, "
                                              "reason: %4")
                                   .arg(count)
                                   .arg(QString::number(seconds, 'f', 2),
                                        QString::number(event.videoTimestamp, 'f', 2), reason);
            };
            const double recorded = double(state->recordingTimestamp);
            // The live take's first picture, captured on the host clock.
            const std::shared_ptr<const TakeClock> clock = recorder->takeClock();
            const std::optional<std::chrono::nanoseconds> firstPicture =
                recorder->isRecording() && clock ? clock->hostTimeAt(0) : std::nullopt;
            if (firstPicture && cues->liveTakeURL == recorder->outputURL()
                && startedAt + seconds >= std::chrono::duration<double>(*firstPicture).count()) {
                event.videoTimestamp = std::max(0.0, recorded - startedAgo);
                described();
                QList<ShowEvent> events = cues->liveShowEvents();
                events.append(event);
                cues->setLiveShowEvents(events);
                return;
            }
            if (!*stopped || startedAt >= (*stopped)->endAt)
                return;  // it began after that take stopped
            event.videoTimestamp = std::max(0.0, (*stopped)->end - ((*stopped)->endAt - startedAt));
            described();
            (void)addShowEventToStoppedTake(*cues, takes ? takes() : nullptr, (*stopped)->take, event);
        }));
    subscriptions.add(QObject::connect(
        &managers.recordingManager(), &RecordingManager::pictureLossChanged, &managers.appState(),
        [report, state, tellHoles, tellEnd](const TakePictureLoss::Summary& loss) {
            if (!state)
                return;
            if (loss.take != report->take) {
                report->take = loss.take;
                report->banner = QUuid();
            }
            // A take's first picture: the takes whose records are saved
            // with all they were told are forgotten.
            if (!report->takes.contains(loss.take))
                std::erase_if(report->takes, [](const auto& entry) {
                    return entry.second.ended && !entry.second.unfinished;
                });
            (void)report->takes[loss.take];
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
            tellHoles(loss);
            // The end of a take a fault ended (a stopped take's went into
            // its own record with its stoppedTakeLossEnded).
            tellEnd(loss);
        }));
    return PictureLossEvents(report);
}

}  // namespace corvallet
