#pragma once

#include "foundation/Clock.h"

#include <QWidget>

#include <functional>
#include <memory>

class QStackedWidget;

namespace CorvalletKit {
class BonjourBrowser;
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
        // The join screen's browser for hosts on this network; none lists nothing.
        std::function<std::unique_ptr<CorvalletKit::BonjourBrowser>()> makeBrowser;
    };

    static QString windowID() { return QStringLiteral("show-monitor"); }

    explicit CrewMonitorWindow(Parts parts, QWidget* parent = nullptr);
    ~CrewMonitorWindow() override;

    bool showsConnectedScreen() const;
    CrewMonitorJoinView* joinView() const { return m_join; }
    CrewMonitorConnectedView* connectedView() const { return m_connected; }
    // The user left the show from this window (until the next join or close).
    bool leftShow() const { return m_leftShow; }
    CorvalletKit::BonjourBrowser* browser() const { return m_browser.get(); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void chooseScreen();
    void followEndpoint();
    void leaveShow();
    void followBrowsing();

    CorvalletKit::SessionStore& m_session;
    CorvalletKit::ChatStore& m_chat;
    QStackedWidget* m_stack = nullptr;
    CrewMonitorJoinView* m_join = nullptr;
    CrewMonitorConnectedView* m_connected = nullptr;
    std::unique_ptr<CorvalletKit::BonjourBrowser> m_browser;
    bool m_opened = false;
    bool m_browsing = false;
    bool m_leftShow = false;
};

}  // namespace corvallet
