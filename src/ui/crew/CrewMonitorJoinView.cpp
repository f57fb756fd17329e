/*
 * Turns what is typed or picked on the join form into signals for its owner. A picked host leaves
 * as resolveRequested, and the owner may answer later through fillHost(), which only writes the
 * host fields; the user still presses Join Host. Both join buttons build an optional endpoint from
 * the fields at the moment of the click and pass it to join(), which either shows a refusal or
 * emits joinRequested. The host list and m_found are kept in the same order, because a picked row
 * is looked up by its number.
 */
#include "CrewMonitorJoinView.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

QLabel* crewJoinHeading(const QString& text, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

CrewMonitorJoinView::CrewMonitorJoinView(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);

    auto* title = new PlainLabel(QStringLiteral("Corvallet Monitor"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);
    auto* caption = new PlainLabel(QStringLiteral("Join a show as crew, live cues, show state, chat, notes and Stage Display messages."), this);
    caption->setWordWrap(true);
    QPalette captionPalette = caption->palette();
    captionPalette.setColor(QPalette::WindowText, Palette::white62());
    caption->setPalette(captionPalette);
    layout->addWidget(caption);

    auto* identity = new QFormLayout;
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("crewName"));
    m_role = new QLineEdit(this);
    m_role->setObjectName(QStringLiteral("crewRole"));
    identity->addRow(QStringLiteral("Name"), m_name);
    identity->addRow(QStringLiteral("Role"), m_role);
    layout->addLayout(identity);

    layout->addWidget(crewJoinHeading(QStringLiteral("On this network"), this));
    m_servers = new QListWidget(this);
    m_servers->setObjectName(QStringLiteral("crewHosts"));
    m_servers->setMaximumHeight(96);
    layout->addWidget(m_servers);
    // Puts the waiting text in at once, so the list is not blank before the first hosts are
    // reported. It has to follow the creation of m_servers, which setServers() clears and fills.
    setServers({});
    // While the waiting text is shown the list has one row but m_found is empty, so the range
    // check turns row 0 away.
    connect(m_servers, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const int row = m_servers->row(item);
        if (row >= 0 && row < m_found.size())
            emit resolveRequested(m_found.at(row));
    });
    auto* host = new QFormLayout;
    m_host = new QLineEdit(this);
    m_host->setPlaceholderText(QStringLiteral("Address of the host computer"));
    m_port = new QLineEdit(this);
    m_port->setPlaceholderText(QStringLiteral("Port"));
    m_pin = new QLineEdit(this);
    m_pin->setEchoMode(QLineEdit::Password);
    m_pin->setPlaceholderText(QStringLiteral("PIN"));
    host->addRow(QStringLiteral("Host"), m_host);
    host->addRow(QStringLiteral("Port"), m_port);
    host->addRow(QStringLiteral("PIN"), m_pin);
    layout->addLayout(host);
    m_joinHost = new QPushButton(QStringLiteral("Join Host"), this);
    layout->addWidget(m_joinHost, 0, Qt::AlignLeft);

    layout->addWidget(crewJoinHeading(QStringLiteral("Cloud show"), this));
    m_code = new QLineEdit(this);
    m_code->setPlaceholderText(QStringLiteral("Show code"));
    layout->addWidget(m_code);
    m_joinCode = new QPushButton(QStringLiteral("Join Show"), this);
    layout->addWidget(m_joinCode, 0, Qt::AlignLeft);

    m_problem = new PlainLabel(this);
    QPalette problemPalette = m_problem->palette();
    problemPalette.setColor(QPalette::WindowText, Palette::orange());
    m_problem->setPalette(problemPalette);
    // Hidden by hand, since Qt would otherwise show the label together with its parent.
    m_problem->hide();
    layout->addWidget(m_problem);
    layout->addStretch(1);

    connect(m_joinHost, &QPushButton::clicked, this,
            [this] { join(hostEndpoint(), QStringLiteral("Enter the host's address and a port from 1 to 65535.")); });
    connect(m_joinCode, &QPushButton::clicked, this, [this] { join(codeEndpoint(), QStringLiteral("Enter the show code.")); });
}

void CrewMonitorJoinView::setIdentity(const QString& name, const QString& role)
{
    m_name->setText(name);
    m_role->setText(role);
}

// Replaces the whole list instead of merging. An item built with m_servers as its parent is
// appended to it and owned by it, so row n stays servers[n]; sorting the widget would break the
// lookup in the activation handler.
void CrewMonitorJoinView::setServers(const QList<CorvalletKit::DiscoveredServer>& servers)
{
    m_found = servers;
    m_servers->clear();
    if (servers.isEmpty()) {
        auto* waiting = new QListWidgetItem(QStringLiteral("Looking for hosts on this network\u2026"), m_servers);
        // Without flags the text is neither enabled nor selectable, so it does not behave like a
        // host.
        waiting->setFlags(Qt::NoItemFlags);
        return;
    }
    for (const CorvalletKit::DiscoveredServer& server : servers)
        new QListWidgetItem(server.name, m_servers);
}

// Leaves the PIN as it was typed and does not start a join.
void CrewMonitorJoinView::fillHost(const QString& host, quint16 port)
{
    m_host->setText(host);
    m_port->setText(QString::number(port));
}

QString CrewMonitorJoinView::problem() const
{
    // After a refusal and then a good join the old text is still in the label, so the hidden state
    // decides. isHidden() is the label's own state and also holds while the window is off screen,
    // where isVisible() would be false.
    return m_problem->isHidden() ? QString() : m_problem->text();
}

std::optional<CorvalletKit::ServerEndpoint> CrewMonitorJoinView::hostEndpoint() const
{
    const QString host = m_host->text().trimmed();
    bool ok = false;
    // Parsed in the C locale, so the result does not depend on the user's language. Empty or
    // non-numeric text clears ok; "0" and "70000" parse but fail the range check below.
    const int port = QLocale::c().toInt(m_port->text().trimmed(), &ok);
    if (host.isEmpty() || !ok || port < 1 || port > 65535)
        return std::nullopt;
    // A blank PIN is passed on as no PIN, not as an empty one.
    const QString pin = m_pin->text().trimmed();
    return CorvalletKit::ServerEndpoint::lan(host, port, pin.isEmpty() ? std::nullopt : std::optional<QString>(pin));
}

std::optional<CorvalletKit::ServerEndpoint> CrewMonitorJoinView::codeEndpoint() const
{
    // Lets the code be typed in either case: " ab12 " becomes "AB12".
    const QString code = m_code->text().trimmed().toUpper();
    if (code.isEmpty())
        return std::nullopt;
    return CorvalletKit::ServerEndpoint::cloud(code);
}

// An earlier refusal is hidden before the signal goes out. Name and role are trimmed but not
// checked, so either may be empty.
void CrewMonitorJoinView::join(const std::optional<CorvalletKit::ServerEndpoint>& endpoint, const QString& refusal)
{
    if (!endpoint) {
        m_problem->setText(refusal);
        m_problem->show();
        return;
    }
    m_problem->hide();
    emit joinRequested(*endpoint, m_name->text().trimmed(), m_role->text().trimmed());
}

}  // namespace corvallet
