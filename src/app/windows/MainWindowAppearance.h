#pragma once

#include "appstate/CrashRecoveryManager.h"
#include "foundation/Clock.h"
#include "foundation/Tasks.h"

#include <QMetaObject>
#include <QObject>

namespace corvallet {

class AppManagers;
class LaunchSteps;

// What the application does each time its main window is shown: it logs the
// appearance, picks up a take an interrupted recording left behind, runs the
// wiring step (once per process), installs the playback keys, opens the show
// of the launch (else the last one) and re-arms the source watch, runs the
// recording library's steps (moved takes followed, unreachable folders told,
// a rescan, pickup paused while a take records, the index of other files'
// first pass after 20 s, the open show's recordings imported once), installs
// its own links, tells the operator when the previous run died during a take,
// and schedules the listener restart (0.8 s) and the launch port check
// (1.6 s, then 1.2 s more). Later appearances run everything but the wiring
// and the launch opening again; each link replaces the one made before, so
// one copy of each is live. Main thread only.
class MainWindowAppearance : public QObject {
    Q_OBJECT
public:
    MainWindowAppearance(AppManagers& managers, LaunchSteps& steps, QObject* parent = nullptr);
    ~MainWindowAppearance() override;

    // Where the delayed steps wait; the managers' main scheduler unless set.
    void setScheduler(Scheduler* scheduler) { m_scheduler = scheduler; }

    void appeared();
    // The main window went away: the autosave tick stops until it is back.
    void disappeared();

    // The notice for a take the previous run died in: its show reopened,
    // and an automatic re-arm that expires unused after 30 s.
    void showCrashRecoveryNotice(const CrashRecoveryManager::Recovery& recovery);
    // The launch check for network ports that another program holds: it
    // runs once per process, 1.2 s after this step.
    void checkPortConflictsAfterLaunch();

signals:
    // The first appearance's opening is over: the show given at launch (or
    // the last one) is open, or known not to be.
    void launchOpeningOver();

public:
    // The single subscriptions of the appearance (live or not).
    const QMetaObject::Connection& showLogoMirror() const { return m_showLogoMirror; }
    const QMetaObject::Connection& reportCompanyMirror() const { return m_reportCompanyMirror; }
    const QMetaObject::Connection& videoFolderScan() const { return m_videoFolderScan; }

private:
    Scheduler& scheduler();
    void installLinks();
    // The recording library's steps: moved takes followed, unreachable
    // folders told, a full rescan, the pauses while a take records, the
    // index of other files' first pass, the project's recordings imported.
    void linkLibrary();
    // Once in the life of the library: the open show's recordings.
    void migrateOpenShowRecordings();
    void scheduleDelayedSteps();

    AppManagers& m_managers;
    LaunchSteps& m_steps;
    Scheduler* m_scheduler = nullptr;
    QMetaObject::Connection m_showLogoMirror;
    QMetaObject::Connection m_reportCompanyMirror;
    QMetaObject::Connection m_videoFolderScan;
    // The index of other files' first pass, started once per process.
    TaskHandle m_fileIndexWarmUp;
    DelayedWork m_listenerRestart;
    DelayedWork m_portCheck;
    DelayedWork m_rearmExpiry;
    bool m_launchOpened = false;
};

}  // namespace corvallet
