#pragma once

#include "foundation/Clock.h"
#include "ui/crew/MonitorJoinView.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;

namespace CorvalletKit {
class BonjourBrowser;
class ChatStore;
class SessionStore;
}

namespace corvallet {

class MonitorConnectedView;
class UserDefaults;

// The crew monitor window ("show-monitor", "Corvallet Monitor"): this
// computer follows a show that another station, or this one, runs. It shows
// the join screen while the session store has no endpoint, and the
// connected screen from the moment a join sets one (also while it is still
// connecting, and while a dropped connection is being brought back).
//
// Opening it rejoins the show saved by the last join; whenever the store
// gains an endpoint the window's chat follows the same show and polls.
// Closing it stops the chat's polling; the session and the saved show stay.
// Leave Show forgets the show and returns to the join screen, which then
// does not join this computer's own show by itself until the next join or
// until the window closes. Compact mode shrinks the joined window to a
// one-line rail that stays on top of other windows.
class MonitorWindowView : public QWidget {
    Q_OBJECT

public:
    static QString compactKey();
    static QString chatFontSizeKey();

    struct Parts {
        CorvalletKit::SessionStore* session = nullptr;
        CorvalletKit::ChatStore* chat = nullptr;
        UserDefaults* defaults = nullptr;        // the compact switch and the chat text size
        Scheduler* scheduler = nullptr;          // none: the main thread's
        std::function<double()> wallEpoch;       // none: the system time
        // The join screen's browser for hosts on this network; none lists nothing.
        std::function<std::unique_ptr<CorvalletKit::BonjourBrowser>()> makeBrowser;
        MonitorLocalHost localHost;
        MonitorAccount account;
        // Takes the show code a join link left waiting (and clears it).
        std::function<std::optional<QString>()> takePendingShowCode;
    };

    static QString windowID() { return QStringLiteral("show-monitor"); }
    // The user pressed Leave Show (process-wide; cleared by a join and by closing the window).
    static bool& monitorLeftShow();

    explicit MonitorWindowView(Parts parts, QWidget* parent = nullptr);
    ~MonitorWindowView() override;

    bool showsConnectedScreen() const;
    MonitorJoinView* joinView() const { return m_join; }
    MonitorConnectedView* connectedView() const { return m_connected; }
    bool leftShow() const { return monitorLeftShow(); }
    bool isCompact() const { return m_compact; }
    void setCompact(bool compact);
    CorvalletKit::BonjourBrowser* browser() const { return m_browser.get(); }

    // A join link's show code waits: join it now when the join screen shows.
    void joinPendingShowCode();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void chooseScreen();
    void joinScreenShown();
    void join(const CorvalletKit::ServerEndpoint& endpoint, const QString& name, const QString& role);
    void followEndpoint();
    void leaveShow();
    void followBrowsing();
    void applyWindowMode();

    Parts m_parts;
    CorvalletKit::SessionStore& m_session;
    CorvalletKit::ChatStore& m_chat;
    QStackedWidget* m_stack = nullptr;
    MonitorJoinView* m_join = nullptr;
    MonitorConnectedView* m_connected = nullptr;
    std::unique_ptr<CorvalletKit::BonjourBrowser> m_browser;
    bool m_opened = false;
    bool m_browsing = false;
    bool m_compact = false;
    bool m_floating = false;
};

}  // namespace corvallet
