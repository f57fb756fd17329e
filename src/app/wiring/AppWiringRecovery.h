#pragma once

#include "cues/InterruptedTakeRecovery.h"
#include "model/ShowEvent.h"
#include "recording/TakeMarks.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace corvallet {

class AppManagers;
class RecoveredTakeFiling;

// Launch: the takes the previous run left unfinished (a crash, a kill, or
// a movie still waiting on its folder) come back into the library and the
// shows they were recorded in, with their cues, before any take of this
// launch can start.
// Each take notes the show it starts in beside its mark (from construction
// on); the recovery runs once per launch.
class InterruptedTakeWiring : public QObject {
public:
    explicit InterruptedTakeWiring(AppManagers& managers, QObject* parent = nullptr);
    ~InterruptedTakeWiring() override;

    // Every take still marked (TakeMarks) but those this process started:
    // each recovered on a thread of its own, then filed in the show it was
    // recorded in and told as soon as its own recovery lands (a take whose
    // folder hangs holds back no other's); `done` runs once on the main
    // thread, after the last, with the takes whose movies go to the library,
    // in the order of their marks (none when there was nothing to recover);
    // `each` runs for every one of those as it is filed.
    // Each is told on a notice: what was recovered, what was lost and where
    // its cues are; a take whose movie never got a byte is told with the
    // record that holds its cues and, with no movie to list, is not filed.
    void recoverInterruptedTakes(std::function<void(const QStringList& takes)> done = {},
                                 std::function<void(const QString& take)> each = {});
    RecoveredTakeFiling& recoveredTakes();
    // A take the last run left marked is still to be recovered: the launch's
    // recovery has not started, or not every take of it has landed.
    bool isRecovering() const;
    // The takes this launch recovered (also those whose movie never got a
    // byte: their record stands where the movie would be).
    const QStringList& recoveredThisLaunch() const { return m_recovered; }
    // The show events a take finished after its stop holds in the record its
    // stop saved and not in its journal (told once it had left the cue
    // state), by the take's movie path: its record's rewrite keeps them.
    void setLateRecordEvents(std::function<QList<ShowEvent>(const QString& take)> events)
    {
        m_lateRecordEvents = std::move(events);
    }

private:
    void noteTakeProjects();
    void rewriteAfterLateFinish();
    void tellRecovered(const InterruptedTakeRecovery::Outcome& outcome);
    // Puts the marks' state on disk off the main thread.
    void syncMarks();

    AppManagers& m_managers;
    std::function<QList<ShowEvent>(const QString& take)> m_lateRecordEvents;
    bool m_interruptedTakeChecked = false;
    // The takes this process started: never the launch recovery's.
    QSet<QString> m_startedHere;
    std::unique_ptr<RecoveredTakeFiling> m_recoveredTakes;
    QStringList m_recovered;
    bool m_recovering = false;
    // The launch's recoveries, each flagged by its thread once it has ended.
    struct Underway {
        explicit Underway(QList<TakeMarks::Mark> taken)
            : marks(std::move(taken)), ended(std::make_unique<std::atomic<int>[]>(std::size_t(marks.size())))
        {
        }
        enum class State { running, whole, readAgain };
        QList<TakeMarks::Mark> marks;
        // Each a State, set by its recovery's thread as it ends.
        std::unique_ptr<std::atomic<int>[]> ended;
        // The wiring has gone (the quit): none is started after it.
        std::atomic<bool> gone{false};
    };
    std::shared_ptr<Underway> m_underway;
};

}  // namespace corvallet
