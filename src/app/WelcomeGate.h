#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace corvallet {

class MainWindowKeeper;
class ProjectManager;
class WindowRegistry;

// Keeps the main window and the launcher-type windows ("welcome",
// "new-show", "account", "about") apart: a file or link opened from outside
// shows the main window and closes the launcher; when a launcher-type
// window closes while the main window is hidden and no other one shows, the
// main window comes back once a project is open, else the launcher opens
// again (never after the launcher itself closed; after the about and account
// windows only while the user has not closed the main window). A project
// opening while the main window is hidden and no launcher-type window shows
// brings the main window back. Main thread.
class WelcomeGate : public QObject {
    Q_OBJECT
public:
    WelcomeGate(QWidget& mainWindow, ProjectManager& project, WindowRegistry& registry, MainWindowKeeper& keeper,
                QObject* parent = nullptr);

    bool openedExternally() const { return m_openedExternally; }
    static bool isAuxiliaryWindow(const QString& id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void externalOpen();
    void auxiliaryClosed(const QString& id);
    void afterAuxiliaryClosed(const QString& id);
    void showMainWindow();

    QPointer<QWidget> m_mainWindow;
    QPointer<ProjectManager> m_project;
    QPointer<WindowRegistry> m_registry;
    MainWindowKeeper& m_keeper;
    bool m_openedExternally = false;
    // Until the launch has shown the main window once, showing it is the
    // launch's to do: the gate only brings back a window that was on screen.
    bool m_mainWindowShown = false;
};

}  // namespace corvallet
