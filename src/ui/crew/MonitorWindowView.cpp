#include "ui/crew/MonitorWindowView.h"

#include "ui/crew/MonitorConnectedView.h"
#include "ui/crew/MonitorJoinView.h"

#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "shared-client/ChatStore.h"
#include "shared-client/net/BonjourBrowser.h"
#include "shared-client/session/SessionStore.h"
#include "ui/chat/ChatPanelView.h"
#include "ui/crew/CrewSettingsKeys.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

QString MonitorWindowView::compactKey()
{
    return QString::fromLatin1(CrewSettingsKeys::monitorCompact);
}

// Shared with the application's chat panel.
QString MonitorWindowView::chatFontSizeKey()
{
    return QString::fromLatin1(ChatPanelView::kFontSizeKey);
}

bool& MonitorWindowView::monitorLeftShow()
{
    static bool left = false;
    return left;
}

MonitorWindowView::MonitorWindowView(Parts parts, QWidget* parent)
    : QWidget(parent), m_parts(std::move(parts)), m_session(*m_parts.session), m_chat(*m_parts.chat)
{
    setObjectName(windowID());
    setWindowTitle(QStringLiteral("Corvallet Monitor"));
    resize(860, 600);
    if (!m_parts.scheduler)
        m_parts.scheduler = &mainThreadScheduler();
    if (!m_parts.wallEpoch)
        m_parts.wallEpoch = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    m_compact = m_parts.defaults && m_parts.defaults->boolValue(compactKey()).value_or(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_join = new MonitorJoinView(m_parts.localHost, m_parts.account, this);
    layout->addWidget(m_join);

    MonitorConnectedView::Parts connected;
    connected.session = &m_session;
    connected.chat = &m_chat;
    connected.scheduler = m_parts.scheduler;
    connected.wallEpoch = m_parts.wallEpoch;
    UserDefaults* defaults = m_parts.defaults;
    if (defaults)
        connected.chatFontSize = defaults->doubleValue(chatFontSizeKey()).value_or(13);
    connected.storeChatFontSize = [defaults](double size) {
        if (defaults)
            defaults->set(chatFontSizeKey(), size);
    };
    m_connected = new MonitorConnectedView(connected, m_compact, this);
    layout->addWidget(m_connected);

    connect(m_join, &MonitorJoinView::joinRequested, this, &MonitorWindowView::join);
    if (m_parts.makeBrowser)
        m_browser = m_parts.makeBrowser();
    if (m_browser)
        connect(m_browser.get(), &CorvalletKit::BonjourBrowser::serversChanged, this,
                [this] { m_join->setServers(m_browser->servers()); });
    connect(m_connected, &MonitorConnectedView::leaveRequested, this, &MonitorWindowView::leaveShow);
    connect(m_connected, &MonitorConnectedView::compactToggled, this, [this] { setCompact(!m_compact); });
    connect(&m_session, &CorvalletKit::SessionStore::statusChanged, this, &MonitorWindowView::chooseScreen);
    connect(&m_session, &CorvalletKit::SessionStore::endpointChanged, this, [this] {
        chooseScreen();
        followEndpoint();
    });
    m_join->hide();
    m_connected->hide();
    chooseScreen();
}

MonitorWindowView::~MonitorWindowView() = default;

bool MonitorWindowView::showsConnectedScreen() const
{
    return !m_connected->isHidden();
}

void MonitorWindowView::chooseScreen()
{
    const bool connected = m_session.status() == CorvalletKit::ConnectionStatus::connected || m_session.endpoint();
    const bool wasJoin = !m_join->isHidden();
    m_connected->setVisible(connected);
    m_join->setVisible(!connected);
    applyWindowMode();
    followBrowsing();
    if (!connected && !wasJoin && m_opened)
        joinScreenShown();
}

// The join screen as it comes on view: fresh fields refilled from the
// stored identity, a waiting show code, and this computer's own show when it
// is up and the user did not just leave.
void MonitorWindowView::joinScreenShown()
{
    m_join->setIdentity(QString(), QString());
    m_join->codeField()->clear();
    m_join->pinField()->clear();
    m_join->fillIdentity(m_session.authorName(), m_session.authorRole());
    m_join->loadShows();
    joinPendingShowCode();
    if (m_session.endpoint() || monitorLeftShow())
        return;
    if (m_parts.localHost.listening && m_parts.localHost.listening())
        m_join->joinThisMac();
}

void MonitorWindowView::joinPendingShowCode()
{
    if (!m_parts.takePendingShowCode || m_join->isHidden())
        return;
    if (const std::optional<QString> code = m_parts.takePendingShowCode())
        m_join->joinCloudShow(*code);
}

void MonitorWindowView::join(const CorvalletKit::ServerEndpoint& endpoint, const QString& name, const QString& role)
{
    monitorLeftShow() = false;
    m_session.setAuthorName(name);
    m_session.setAuthorRole(role);
    m_session.connect(endpoint);
    followEndpoint();
}

// The browser runs only while the join screen is on view in an open window.
void MonitorWindowView::followBrowsing()
{
    const bool wanted = m_opened && !m_join->isHidden();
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
void MonitorWindowView::followEndpoint()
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

void MonitorWindowView::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    if (m_parts.defaults)
        m_parts.defaults->set(compactKey(), compact);
    m_connected->setCompact(compact);
    applyWindowMode();
}

// The minimum size follows the mode; the joined window in compact mode
// floats above other windows at the rail's height. The window step runs
// after the current update pass, and not at all before there is a window.
void MonitorWindowView::applyWindowMode()
{
    setMinimumSize(400, m_compact ? 44 : 360);
    const bool floating = m_compact && showsConnectedScreen();
    QPointer<MonitorWindowView> self(this);
    QTimer::singleShot(0, this, [self, floating] {
        if (!self || !self->isWindow())
            return;
        if (floating != self->m_floating) {
            self->m_floating = floating;
            const bool shown = self->isVisible();
            self->setWindowFlag(Qt::WindowStaysOnTopHint, floating);
            // A flag change hides the window on X11: show it again.
            if (shown)
                self->show();
        }
        if (floating)
            self->resize(std::max(self->width(), 520), 48);
    });
}

void MonitorWindowView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_opened)
        return;
    m_opened = true;
    // Rejoins the last show (its secret is read off the main thread first).
    m_session.savedEndpoint();
    followEndpoint();
    followBrowsing();
    if (!m_join->isHidden())
        joinScreenShown();
}

void MonitorWindowView::closeEvent(QCloseEvent* event)
{
    m_chat.stopPolling();
    monitorLeftShow() = false;
    m_opened = false;
    followBrowsing();
    QWidget::closeEvent(event);
}

void MonitorWindowView::leaveShow()
{
    m_chat.stopPolling();
    m_chat.configure(std::nullopt);
    monitorLeftShow() = true;
    m_session.disconnect(true, false);
}

}  // namespace corvallet
