// Launch: the take a crash interrupted comes back into the library and the
// show it was recorded in, with its cues, before any take of this launch can
// start.

#include "app/wiring/AppWiringRecovery.h"

#include "app/managers/AppManagers.h"
#include "app/links/RecoveredTakeFiling.h"
#include "cues/InterruptedTakeRecovery.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "cues/CueManager.h"
#include "app/wiring/AppWiringPictureLoss.h"
#include "model/ShowEvent.h"
#include "recorder/TakeRecordWrites.h"
#include "recording/RecordingSettingsKeys.h"
#include "log/AlertCenter.h"
#include "log/AppLog.h"
#include "log/AppNotice.h"
#include "log/AppLogManager.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"

#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

namespace corvallet {

InterruptedTakeWiring::InterruptedTakeWiring(AppManagers& managers, QObject* parent)
    : QObject(parent), m_managers(managers)
{
    noteTakeProjects();
    rewriteAfterLateFinish();
}

InterruptedTakeWiring::~InterruptedTakeWiring() = default;

void InterruptedTakeWiring::rewriteAfterLateFinish()
{
    // A take whose movie was finished after its stop: its record, its cue
    // marks and the movie's cues are made again from what the file holds,
    // after the stop's own write of the record, and its marker goes.
    connect(&m_managers.recordingManager(), &RecordingManager::unfinishedTakeEnded, this, [this](const QString& path) {
        const QString key = QString::fromLatin1(RecordingSettingsKeys::recordingInProgressPath);
        // A take started since has replaced the marker with its own.
        if (m_managers.defaults().stringValue(key) != path)
            return;
        const TakePictureLoss::Summary loss = m_managers.recordingManager().pictureLoss();
        InterruptedTakeRecovery::Environment environment;
        environment.log = &m_managers.log();
        environment.cueBackupRoot = m_managers.cueManager().cueBackupStore().appSupportRoot();
        if (!loss.unfinished && QFileInfo(loss.take).fileName() == QFileInfo(path).fileName())
            environment.amend = [text = pictureMissingText(loss)](SidecarData& record) {
                if (record.showEvents)
                    for (ShowEvent& event : *record.showEvents)
                        if (event.title == kPictureMissingTitle)
                            event.detail = text;
            };
        QPointer<InterruptedTakeWiring> self(this);
        TakeRecordWrites::whenWritten(path, [path, environment, self] {
            QThreadPool::globalInstance()->start([path, environment, self] {
                const std::optional<InterruptedTakeRecovery::Outcome> outcome =
                    InterruptedTakeRecovery::recoverTakeTelling(path, environment);
                runOnMain([path, outcome, self] {
                    if (!self)
                        return;
                    const QString key = QString::fromLatin1(RecordingSettingsKeys::recordingInProgressPath);
                    if (self->m_managers.defaults().stringValue(key) == path)
                        self->m_managers.defaults().removeObject(key);
                    // Beside the recorder's line on the late finish.
                    applog::warn(
                        QString::fromLatin1(InterruptedTakeRecovery::kLogCategory),
                        QStringLiteral("Finished after its stop, %1 has its record rewritten to what its file holds: %2")
                            .arg(QFileInfo(path).fileName(),
                                 outcome ? outcome->text() : QStringLiteral("its movie could not be read")));
                });
            });
        });
    });
}

void InterruptedTakeWiring::noteTakeProjects()
{
    // Emitted by the take's start before its marker is flushed, so the show
    // reaches the disk with the marker.
    connect(&m_managers.recordingManager(), &RecordingManager::outputURLChanged, this, [this](const QString& path) {
        if (path.isEmpty())
            return;
        const std::optional<QUrl>& show = m_managers.projectManager().projectURL();
        InterruptedTakeRecovery::noteTakeProject(
            m_managers.defaults(), path,
            show && show->isLocalFile() ? std::make_optional(show->toLocalFile()) : std::nullopt);
    });
}

RecoveredTakeFiling& InterruptedTakeWiring::recoveredTakes()
{
    if (!m_recoveredTakes)
        m_recoveredTakes =
            std::make_unique<RecoveredTakeFiling>(m_managers.projectManager(), m_managers.appState());
    return *m_recoveredTakes;
}

void InterruptedTakeWiring::recoverInterruptedTake(std::function<void(std::optional<QString> take)> done)
{
    // Once per launch. A take this process started has replaced the previous
    // run's marker with its own: that movie is still being written (or was
    // finished here) and is never the recovery's.
    const bool startedATake = !m_managers.recordingManager().outputURL().isEmpty();
    if (std::exchange(m_interruptedTakeChecked, true) || startedATake) {
        if (done)
            done(std::nullopt);
        return;
    }
    // The marker is taken on the main thread, in memory only; the store's own
    // writer thread puts the removal on disk.
    const std::optional<InterruptedTakeRecovery::Marker> marked =
        InterruptedTakeRecovery::takeMarkerWithProject(m_managers.defaults());
    if (!marked) {
        if (done)
            done(std::nullopt);
        return;
    }
    InterruptedTakeRecovery::Environment environment;
    environment.log = &m_managers.log();
    // The cues a take's folder did not take at its end are in the cue backup.
    environment.cueBackupRoot = m_managers.cueManager().cueBackupStore().appSupportRoot();
    QPointer<InterruptedTakeWiring> self(this);
    QThreadPool::globalInstance()->start([marker = *marked, environment, self, done] {
        const std::optional<InterruptedTakeRecovery::Outcome> outcome =
            InterruptedTakeRecovery::recoverTakeTelling(marker.take, environment);
        runOnMain([outcome, marker, self, done] {
            const std::optional<QString> take = outcome ? std::make_optional(outcome->take) : std::nullopt;
            if (take && self) {
                self->recoveredTakes().file(*take, marker.projectKnown, marker.project);
                self->tellRecovered(*outcome);
            }
            if (done)
                done(take);
        });
    });
}

void InterruptedTakeWiring::tellRecovered(const InterruptedTakeRecovery::Outcome& outcome)
{
    const QString text = outcome.text();
    m_managers.log().warn(QString::fromLatin1(InterruptedTakeRecovery::kLogCategory), text);
    AppNotice notice;
    notice.title = QStringLiteral("Take Recovered");
    notice.message = text;
    notice.style = AppNotice::Style::card;
    notice.isWarning = true;
    m_managers.alerts().post(notice);
}

}  // namespace corvallet
