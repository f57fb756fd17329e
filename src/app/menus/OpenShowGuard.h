#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace corvallet {

class AlertCenter;
class AppLogManager;
class AppState;
class ProjectManager;
class WindowRegistry;

// Whether a show is open for what needs one. The launcher is the screen of a
// desktop session without a show: from the moment its launch begins (the
// main window held hidden until the launch decides, whether the launcher or
// a main window asked for meanwhile comes up) or it first comes up, until a
// show opens (or a take is opened from outside) there is no show here. The
// menus then grey what works in a show (record, notes, save, the show's
// settings and bible), and a Record asked for by a desk, a trigger or a
// timer is refused and said so (a card over the launcher, a warning in the
// log) rather than recorded behind a window that shows nothing, into no
// show's library. While the launch still reads the show it reopens, a
// Record is not refused: it waits for that show (AppState::holdUntilShowOpen)
// and starts the take inside it. A session that never shows the launcher (the headless one)
// records as before. Main thread.
class OpenShowGuard : public QObject {
    Q_OBJECT
public:
    struct Parts {
        AppState* appState = nullptr;
        ProjectManager* projectManager = nullptr;
        WindowRegistry* registry = nullptr;
        AlertCenter* alerts = nullptr;
        AppLogManager* log = nullptr;
        // The main window, brought up for a Record that it cannot take while
        // no show is open: it goes again, the launcher (or the launcher-type
        // window that showed) in its place.
        QPointer<QWidget> mainWindow;
    };

    // Made before the live screen first appears, so that a Record raised
    // while no show is open is withdrawn before the screen takes it up.
    explicit OpenShowGuard(Parts parts, QObject* parent = nullptr);

    bool showOpen() const;
    // Whether a Record asked for now is refused: no show is open, and none
    // is being reopened by the launch (a Record then waits for that show and
    // starts the take inside it). The menus, the crew page and the raised
    // requests answer by it alike.
    bool refusesRecord() const;
    // Whether this session's launch held the main window hidden to decide
    // between the launcher and the main window (a desktop's): without a
    // show, there is none from the launch's start, whichever it showed.
    void setLauncherSession(std::function<bool()> launcherSession) { m_launcherSession = std::move(launcherSession); }
    // Whether the launch still holds the main window hidden, to bring up
    // the launcher or the main window once it decides.
    void setLaunchDeciding(std::function<bool()> deciding) { m_launchDeciding = std::move(deciding); }

    static QString refusalTitle() { return QStringLiteral("No show is open"); }
    static QString refusalText()
    {
        return QStringLiteral("Corvallet did not record: a take is recorded into an open show. Open a show or "
                              "create one, then record.");
    }

signals:
    void showOpenChanged();

private:
    void refuseRecord();
    void putAwayEmptyMainWindow();

    Parts m_parts;
    bool m_launcherShown = false;
    std::function<bool()> m_launcherSession;
    std::function<bool()> m_launchDeciding;
};

}  // namespace corvallet
