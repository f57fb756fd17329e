/*
 * Builds the crew monitor's join form and turns what the user picks or types into a server
 * endpoint. The local host and the cloud account come in as sets of callbacks; their observers,
 * the setters and finished coroutines call the refresh methods, which set visibility and rebuild
 * rows from the stored state. The ways to join end in join(), which emits joinRequested with the
 * trimmed name and role. Resolving a host, loading shows and signing in are asynchronous, so their
 * coroutines hold a QPointer and check it before they touch the view. A counter lets the newest
 * show load win over older ones.
 */
#include "ui/crew/MonitorJoinView.h"

#include "foundation/Tasks.h"
#include "foundation/TextTrim.h"
#include "shared-client/QRLink.h"
#include "ui/crew/MonitorStyle.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

namespace {

using W = Typography::Weight;
using S = Typography::TextStyle;

QLabel* joinHeading(const QString& text, QWidget* parent)
{
    return monitor::label(parent, Typography::font(S::Caption2, W::Bold), Palette::secondary(), text);
}

QLabel* joinCaption(const QString& text, QWidget* parent)
{
    QLabel* label = monitor::label(parent, Typography::font(S::Caption), Palette::secondary(), text);
    label->setWordWrap(true);
    return label;
}

// Rows differ only in their text and fill. The fill goes straight into the style sheet, so it must
// be a valid colour there; its alpha runs to 255, so 31 is about 12 % and 15 about 6 %.
QPushButton* joinRow(const QString& text, const QString& fill, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px; border: none; border-radius: 8px; "
                                         "background-color: %1; }")
                              .arg(fill));
    return button;
}

// Empties a row layout before a rebuild. takeAt(0) keeps handing out the first item until it
// returns null, so an empty layout is fine.
void clearRows(QVBoxLayout* rows)
{
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* gone = item->widget()) {
            // deleteLater waits for the event loop, so without hide() the old row could still be
            // painted beside its replacement.
            gone->hide();
            // A plain delete would break joinDiscovered: it runs inside the click of a row that
            // refreshHosts removes, and that button, with the server its lambda captured, must
            // outlive the click.
            gone->deleteLater();
        }
        // takeAt passes ownership of the layout item to the caller. The item is separate from the
        // widget it manages, so both have to be disposed of.
        delete item;
    }
}

}  // namespace

