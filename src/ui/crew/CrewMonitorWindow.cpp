#include "CrewMonitorWindow.h"

#include "CrewMonitorConnectedView.h"
#include "CrewMonitorJoinView.h"

#include "foundation/MainThread.h"
#include "foundation/Tasks.h"
#include "shared-client/ChatStore.h"
#include "shared-client/net/BonjourBrowser.h"
#include "shared-client/session/SessionStore.h"

#include <QCloseEvent>
#include <QPointer>
#include <QDateTime>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvallet {

CrewMonitorWindow::CrewMonitorWindow(Parts parts, QWidget* parent)
    : QWidget(parent), m_session(*parts.session), m_chat(*parts.chat)
{
    setObjectName(windowID());
    setWindowTitle(QStringLiteral("Corvallet Monitor"));
    setMinimumSize(400, 360);
    Scheduler& scheduler = parts.scheduler ? *parts.scheduler : mainThreadScheduler();
    std::function<double()> wallEpoch = parts.wallEpoch ? parts.wallEpoch
                                                        : [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    m_join = new CrewMonitorJoinView(m_stack);
    m_connected = new CrewMonitorConnectedView(m_session, scheduler, std::move(wallEpoch), m_stack);
    m_stack->addWidget(m_join);
    m_stack->addWidget(m_connected);

    connect(m_join, &CrewMonitorJoinView::joinRequested, this,
            [this](const CorvalletKit::ServerEndpoint& endpoint, const QString& name, const QString& role) {
                m_leftShow = false;
                m_session.setAuthorName(name);
                m_session.setAuthorRole(role);
                m_session.connect(endpoint);
            });
    if (parts.makeBrowser)
        m_browser = parts.makeBrowser();
    if (m_browser) {
        connect(m_browser.get(), &CorvalletKit::BonjourBrowser::serversChanged, this,
                [this] { m_join->setServers(m_browser->servers()); });
        // The picked host is resolved off the main thread; the answer fills
        // the host fields if the window is still there.
        connect(m_join, &CrewMonitorJoinView::resolveRequested, this, [this](const CorvalletKit::DiscoveredServer& server) {
            QPointer<CrewMonitorJoinView> join(m_join);
            spawnOnMain([join, service = server.endpoint]() -> QCoro::Task<void> {
                const auto found = co_await CorvalletKit::BonjourBrowser::resolve(service);
                if (join && found)
                    join->fillHost(found->host, found->port);
            });
        });
    }
    connect(m_connected, &CrewMonitorConnectedView::leaveRequested, this, &CrewMonitorWindow::leaveShow);
    connect(&m_session, &CorvalletKit::SessionStore::statusChanged, this, &CrewMonitorWindow::chooseScreen);
    connect(&m_session, &CorvalletKit::SessionStore::endpointChanged, this, [this] {
        chooseScreen();
        followEndpoint();
    });
    chooseScreen();
}

CrewMonitorWindow::~CrewMonitorWindow() = default;

bool CrewMonitorWindow::showsConnectedScreen() const
{
    return m_stack->currentWidget() == m_connected;
}

void CrewMonitorWindow::chooseScreen()
{
    const bool connected = m_session.status() == CorvalletKit::ConnectionStatus::connected || m_session.endpoint();
    if (!connected && m_stack->currentWidget() != m_join)
        m_join->setIdentity(m_session.authorName(), m_session.authorRole());
    m_stack->setCurrentWidget(connected ? static_cast<QWidget*>(m_connected) : m_join);
    followBrowsing();
}

// The browser runs only while the join screen is on view in an open window.
void CrewMonitorWindow::followBrowsing()
{
    const bool wanted = m_opened && m_stack->currentWidget() == m_join;
    if (!m_browser || wanted == m_browsing)
        return;
    m_browsing = wanted;
    if (wanted)
        m_browser->start();
    else
        m_browser->stop();
}

// The chat follows the session's show: the same endpoint, the crew member's
// name on the mesh and the session's cloud code to fall back to.
void CrewMonitorWindow::followEndpoint()
{
    if (!m_opened || !m_session.endpoint())
        return;
    // A window opened again on the same show keeps the chat (and its mesh) as it is.
    if (m_chat.endpoint() != m_session.endpoint()) {
        m_chat.meshDisplayName = m_session.authorName();
        m_chat.configure(m_session.endpoint());
        m_chat.fallbackCloudCode = m_session.lastCloudCode();
    }
    m_chat.startPolling();
}

void CrewMonitorWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_opened)
        return;
    m_opened = true;
    m_join->setIdentity(m_session.authorName(), m_session.authorRole());
    // Rejoins the last show (its secret is read off the main thread first).
    m_session.savedEndpoint();
    followEndpoint();
    followBrowsing();
}

void CrewMonitorWindow::closeEvent(QCloseEvent* event)
{
    m_chat.stopPolling();
    m_leftShow = false;
    m_opened = false;
    followBrowsing();
    QWidget::closeEvent(event);
}

void CrewMonitorWindow::leaveShow()
{
    m_chat.stopPolling();
    m_chat.configure(std::nullopt);
    m_leftShow = true;
    m_session.disconnect(true, false);
}

}  // namespace corvallet
