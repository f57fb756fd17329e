#pragma once

#include "foundation/Clock.h"

#include <QWidget>

#include <functional>

class QStackedWidget;

namespace CorvalletKit {
class ChatStore;
class SessionStore;
}

namespace corvallet {

class CrewMonitorConnectedView;
class CrewMonitorJoinView;

// The crew monitor window ("show-monitor", "Corvallet Monitor"): this
// computer follows a show another station runs. It shows the join screen
// while the session store has no endpoint, and the connected screen from the
// moment a join sets one (also while it is still connecting).
//
// Opening it rejoins the show saved by the last join; whenever the store
// gains an endpoint the window's chat follows the same show (with the peer
// mesh) and polls. Closing it stops the chat's polling; the session and the
// saved show stay. Leave Show forgets the show and returns to the join screen.
class CrewMonitorWindow : public QWidget {
    Q_OBJECT

public:
    struct Parts {
        CorvalletKit::SessionStore* session = nullptr;
        CorvalletKit::ChatStore* chat = nullptr;
        Scheduler* scheduler = nullptr;       // none: the main thread's
        std::function<double()> wallEpoch;  // none: the system time
    };

    static QString windowID() { return QStringLiteral("show-monitor"); }

    explicit CrewMonitorWindow(Parts parts, QWidget* parent = nullptr);
    ~CrewMonitorWindow() override;

    bool showsConnectedScreen() const;
    CrewMonitorJoinView* joinView() const { return m_join; }
    CrewMonitorConnectedView* connectedView() const { return m_connected; }
    // The user left the show from this window (until the next join or close).
    bool leftShow() const { return m_leftShow; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void chooseScreen();
    void followEndpoint();
    void leaveShow();

    CorvalletKit::SessionStore& m_session;
    CorvalletKit::ChatStore& m_chat;
    QStackedWidget* m_stack = nullptr;
    CrewMonitorJoinView* m_join = nullptr;
    CrewMonitorConnectedView* m_connected = nullptr;
    bool m_opened = false;
    bool m_leftShow = false;
};

}  // namespace corvallet
