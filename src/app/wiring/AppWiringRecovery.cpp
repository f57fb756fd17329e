// Launch: the takes the previous run left unfinished come back into the
// library and the shows they were recorded in, with their cues, before any
// take of this launch can start.

#include "app/wiring/AppWiringRecovery.h"

#include "app/managers/AppManagers.h"
#include "app/links/RecoveredTakeFiling.h"
#include "app/wiring/AppWiringPictureLoss.h"
#include "cues/CueManager.h"
#include "cues/InterruptedTakeRecovery.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/PathNames.h"
#include "foundation/UserDefaults.h"
#include "log/AlertCenter.h"
#include "log/AppLog.h"
#include "log/AppLogManager.h"
#include "log/AppNotice.h"
#include "notesserver/NotesServer.h"
#include "model/ShowEvent.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "recorder/TakeRecordWrites.h"
#include "recording/TakeMarks.h"
#include "foundation/UserFileWrites.h"

#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>

namespace corvallet {

namespace {

// The recovery's lines, from its thread, for the managers' log: a take whose
// folder hangs keeps its thread past the quit, after the log has gone. Each
// line goes to the main thread and into the log only while the log is there.
std::function<void(const QString&, const QString&, const QString&)> logOnMain(AppLogManager& log)
{
    return [log = QPointer<AppLogManager>(&log)](const QString& level, const QString& category,
                                                 const QString& message) {
        runOnMain([log, level, category, message] {
            if (log)
                log->log(level, category, message);
        });
    };
}

}  // namespace

InterruptedTakeWiring::InterruptedTakeWiring(AppManagers& managers, QObject* parent)
    : QObject(parent), m_managers(managers)
{
    noteTakeProjects();
    rewriteAfterLateFinish();
}

InterruptedTakeWiring::~InterruptedTakeWiring()
{
    // Every take keeps its mark through its recovery: one whose recovery has
    // not ended (its folder does not answer) is offered again at the next
    // launch; one that ended and has not landed yet has its mark settled here.
    if (!m_underway)
        return;
    // A recovery not started yet (the marks' count still on its way to the
    // disk) starts no more: the store tells it as it goes, at the end.
    m_underway->gone.store(true);
    UserDefaults& defaults = m_managers.defaults();
    for (qsizetype index = 0; index < m_underway->marks.size(); ++index) {
        const TakeMarks::Mark& mark = m_underway->marks[index];
        switch (Underway::State(m_underway->ended[std::size_t(index)].load())) {
        case Underway::State::whole:
            TakeMarks::release(defaults, mark.take);
            break;
        case Underway::State::readAgain:
            TakeMarks::endRecovery(defaults, mark.take);
            break;
        case Underway::State::running:
            // An orderly quit ends no recovery by a crash: its count goes.
            TakeMarks::endRecovery(defaults, mark.take);
            m_managers.log().warn(QString::fromLatin1(InterruptedTakeRecovery::kLogCategory),
                                  QStringLiteral("The recovery of %1 had not ended at the quit (its folder did not "
                                                 "answer): it keeps its mark and is offered again at the next launch")
                                      .arg(mark.take));
            break;
        }
    }
    syncMarks();
}

void InterruptedTakeWiring::syncMarks()
{
    m_managers.defaults().whenWritten({});
}

void InterruptedTakeWiring::rewriteAfterLateFinish()
{
    // A take whose movie was finished after its stop: its record, its cue
    // marks and the movie's cues are made again from what the file holds,
    // after the stop's own write of the record, and its mark goes. Every
    // take keeps its own mark, so each late finish rewrites its own take,
    // whatever was started since.
    connect(&m_managers.recordingManager(), &RecordingManager::unfinishedTakeEnded, this,
            [this](const QString& path, const TakePictureLoss::Summary& loss) {
                // What its stop's record holds beyond its journal, taken
                // whether or not there is a rewrite for it.
                const QList<ShowEvent> told = m_lateRecordEvents ? m_lateRecordEvents(path) : QList<ShowEvent>{};
                // Its record is already true (recovered, or released).
                if (!TakeMarks::isMarked(m_managers.defaults(), path))
                    return;
                InterruptedTakeRecovery::Environment environment;
                environment.log = logOnMain(m_managers.log());
                environment.cueBackupRoot = m_managers.cueManager().cueBackupStore().appSupportRoot();
                environment.deletedNotes = NotesServer::keptDeletedNotes(m_managers.defaults());
                // Where its picture ends as its file was read once finished:
                // the cue marks when the movie cannot be read again here.
                environment.pictureEnd = loss.pictureEnd;
                // The take's own loss as its file now holds it, and the show
                // events its journal never had.
                environment.amend = [text = loss.unfinished ? std::optional<QString>() : pictureMissingText(loss),
                                     told](SidecarData& record) {
                    QList<ShowEvent> events = record.showEvents.value_or(QList<ShowEvent>{});
                    for (const ShowEvent& event : told)
                        if (std::none_of(events.cbegin(), events.cend(),
                                         [&](const ShowEvent& kept) { return kept.id == event.id; }))
                            events.append(event);
                    if (text)
                        for (ShowEvent& event : events)
                            if (event.title == kPictureMissingTitle)
                                event.detail = *text;
                    if (record.showEvents || !events.isEmpty())
                        record.showEvents = events;
                };
                QPointer<InterruptedTakeWiring> self(this);
                // Finished whole after all: no picture refused, none left in memory.
                const bool whole = !loss.unfinished && loss.pictures == 0;
                TakeRecordWrites::whenWritten(path, [path, environment, self, whole] {
                    // A thread of the take's own: a folder that does not
                    // answer holds back only this take's recovery.
                    FolderQueues::runAlone(QStringLiteral("com.corvallet.take-recovery"), [path, environment, self, whole] {
                        std::optional<InterruptedTakeRecovery::Outcome> outcome =
                            InterruptedTakeRecovery::recoverTakeTelling(path, environment);
                        if (outcome)
                            outcome->finishedWhole = whole;
                        runOnMain([path, outcome, self] {
                            if (!self)
                                return;
                            // A take whose files could not be read whole keeps
                            // its mark: the next launch recovers it again.
                            if (!outcome || !outcome->readAgain()) {
                                TakeMarks::release(self->m_managers.defaults(), path);
                                self->syncMarks();
                            }
                            // Beside the recorder's line on the late finish.
                            applog::warn(QString::fromLatin1(InterruptedTakeRecovery::kLogCategory),
                                         QStringLiteral("Finished after its stop, %1 has its record rewritten to what "
                                                        "its file holds: %2")
                                             .arg(fileInFolderText(path),
                                                  outcome ? outcome->text() : QStringLiteral("its movie could not be read")));
                        });
                    });
                });
            });
}

void InterruptedTakeWiring::noteTakeProjects()
{
    // Emitted by the take's start before its mark is flushed, so the show
    // reaches the disk with the mark.
    connect(&m_managers.recordingManager(), &RecordingManager::outputURLChanged, this, [this](const QString& path) {
        if (path.isEmpty())
            return;
        m_startedHere.insert(path);
        const std::optional<QUrl>& show = m_managers.projectManager().projectURL();
        TakeMarks::noteProject(m_managers.defaults(), path,
                               show && show->isLocalFile() ? std::make_optional(show->toLocalFile()) : std::nullopt);
    });
}

bool InterruptedTakeWiring::isRecovering() const
{
    if (m_recovering)
        return true;
    if (m_interruptedTakeChecked)
        return false;
    // Not started yet: a take the last run left marked waits for it.
    const QStringList marked = TakeMarks::markedTakes(m_managers.defaults());
    return std::any_of(marked.cbegin(), marked.cend(), [this](const QString& take) {
        return !m_startedHere.contains(take) && take != m_managers.recordingManager().outputURL();
    });
}

RecoveredTakeFiling& InterruptedTakeWiring::recoveredTakes()
{
    if (!m_recoveredTakes)
        m_recoveredTakes =
            std::make_unique<RecoveredTakeFiling>(m_managers.projectManager(), m_managers.appState());
    return *m_recoveredTakes;
}

void InterruptedTakeWiring::recoverInterruptedTakes(std::function<void(const QStringList& takes)> done,
                                                    std::function<void(const QString& take)> each)
{
    if (std::exchange(m_interruptedTakeChecked, true)) {
        if (done)
            done({});
        return;
    }
    // Each take keeps its mark until its recovery ends with its files read
    // whole: a kill at any point of it leaves the take marked for the next
    // launch. The recovery begun is counted in the mark on the main thread;
    // the worker puts the count on disk before it looks at any take, so one
    // whose recovery ended the process TakeMarks::kRecoveryTries times is not begun
    // again by itself. A take this process started is never the recovery's:
    // its movie is still being written (or was finished here).
    UserDefaults& defaults = m_managers.defaults();
    const QString current = m_managers.recordingManager().outputURL();
    QList<TakeMarks::Mark> marks;
    for (const TakeMarks::Mark& mark : TakeMarks::marks(defaults)) {
        if (m_startedHere.contains(mark.take) || mark.take == current)
            continue;
        if (mark.recoveriesBegun >= TakeMarks::kRecoveryTries) {
            const QString text =
                QStringLiteral("%1 was not recovered: its recovery was begun %2 times and never ended (the "
                               "application ended during it). It keeps its mark, and its files are left as they are.")
                    .arg(fileInFolderText(mark.take), QString::number(mark.recoveriesBegun));
            m_managers.log().warn(QString::fromLatin1(InterruptedTakeRecovery::kLogCategory), text);
            AppNotice notice;
            notice.title = QStringLiteral("Take Not Recovered");
            notice.message = text;
            notice.style = AppNotice::Style::card;
            notice.isWarning = true;
            m_managers.alerts().post(notice);
            continue;
        }
        if (const std::optional<TakeMarks::Mark> begun = TakeMarks::beginRecovery(defaults, mark.take))
            marks.append(*begun);
    }
    if (marks.isEmpty()) {
        if (done)
            done({});
        return;
    }
    InterruptedTakeRecovery::Environment environment;
    environment.log = logOnMain(m_managers.log());
    // The cues a take's folder did not take at its end are in the cue backup.
    environment.cueBackupRoot = m_managers.cueManager().cueBackupStore().appSupportRoot();
    // A note deleted here stays deleted whatever the take's files still hold.
    environment.deletedNotes = NotesServer::keptDeletedNotes(defaults);
    QPointer<InterruptedTakeWiring> self(this);
    // Each take is filed and told as its own recovery lands, on the main
    // thread; `done` comes once, after the last, in the order of the marks.
    struct Landing {
        QList<std::optional<InterruptedTakeRecovery::Outcome>> outcomes;
        qsizetype waiting = 0;
    };
    const auto landing = std::make_shared<Landing>();
    landing->outcomes.resize(marks.size());
    landing->waiting = marks.size();
    // A recovery that lands after the wiring has gone (a take whose folder
    // hung past the quit) is dropped: nothing is filed, told or answered.
    const auto landed = [landing, self, done, each](qsizetype index, const TakeMarks::Mark& mark,
                                              const std::optional<InterruptedTakeRecovery::Outcome>& outcome) {
        if (!self)
            return;
        // A take whose files could not be read whole keeps its mark: the
        // next launch recovers it once more, from files read whole then.
        // Any other's record is true now, and its mark goes.
        if (outcome && outcome->readAgain())
            TakeMarks::endRecovery(self->m_managers.defaults(), mark.take);
        else
            TakeMarks::release(self->m_managers.defaults(), mark.take);
        self->syncMarks();
        if (outcome) {
            self->m_recovered.append(outcome->take);
            // A record with no movie is not a recording the show or the
            // library can list: the notice says where it is.
            if (!outcome->movieMissing) {
                self->recoveredTakes().file(outcome->take, mark.projectKnown, mark.project);
                if (each)
                    each(outcome->take);
            }
            self->tellRecovered(*outcome);
        }
        landing->outcomes[index] = outcome;
        if (--landing->waiting > 0)
            return;
        self->m_recovering = false;
        QStringList takes;
        for (const std::optional<InterruptedTakeRecovery::Outcome>& each : landing->outcomes)
            if (each && !each->movieMissing)
                takes.append(each->take);
        if (done)
            done(takes);
    };
    // The marks' count is on disk before any take is looked at; then each
    // take is recovered on a thread of its own: a take whose folder hangs (a
    // share that stopped answering) holds only its own recovery and notice,
    // never another take's nor a thread of the pool. Nothing of it holds the
    // store, which goes with the application while a recovery may not.
    const auto underway = std::make_shared<Underway>(marks);
    m_underway = underway;
    m_recovering = true;
    // A recovery writes into its take's files on a thread nothing joins: it
    // counts among the take files still being written, which a quit waits for.
    const auto writes = std::make_shared<std::vector<std::shared_ptr<void>>>();
    for (const TakeMarks::Mark& mark : marks)
        writes->push_back(UserFileWrites::beginFile(mark.take));
    defaults.whenWritten([marks, environment, landed, underway, writes] {
        if (underway->gone.load()) {
            writes->clear();
            return;
        }
        for (qsizetype index = 0; index < marks.size(); ++index)
            std::thread([index, mark = marks[index], environment, landed, underway,
                         held = std::exchange((*writes)[std::size_t(index)], nullptr)] {
                pthread_setname_np(pthread_self(), "take-recovery");
                std::optional<InterruptedTakeRecovery::Outcome> outcome =
                    InterruptedTakeRecovery::recoverTakeTelling(mark.take, environment);
                // Its mark is settled where it lands, or, should the wiring
                // go first, as it goes.
                underway->ended[std::size_t(index)].store(int(outcome && outcome->readAgain()
                                                                  ? Underway::State::readAgain
                                                                  : Underway::State::whole));
                runOnMain([index, mark, outcome = std::move(outcome), landed] { landed(index, mark, outcome); });
            }).detach();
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
