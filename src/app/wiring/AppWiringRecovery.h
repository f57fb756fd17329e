#pragma once

#include "cues/InterruptedTakeRecovery.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class AppManagers;
class RecoveredTakeFiling;

// Launch: the take a crash interrupted comes back into the library and the
// show it was recorded in, with its cues, before any take of this launch can
// start.
// Each take notes the show it starts in beside its marker (from
// construction on); the recovery runs once per launch.
class InterruptedTakeWiring : public QObject {
public:
    explicit InterruptedTakeWiring(AppManagers& managers, QObject* parent = nullptr);
    ~InterruptedTakeWiring() override;

    // The take whose marker a crash left: recovered off the main thread and
    // filed in the show it was recorded in; `done` runs on the main thread
    // with it (none when there was nothing to recover). The person is told
    // on a notice what was recovered, what was lost and where every cue is.
    void recoverInterruptedTake(std::function<void(std::optional<QString> take)> done = {});
    RecoveredTakeFiling& recoveredTakes();

private:
    void noteTakeProjects();
    void rewriteAfterLateFinish();
    void tellRecovered(const InterruptedTakeRecovery::Outcome& outcome);

    AppManagers& m_managers;
    bool m_interruptedTakeChecked = false;
    std::unique_ptr<RecoveredTakeFiling> m_recoveredTakes;
};

}  // namespace corvallet
