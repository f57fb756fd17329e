// Picture the take writer could not write: the top banner while it is lost
// and after, and the show events of the take's record.

#include "app/wiring/AppWiringPictureLoss.h"

#include "app/live/LiveShowEvents.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Subscriptions.h"
#include "recorder/RecordingManager.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <memory>

namespace corvallet {

namespace {

// What the wiring remembers of the take being reported.
struct PictureLossReport {
    QString take;
    QUuid banner;
    int holesStamped = 0;
    bool endStamped = false;
};

}  // namespace

void wirePictureLoss(AppManagers& managers, Subscriptions& subscriptions)
{
    auto report = std::make_shared<PictureLossReport>();
    QPointer<AppState> state(&managers.appState());
    QPointer<CueManager> cues(&managers.cueManager());
    subscriptions.add(QObject::connect(
        &managers.recordingManager(), &RecordingManager::pictureLossChanged, &managers.appState(),
        [report, state, cues](const TakePictureLoss::Summary& loss) {
            if (!state)
                return;
            if (loss.take != report->take) {
                *report = PictureLossReport{};
                report->take = loss.take;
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
            const QString folder = QDir::toNativeSeparators(loss.folder);
            // A show event where each hole opens, at the take time it opened.
            while (report->holesStamped < loss.holes.size()) {
                const TakePictureLoss::Hole& hole = loss.holes.at(report->holesStamped++);
                stampLiveShowEvent(*state, *cues, QStringLiteral("Recording"), QStringLiteral("Picture lost"),
                                   QStringLiteral("The recording folder %1 takes no writes: picture is lost from %2 s")
                                       .arg(folder, QString::number(hole.start, 'f', 2)));
            }
            // The take's end: every hole's place, before its record is saved.
            if (loss.pictureEnd && !report->endStamped) {
                report->endStamped = true;
                stampLiveShowEvent(*state, *cues, QStringLiteral("Recording"), QStringLiteral("Picture missing"),
                                   QStringLiteral("%1 pictures (%2 s) are missing %3; the recording folder %4 took no "
                                                  "writes")
                                       .arg(QString::number(loss.pictures), QString::number(loss.seconds, 'f', 2),
                                            loss.holesText(), folder));
            }
        }));
}

}  // namespace corvallet
