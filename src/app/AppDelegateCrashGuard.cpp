// The crash guard around takes: armed while a take records, disarmed once its
// file is finished, and read at launch; the main window's appearance then
// tells the operator that the previous run died during a take.

#include "app/AppDelegate.h"

#include "app/AppServiceHandlers.h"

#include "app/AppManagers.h"
#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "foundation/MainThread.h"
#include "log/AppLogManager.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"

#include "shared-client/TelemetrySink.h"

#include <QPointer>
#include <QThreadPool>

#include <utility>

namespace corvallet {

void AppDelegate::startCrashGuard(std::function<void()> done)
{
    if (m_crashGuardStarted) {
        if (done)
            done();
        return;
    }
    m_crashGuardStarted = true;
    QPointer<AppDelegate> self(this);
    connect(&m_managers.appState(), &AppState::isRecordingChanged, this, [self] {
        if (self)
            self->onRecordingChangedForCrashGuard(self->m_managers.appState().isRecording());
    });
    // The guard outlasts the take until its file is finished.
    connect(&m_managers.appState(), &AppState::isFinalizingRecordingChanged, this, [self] {
        if (self && !self->m_managers.appState().isFinalizingRecording() && !self->m_managers.appState().isRecording())
            self->onRecordingChangedForCrashGuard(false);
    });

    // The sentinel is read (and removed) off the main thread. A take that
    // starts meanwhile is armed only after the read, so the read can never
    // take this run's own sentinel for the previous run's.
    CrashRecoveryManager* guard = &CrashRecoveryManager::shared();
    QThreadPool::globalInstance()->start([guard, self, done] {
        const std::optional<CrashRecoveryManager::Recovery> recovery = guard->detectPreviousCrash();
        runOnMain([self, recovery, done] {
            if (self) {
                self->m_crashCheckDone = true;
                self->m_crashRecovery = recovery;
                if (self->m_managers.appState().isRecording())
                    self->onRecordingChangedForCrashGuard(true);
                const std::vector<std::function<void()>> waiters = std::exchange(self->m_crashCheckWaiters, {});
                for (const std::function<void()>& waiter : waiters)
                    waiter();
            }
            if (done)
                done();
        });
    });
}

void AppDelegate::onRecordingChangedForCrashGuard(bool recording)
{
    CrashRecoveryManager& guard = CrashRecoveryManager::shared();
    AppState& state = m_managers.appState();
    if (recording) {
        if (!m_crashCheckDone || guard.isArmed())
            return;
        // A take started by the automatic re-arm is a recovery take: if it
        // dies too, the next launch does not start yet another one.
        const bool recoveryTake = state.crashRecoveryAutoArm();
        if (recoveryTake)
            state.setCrashRecoveryAutoArm(false);
        guard.arm(m_managers.projectManager().projectURL(), recoveryTake);
        return;
    }
    if (!guard.isArmed())
        return;
    // A death while the movie is being finished is still a take to recover.
    if (state.isFinalizingRecording())
        return;
    // An encoder restart keeps the guard: the take goes on in a new file.
    if (m_managers.recordingManager().encoderRecovery().encoderRetryPending()) {
        m_managers.log().info(QStringLiteral("recovery"),
                              QStringLiteral("Crash guard kept armed: encoder restart pending."));
        return;
    }
    guard.disarm();
}

void AppDelegate::whenCrashCheckDone(std::function<void()> then)
{
    if (!then)
        return;
    if (m_crashCheckDone) {
        then();
        return;
    }
    m_crashCheckWaiters.push_back(std::move(then));
}

std::optional<CrashRecoveryManager::Recovery> AppDelegate::takeCrashRecovery()
{
    return std::exchange(m_crashRecovery, std::nullopt);
}

void AppDelegate::expireAutoRearm()
{
    AppServiceHandlers::expireAutoRearm(m_managers);
}

}  // namespace corvallet