// Builds the sections from top to bottom, then subscribes to changes, then does a first refresh.
// The refresh methods use widgets from the whole form, so they may run only once everything is
// built.
MonitorJoinView::MonitorJoinView(MonitorLocalHost host, MonitorAccount account, QWidget* parent)
    : QWidget(parent), m_localHost(std::move(host)), m_account(std::move(account))
{
    // Fills in the default loader once, so loadShows can call myShows without a check. The token
    // is a by-value parameter, which keeps it alive in the coroutine across the wait, and a failed
    // request becomes an empty list.
    if (!m_account.myShows)
        m_account.myShows = [](QString token) -> QCoro::Task<QList<CorvalletKit::ShowSummary>> {
            const auto shows = co_await CorvalletKit::ShowsAPI::myShows(token);
            co_return shows ? *shows : QList<CorvalletKit::ShowSummary>();
        };
    setObjectName(QStringLiteral("monitorJoin"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    // 560 for the content plus the two side margins of 24 set below, 608 in all.
    content->setMaximumWidth(560 + 48);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(22);
    scroll->setWidget(content);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(monitor::label(content, Typography::font(S::Title2, W::Bold), Palette::primary(),
                                      QStringLiteral("Corvallet Monitor")));
    heading->addWidget(joinCaption(
        QStringLiteral("Join a show as crew, live cues, show state, chat, notes and Stage Display messages."), content));
    layout->addLayout(heading);

    auto* identity = new QHBoxLayout;
    identity->setSpacing(10);
    m_name = new QLineEdit(content);
    m_name->setObjectName(QStringLiteral("crewName"));
    m_name->setPlaceholderText(QStringLiteral("Your name"));
    m_name->setMaximumWidth(180);
    m_role = new QLineEdit(content);
    m_role->setObjectName(QStringLiteral("crewRole"));
    m_role->setPlaceholderText(QStringLiteral("Role (e.g. LX, Sound, SM)"));
    m_role->setMaximumWidth(180);
    identity->addWidget(m_name);
    identity->addWidget(m_role);
    identity->addStretch(1);
    layout->addLayout(identity);

    m_thisMacBox = new QWidget(content);
    auto* thisMac = new QVBoxLayout(m_thisMacBox);
    thisMac->setContentsMargins(0, 0, 0, 0);
    thisMac->setSpacing(8);
    thisMac->addWidget(joinHeading(QStringLiteral("THIS COMPUTER"), m_thisMacBox));
    // The text stays empty here; refreshThisMac writes it, with the port, when the server is
    // listening.
    m_thisMac = joinRow(QString(), QStringLiteral("rgba(59,110,246,31)"), m_thisMacBox);
    m_thisMac->setObjectName(QStringLiteral("joinThisMac"));
    m_thisMac->setIcon(SymbolIcon::icon(QStringLiteral("server.rack"), Palette::primary()));
    thisMac->addWidget(m_thisMac);
    layout->addWidget(m_thisMacBox);
    connect(m_thisMac, &QPushButton::clicked, this, &MonitorJoinView::joinThisMac);

    auto* cloud = new QVBoxLayout;
    cloud->setSpacing(8);
    auto* cloudHeading = new QHBoxLayout;
    cloudHeading->addWidget(joinHeading(QStringLiteral("YOUR CLOUD SHOWS"), content));
    cloudHeading->addStretch(1);
    m_refresh = new QPushButton(QStringLiteral("\u21BB"), content);
    m_refresh->setFlat(true);
    m_refresh->setToolTip(QStringLiteral("Refresh"));
    cloudHeading->addWidget(m_refresh);
    cloud->addLayout(cloudHeading);
    m_showList = new QWidget(content);
    m_showRows = new QVBoxLayout(m_showList);
    m_showRows->setContentsMargins(0, 0, 0, 0);
    m_showRows->setSpacing(8);
    cloud->addWidget(m_showList);
    m_showsText = joinCaption(QString(), content);
    cloud->addWidget(m_showsText);
    m_signInRow = new QWidget(content);
    auto* signIn = new QHBoxLayout(m_signInRow);
    signIn->setContentsMargins(0, 0, 0, 0);
    signIn->setSpacing(10);
    signIn->addWidget(joinCaption(QStringLiteral("Sign in to see the cloud shows you're a member of."), m_signInRow));
    m_signIn = new QPushButton(QStringLiteral("Sign In"), m_signInRow);
    signIn->addWidget(m_signIn);
    signIn->addStretch(1);
    cloud->addWidget(m_signInRow);
    layout->addLayout(cloud);
    connect(m_refresh, &QPushButton::clicked, this, &MonitorJoinView::loadShows);
    connect(m_signIn, &QPushButton::clicked, this, [this] {
        // signIn is optional; without it the button does nothing.
        if (!m_account.signIn)
            return;
        QPointer<MonitorJoinView> self(this);
        // The coroutine gets its own copy of the callback, so it needn't reach through the view,
        // which may be destroyed while signing in is under way.
        auto signInTask = m_account.signIn;
        spawnOnMain([self, signInTask]() -> QCoro::Task<void> {
            co_await signInTask();
            // Signing in doesn't bring the shows by itself, so they are loaded once it ends. If it
            // ended without a token, loadShows merely redraws the section.
            if (self)
                self->loadShows();
        });
    });

    auto* code = new QVBoxLayout;
    code->setSpacing(8);
    code->addWidget(joinHeading(QStringLiteral("JOIN WITH A SHOW CODE"), content));
    auto* codeRow = new QHBoxLayout;
    codeRow->setSpacing(10);
    m_code = new QLineEdit(content);
    m_code->setObjectName(QStringLiteral("showCode"));
    m_code->setPlaceholderText(QStringLiteral("Show code"));
    m_code->setMaximumWidth(220);
    m_joinCode = new QPushButton(QStringLiteral("Join"), content);
    codeRow->addWidget(m_code);
    codeRow->addWidget(m_joinCode);
    codeRow->addStretch(1);
    code->addLayout(codeRow);
    code->addWidget(joinCaption(QStringLiteral("The owner finds the code in Project Settings, under Show Code."), content));
    layout->addLayout(code);
    connect(m_code, &QLineEdit::returnPressed, this, &MonitorJoinView::joinWithCode);
    connect(m_joinCode, &QPushButton::clicked, this, &MonitorJoinView::joinWithCode);
    // A code of blanks alone counts as empty. The clear() in joinWithCode also triggers this,
    // which disables the button again after a join.
    connect(m_code, &QLineEdit::textChanged, this,
            [this] { m_joinCode->setEnabled(!trimSpacesAndTabs(m_code->text()).isEmpty()); });
    // textChanged has not fired for the field's initial empty text, so the starting state must be
    // set by hand.
    m_joinCode->setEnabled(false);

    // A join link as a QR code or an invitation carries it: the show's code
    // (and password), or a host's address, port and PIN.
    auto* link = new QVBoxLayout;
    link->setSpacing(8);
    link->addWidget(joinHeading(QStringLiteral("JOIN WITH A LINK"), content));
    auto* linkRow = new QHBoxLayout;
    linkRow->setSpacing(10);
    m_link = new QLineEdit(content);
    m_link->setObjectName(QStringLiteral("joinLink"));
    m_link->setPlaceholderText(QStringLiteral("Join link or Live Notes address"));
    m_link->setMaximumWidth(360);
    m_joinLink = new QPushButton(QStringLiteral("Join"), content);
    m_joinLink->setObjectName(QStringLiteral("joinLinkButton"));
    linkRow->addWidget(m_link);
    linkRow->addWidget(m_joinLink);
    linkRow->addStretch(1);
    link->addLayout(linkRow);
    link->addWidget(joinCaption(QStringLiteral("Paste the link of a join QR code, an invitation or the crew handout."),
                                content));
    m_linkProblem = monitor::label(content, Typography::font(S::Caption), Palette::orange());
    m_linkProblem->hide();
    link->addWidget(m_linkProblem);
    layout->addLayout(link);
    connect(m_link, &QLineEdit::returnPressed, this, &MonitorJoinView::joinWithLink);
    connect(m_joinLink, &QPushButton::clicked, this, &MonitorJoinView::joinWithLink);
    // Editing the link also takes away the message about the previous attempt, so a complaint
    // never stands beside text it wasn't about.
    connect(m_link, &QLineEdit::textChanged, this, [this] {
        m_joinLink->setEnabled(!m_link->text().trimmed().isEmpty());
        m_linkProblem->hide();
    });
    m_joinLink->setEnabled(false);

    auto* network = new QVBoxLayout;
    network->setSpacing(8);
    network->addWidget(joinHeading(QStringLiteral("ON THIS NETWORK"), content));
    m_pin = new QLineEdit(content);
    m_pin->setObjectName(QStringLiteral("lanPin"));
    // Hides the PIN's characters on screen. The field serves both the discovered hosts and a typed
    // host.
    m_pin->setEchoMode(QLineEdit::Password);
    m_pin->setPlaceholderText(QStringLiteral("Live Notes PIN (if set)"));
    m_pin->setMaximumWidth(180);
    network->addWidget(m_pin);
    m_hostList = new QWidget(content);
    m_hostRows = new QVBoxLayout(m_hostList);
    m_hostRows->setContentsMargins(0, 0, 0, 0);
    m_hostRows->setSpacing(8);
    network->addWidget(m_hostList);
    m_looking = joinCaption(QStringLiteral("Looking for computers running Corvallet\u2026"), content);
    network->addWidget(m_looking);
    // A host typed by address, for networks where discovery finds nothing.
    auto* typed = new QHBoxLayout;
    typed->setSpacing(10);
    m_host = new QLineEdit(content);
    m_host->setPlaceholderText(QStringLiteral("Host address"));
    m_host->setMaximumWidth(180);
    m_port = new QLineEdit(content);
    m_port->setPlaceholderText(QStringLiteral("Port"));
    m_port->setMaximumWidth(80);
    m_joinHost = new QPushButton(QStringLiteral("Join Host"), content);
    typed->addWidget(m_host);
    typed->addWidget(m_port);
    typed->addWidget(m_joinHost);
    typed->addStretch(1);
    network->addLayout(typed);
    m_problem = monitor::label(content, Typography::font(S::Caption), Palette::orange());
    m_problem->hide();
    network->addWidget(m_problem);
    layout->addLayout(network);
    layout->addStretch(1);
    // The typed host is checked at the click, not while typing, so the button stays enabled and a
    // bad entry gets a message instead.
    connect(m_joinHost, &QPushButton::clicked, this, [this] {
        const std::optional<CorvalletKit::ServerEndpoint> endpoint = hostEndpoint();
        if (!endpoint) {
            m_problem->setText(QStringLiteral("Enter the host's address and a port from 1 to 65535."));
            m_problem->show();
            return;
        }
        join(*endpoint);
    });

    // The view is passed as the context object along with the callback. Observers are optional;
    // without one, the section changes only through the view's own calls.
    if (m_localHost.observe)
        m_localHost.observe(this, [this] { refreshThisMac(); });
    // An account change redraws the section but fetches nothing. Shows are fetched through
    // loadShows: by the refresh button, after signing in, or by a caller.
    if (m_account.observe)
        m_account.observe(this, [this] { refreshShows(); });
    // Sets the first visibility of the sections. With no servers found yet, refreshHosts leaves
    // the "Looking for" caption showing.
    refreshThisMac();
    refreshShows();
    refreshHosts();
}

// The two fields are judged separately: with a name typed and the role empty, the name stays and
// only the role is filled in.
void MonitorJoinView::fillIdentity(const QString& name, const QString& role)
{
    if (m_name->text().isEmpty())
        m_name->setText(name);
    if (m_role->text().isEmpty())
        m_role->setText(role);
}

// Overwrites both fields, even with empty strings, unlike fillIdentity.
void MonitorJoinView::setIdentity(const QString& name, const QString& role)
{
    m_name->setText(name);
    m_role->setText(role);
}

// Replaces the whole list rather than merging. m_resolving is left alone, so a server still being
// resolved keeps its mark if its name is in the new list.
void MonitorJoinView::setServers(const QList<CorvalletKit::DiscoveredServer>& servers)
{
    m_found = servers;
    refreshHosts();
}

QStringList MonitorJoinView::serverNames() const
{
    QStringList names;
    for (const CorvalletKit::DiscoveredServer& server : m_found)
        names.append(server.name);
    return names;
}

// Only fills the fields; nothing is joined until the user presses the button, and hostEndpoint
// checks the values then.
void MonitorJoinView::fillHost(const QString& host, quint16 port)
{
    m_host->setText(host);
    m_port->setText(QString::number(port));
}

// Uses isHidden, not isVisible: isVisible would also be false while the window itself isn't shown,
// whereas this reflects what refreshThisMac decided.
bool MonitorJoinView::showsThisMac() const
{
    return !m_thisMacBox->isHidden();
}

QString MonitorJoinView::thisMacText() const
{
    return m_thisMac->text();
}

// Reads the loaded list, not the rows, so the titles of the last load are still returned while a
// reload hides the list. A show without a name is listed by its code.
QStringList MonitorJoinView::cloudShowTitles() const
{
    QStringList titles;
    for (const CorvalletKit::ShowSummary& show : m_shows)
        titles.append(show.showName.isEmpty() ? show.code : show.showName);
    return titles;
}

// An empty string means the text isn't showing. The label keeps its wording while hidden, so the
// hidden state has to be asked first.
QString MonitorJoinView::cloudShowsText() const
{
    return m_showsText->isHidden() ? QString() : m_showsText->text();
}

QString MonitorJoinView::problem() const
{
    return m_problem->isHidden() ? QString() : m_problem->text();
}

std::optional<CorvalletKit::ServerEndpoint> MonitorJoinView::hostEndpoint() const
{
    const QString host = m_host->text().trimmed();
    bool ok = false;
    // The C locale makes the parse independent of the user's number format. "8080" passes, "80a"
    // clears ok, and "70000" is a valid number but falls to the range check below.
    const int port = QLocale::c().toInt(m_port->text().trimmed(), &ok);
    if (host.isEmpty() || !ok || port < 1 || port > 65535)
        return std::nullopt;
    // The PIN is taken as typed, without trimming. An empty field becomes no PIN at all rather
    // than an empty one.
    const QString pin = m_pin->text();
    return CorvalletKit::ServerEndpoint::lan(host, port, pin.isEmpty() ? std::nullopt : std::optional<QString>(pin));
}

// Gives nothing only when there is no port callback. It doesn't ask whether the server is
// listening; refreshThisMac takes care of that by hiding the button.
std::optional<CorvalletKit::ServerEndpoint> MonitorJoinView::thisMacEndpoint() const
{
    if (!m_localHost.port)
        return std::nullopt;
    const QString pin = m_localHost.pin ? m_localHost.pin() : QString();
    return CorvalletKit::ServerEndpoint::lan(QStringLiteral("127.0.0.1"), m_localHost.port(),
                                             pin.isEmpty() ? std::nullopt : std::optional<QString>(pin));
}

// The single place that emits joinRequested. Old messages are cleared first, so a problem from an
// earlier try doesn't outlast a new one. Name and role may be empty.
void MonitorJoinView::join(const CorvalletKit::ServerEndpoint& endpoint)
{
    m_problem->hide();
    m_linkProblem->hide();
    emit joinRequested(endpoint, trimSpacesAndTabs(m_name->text()), trimSpacesAndTabs(m_role->text()));
}

void MonitorJoinView::joinThisMac()
{
    if (const std::optional<CorvalletKit::ServerEndpoint> endpoint = thisMacEndpoint())
        join(*endpoint);
}

void MonitorJoinView::joinWithCode()
{
    // Codes are sent in upper case, so a typed "abc12" asks for "ABC12". joinCloudShow and the
    // show rows pass their code unchanged.
    const QString code = trimSpacesAndTabs(m_code->text()).toUpper();
    // Return in the field gets here even while the Join button is disabled, so the empty case must
    // be caught again.
    if (code.isEmpty())
        return;
    m_code->clear();
    join(CorvalletKit::ServerEndpoint::cloud(code));
}

void MonitorJoinView::joinWithLink()
{
    const QString text = m_link->text().trimmed();
    if (text.isEmpty())
        return;
    const std::optional<CorvalletKit::ServerEndpoint> endpoint = CorvalletKit::QRLink::parse(text);
    // The link stays in the field on failure, so the user can correct it. It is cleared only after
    // it has been parsed.
    if (!endpoint) {
        m_linkProblem->setText(QStringLiteral("This is not a join link. Paste the whole link, starting with "
                                              "corvallet://, http:// or https://."));
        m_linkProblem->show();
        return;
    }
    m_link->clear();
    join(*endpoint);
}

QString MonitorJoinView::linkProblem() const
{
    return m_linkProblem->isHidden() ? QString() : m_linkProblem->text();
}

void MonitorJoinView::joinCloudShow(const QString& code)
{
    join(CorvalletKit::ServerEndpoint::cloud(code));
}

// Looks up the address behind a discovered server, then joins it. The row carries an ellipsis
// meanwhile, and a failed lookup just takes the ellipsis away without a message.
void MonitorJoinView::joinDiscovered(const CorvalletKit::DiscoveredServer& server)
{
    m_resolving = server.name;
    refreshHosts();
    QPointer<MonitorJoinView> self(this);
    spawnOnMain([self, server]() -> QCoro::Task<void> {
        const auto found = co_await CorvalletKit::BonjourBrowser::resolve(server.endpoint);
        if (!self)
            co_return;
        // A second server may have been picked during the wait. If A is clicked and then B,
        // m_resolving holds B, and A's answer must not remove B's mark.
        if (self->m_resolving == server.name)
            self->m_resolving.reset();
        // Comes before the check of the result, so the ellipsis goes on failure too.
        self->refreshHosts();
        if (!found)
            co_return;
        // The PIN is read after the lookup, so one typed during the wait still counts.
        const QString pin = self->m_pin->text();
        self->join(CorvalletKit::ServerEndpoint::lan(found->host, found->port,
                                                     pin.isEmpty() ? std::nullopt : std::optional<QString>(pin)));
    });
}

// Starts a fresh load of the member's shows. Without a token it only redraws, which brings up the
// sign-in row.
void MonitorJoinView::loadShows()
{
    const std::optional<QString> token = m_account.accessToken ? m_account.accessToken() : std::nullopt;
    if (!token) {
        refreshShows();
        return;
    }
    m_loadingShows = true;
    // Numbers this load. If Refresh is pressed twice, loads 1 and 2 both run; when 1 answers, the
    // counter is 2, so its result is dropped and "Loading" stays until 2 answers.
    const std::uint64_t generation = ++m_showsGeneration;
    // Must follow the setting of m_loadingShows, since this is what puts up the loading text.
    refreshShows();
    QPointer<MonitorJoinView> self(this);
    auto myShows = m_account.myShows;
    spawnOnMain([self, myShows, token = *token, generation]() -> QCoro::Task<void> {
        QList<CorvalletKit::ShowSummary> shows = co_await myShows(token);
        if (!self || self->m_showsGeneration != generation)
            co_return;
        // The result replaces the old list entirely. As a failure arrives as an empty list, it
        // shows the same text as having no shows.
        self->m_shows = std::move(shows);
        self->m_loadingShows = false;
        self->refreshShows();
    });
}

// The port callback is called without a check, so a host that can report listening must also
// supply a port.
void MonitorJoinView::refreshThisMac()
{
    const bool listening = m_localHost.listening && m_localHost.listening();
    m_thisMacBox->setVisible(listening);
    if (listening)
        m_thisMac->setText(QStringLiteral("This computer's show        Live Notes on port %1").arg(m_localHost.port()));
}

// Redraws the cloud section from the token, the signing-in state, the loading flag and m_shows. It
// fetches nothing, so it can run on any change.
void MonitorJoinView::refreshShows()
{
    const bool hasToken = m_account.accessToken && m_account.accessToken().has_value();
    m_refresh->setVisible(hasToken);
    m_signInRow->setVisible(!hasToken);
    const bool signingIn = m_account.signingIn && m_account.signingIn();
    m_signIn->setEnabled(!signingIn);
    m_signIn->setText(signingIn ? QStringLiteral("\u2026") : QStringLiteral("Sign In"));
    clearRows(m_showRows);
    // With a token, exactly one of the list and the text is visible: the text while loading or
    // when there are no shows, otherwise the list. Without a token both are hidden.
    m_showList->setVisible(hasToken && !m_loadingShows && !m_shows.isEmpty());
    m_showsText->setVisible(hasToken && (m_loadingShows || m_shows.isEmpty()));
    m_showsText->setText(m_loadingShows ? QStringLiteral("Loading\u2026")
                                        : QStringLiteral("You are not a member of any cloud show yet. Type a show code "
                                                         "below, or ask the show owner to add your email."));
    // Stands after clearRows, so signing out removes the old rows and adds none.
    if (!hasToken)
        return;
    for (const CorvalletKit::ShowSummary& show : m_shows) {
        QString text = show.showName.isEmpty() ? show.code : show.showName;
        if (show.isRecording)
            text += QStringLiteral("  REC");
        // A live show has "Live now" in place of its code. A recording live show named Matinee
        // reads "Matinee  REC        Live now"; when neither, its name is followed by the code.
        text += QStringLiteral("        ") + (show.isLive ? QStringLiteral("Live now") : show.code);
        QPushButton* row = joinRow(text, QStringLiteral("rgba(255,255,255,15)"), m_showList);
        // A live show's dot is green, another's an empty ring.
        row->setIcon(show.isLive ? SymbolIcon::icon(QStringLiteral("circle.fill"), Palette::green())
                                 : SymbolIcon::icon(QStringLiteral("circle"), Palette::secondary()));
        // The code is captured by value, because show refers to an element of m_shows, which the
        // next load replaces.
        connect(row, &QPushButton::clicked, this, [this, code = show.code] { join(CorvalletKit::ServerEndpoint::cloud(code)); });
        m_showRows->addWidget(row);
    }
}

void MonitorJoinView::refreshHosts()
{
    clearRows(m_hostRows);
    m_hostList->setVisible(!m_found.isEmpty());
    m_looking->setVisible(m_found.isEmpty());
    for (const CorvalletKit::DiscoveredServer& server : m_found) {
        QString text = server.name;
        // The mark is matched by name and is absent while m_resolving is empty.
        if (m_resolving == server.name)
            text += QStringLiteral("   \u2026");
        QPushButton* row = joinRow(text, QStringLiteral("rgba(255,255,255,15)"), m_hostList);
        row->setIcon(SymbolIcon::icon(QStringLiteral("server.rack"), Palette::primary()));
        // The lambda keeps its own copy of the server, since setServers may replace m_found while
        // the row exists.
        connect(row, &QPushButton::clicked, this, [this, server] { joinDiscovered(server); });
        m_hostRows->addWidget(row);
    }
}

}  // namespace corvallet
