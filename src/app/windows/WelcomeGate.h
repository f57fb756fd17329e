#pragma once

#include "foundation/Clock.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace corvallet {

class MainWindowKeeper;
class ProjectManager;
class WindowRegistry;

// Keeps the main window and the launcher-type windows ("welcome",
// "new-show", "account", "about") apart. At launch it decides once per
// process between the launcher and the main window: the main window stays
// hidden while the launch opens its show, then the launcher opens instead of
// it when no show is open, none is being shown and nothing was opened from
// outside (the main window comes back after 1.5 s should no titled window
// show by then); otherwise the main window shows. A file or link opened from
// outside shows the main window and closes the launcher; when a
// launcher-type window closes while the main window is hidden and no other
// one shows, the main window comes back once a project is open, else the
// launcher opens again (never after the launcher itself closed; after the
// about and account windows only while the user has not closed the main
// window). A project opening while the main window is hidden and no
// launcher-type window shows brings the main window back. Main thread.
class WelcomeGate : public QObject {
    Q_OBJECT
public:
    WelcomeGate(QWidget& mainWindow, ProjectManager& project, WindowRegistry& registry, MainWindowKeeper& keeper,
                QObject* parent = nullptr);

    bool openedExternally() const { return m_openedExternally; }
    static bool isAuxiliaryWindow(const QString& id);

    // Where the launcher's fallback waits; the main thread's scheduler
    // unless set.
    void setScheduler(Scheduler* scheduler) { m_scheduler = scheduler; }
    // The launch keeps the main window hidden until the decision below.
    void holdMainWindowUntilDecided()
    {
        m_holding = true;
        m_heldAtLaunch = true;
    }
    bool isHoldingMainWindow() const { return m_holding; }
    // This launch held the main window to decide (a desktop's): its
    // session has the launcher for the screen without a show.
    bool heldAtLaunch() const { return m_heldAtLaunch; }
    // The launch opening is over (the show of the launch, else the last
    // one, is open or known not to be): the first call in the process
    // decides, on a later turn, between the launcher and the main window.
    // Does nothing unless the main window is held.
    void decideAtLaunch();
    static bool launchDecided();
    // For the test programs, which build many applications in one process.
    static void forgetLaunchDecisionForTests();

    // How long the launcher has to show at launch before the main window
    // comes back without it.
    static constexpr std::chrono::milliseconds kLauncherFallback{1500};

signals:
    // The launch decided: true when the launcher opened instead of the
    // main window.
    void launchDecisionTaken(bool launcher);
    // The launcher closed with nothing left on screen and nothing to bring
    // back (a desktop session has no dock to come back from): the
    // application ends as when its last window closes.
    void noWindowLeft();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void decide();
    void launcherFallback();
    void externalOpen();
    void auxiliaryOpened(const QString& id);
    void auxiliaryClosed(const QString& id);
    void afterAuxiliaryClosed(const QString& id);
    void showMainWindow();
    // Any visible window with a title bar but the main window and `except`.
    bool titledWindowShows(const QString& except = QString()) const;
    Scheduler& scheduler();

    QPointer<QWidget> m_mainWindow;
    QPointer<ProjectManager> m_project;
    QPointer<WindowRegistry> m_registry;
    MainWindowKeeper& m_keeper;
    Scheduler* m_scheduler = nullptr;
    DelayedWork m_fallback;
    bool m_openedExternally = false;
    bool m_holding = false;
    bool m_heldAtLaunch = false;
    // Until the launch has shown the main window once (or decided on the
    // launcher), showing it is the launch's to do: the gate only brings back
    // a window that was on screen.
    bool m_mainWindowShown = false;
};

}  // namespace corvallet
