/*
 * Shows the members of a cloud show with their rights and sends changes to them to the cloud
 * client. refresh() does the drawing: it throws away the member rows and builds them again from
 * the client's list merged with the join requests held by the application state. load() fetches
 * that data when the panel is shown or the session code changes, and the signals connected in the
 * constructor bring the results back to refresh(). The actions (invite, approve or deny, set a
 * right, remove, copy rights) go through runBusy(), which marks a member busy, awaits the client
 * and then redraws. Coroutines outlive the call that starts them, so they check the panel or
 * client again after an await before touching it.
 */
#include "ui/director/MemberRightsPanel.h"

#include "appstate/AppState.h"
#include "foundation/DialogTracker.h"
#include "foundation/Tasks.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SettingsTabLook.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

using namespace SettingsTabLook;

namespace {

// Shared by the header row and the member rows, which are separate layouts and line up only
// because both use these widths. With seven rights the content needs at least 160 + 7 * 56 + 24 =
// 576 pixels, plus 8 at each side; below that the grid scrolls sideways.
constexpr int memberIdentityWidth = 160;
constexpr int memberRightWidth = 56;
constexpr int memberRemovalWidth = 24;

// Style sheet notation with the alpha kept; QColor::name() as used for solid colours drops it.
QString memberRgba(QColor color, double alpha)
{
    color.setAlphaF(alpha);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF());
}

// Text in the full colour on a pill of the same colour, thinned by backgroundAlpha.
QLabel* memberBadge(const QString& text, const QColor& color, double backgroundAlpha, QWidget* parent)
{
    auto* badge = new PlainLabel(text, parent);
    badge->setFont(Typography::font(Typography::TextStyle::Caption2, Typography::Weight::Bold));
    badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 7px; padding: 0px 5px; }")
                             .arg(color.name(), memberRgba(color, backgroundAlpha)));
    return badge;
}

// Sort key and privilege test in one: lower ranks come first in the grid, and a rank below 2 holds
// every right. An unknown or empty role ranks as an ordinary member.
int memberRoleRank(const QString& role)
{
    if (role == QLatin1String("owner"))
        return 0;
    if (role == QLatin1String("co-owner"))
        return 1;
    return 2;
}

void clearMemberRows(QLayout* layout)
{
    // takeAt() hands over the layout item, and deleting the item does not delete its widget, so
    // both are disposed of here.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            // Deferred, so that a control whose own signal led to this clearing is not destroyed
            // while its handler still runs. Hiding and unparenting take the row off the screen in
            // the meantime.
            widget->deleteLater();
        }
        delete item;
    }
}

}  // namespace

// The one table behind the header labels, the checkboxes and their tooltips, in order from left to
// right. The key is what effectiveRight() looks up and setRight() sends, so it has to match the
// stored rights; the label is free to change.
const QList<MemberRightsPanel::RightColumn>& MemberRightsPanel::rightColumns()
{
    static const QList<RightColumn> columns{
        {QStringLiteral("notesCreate"), QStringLiteral("Notes"), QStringLiteral("Post notes to the show (off = view-only)")},
        {QStringLiteral("notesComment"), QStringLiteral("Comment"), QStringLiteral("Comment on and reply to notes")},
        {QStringLiteral("notesDelete"), QStringLiteral("Delete"),
         QStringLiteral("Delete other people's notes (everyone can delete their own)")},
        {QStringLiteral("record"), QStringLiteral("Record"), QStringLiteral("Start/stop recording from the companion app")},
        {QStringLiteral("messages"), QStringLiteral("Messages"), QStringLiteral("Send Stage Display messages")},
        {QStringLiteral("approve"), QStringLiteral("Approve"), QStringLiteral("Approve pending join requests")},
        {QStringLiteral("reports"), QStringLiteral("Reports"),
         QStringLiteral("Receive the session-report PDF email after each session")},
    };
    return columns;
}

// What a member holds for a key without a stored value. The footnote describes these defaults in
// words, so the two have to change together.
const QStringList& MemberRightsPanel::defaultRights()
{
    static const QStringList rights{QStringLiteral("reports"), QStringLiteral("notesCreate"), QStringLiteral("notesComment")};
    return rights;
}

// Decides whether a row gets fixed checkmarks instead of checkboxes; stored rights play no part in
// it.
bool MemberRightsPanel::isPrivileged(const Member& member)
{
    return memberRoleRank(member.role) < 2;
}

// A stored value wins over the default, even when it is false. With nothing stored, "reports"
// gives true and "record" gives false; with "reports" stored as false the result is false. The
// role is not looked at, so callers ask isPrivileged() first.
bool MemberRightsPanel::effectiveRight(const Member& member, const QString& key)
{
    const auto stored = member.rights.constFind(key);
    if (stored != member.rights.constEnd())
        return stored.value();
    return defaultRights().contains(key);
}

// A missing name and an empty one both fall back to the email.
QString MemberRightsPanel::displayName(const Member& member)
{
    return member.name && !member.name->isEmpty() ? *member.name : member.email;
}

// The complement of gridMembers(): the status "pending" alone decides, so a member lands in
// exactly one of the two lists.
QList<MemberRightsPanel::Member> MemberRightsPanel::pendingMembers(const QList<Member>& members)
{
    QList<Member> pending;
    std::copy_if(members.begin(), members.end(), std::back_inserter(pending),
                 [](const Member& member) { return member.status == QLatin1String("pending"); });
    std::stable_sort(pending.begin(), pending.end(), [](const Member& a, const Member& b) { return a.email < b.email; });
    return pending;
}

// Everyone who is not pending, invited members included. Role rank comes first, then email: an
// owner z, a co-owner m and an ordinary member a come out as z, m, a.
QList<MemberRightsPanel::Member> MemberRightsPanel::gridMembers(const QList<Member>& members)
{
    QList<Member> grid;
    std::copy_if(members.begin(), members.end(), std::back_inserter(grid),
                 [](const Member& member) { return member.status != QLatin1String("pending"); });
    std::stable_sort(grid.begin(), grid.end(), [](const Member& a, const Member& b) {
        const int rankA = memberRoleRank(a.role), rankB = memberRoleRank(b.role);
        return rankA != rankB ? rankA < rankB : a.email < b.email;
    });
    return grid;
}

// No value means the copy failed, which is kept apart from a copy that matched nobody. 1 gives
// "Copied rights for 1 member", 3 gives "Copied rights for 3 members".
QString MemberRightsPanel::copyStatusText(std::optional<int> copied)
{
    if (!copied)
        return QStringLiteral("Copy failed");
    if (*copied == 0)
        return QStringLiteral("No matching members to copy to");
    return QStringLiteral("Copied rights for %1 member%2").arg(*copied).arg(*copied == 1 ? QString() : QStringLiteral("s"));
}

// The shows in their given order without the current one; without a current code none is left out.
// The result is never empty, because a placeholder line stands in when no show remains. The menu
// handler in the constructor relies on both the order and the placeholder.
QStringList MemberRightsPanel::copyMenuTexts(const QList<std::pair<QString, QString>>& shows,
                                             const std::optional<QString>& currentCode)
{
    QStringList texts;
    // A show without a name has its code in both places. Both values go into one arg() call, so a
    // percent sign in a show's name is not taken for a place marker.
    for (const auto& [code, name] : shows)
        if (!currentCode || code != *currentCode)
            texts.append(QStringLiteral("%1 (%2)").arg(name.isEmpty() ? code : name, code));
    if (texts.isEmpty())
        texts.append(QStringLiteral("No other shows found"));
    return texts;
}

QString MemberRightsPanel::noCodeText()
{
    return QStringLiteral("Create or reconnect a cloud project to manage members and rights.");
}

QString MemberRightsPanel::noMembersText()
{
    return QStringLiteral("No members yet, add people by email above or share the show code.");
}

QString MemberRightsPanel::footnoteText()
{
    return QStringLiteral(
        "Rights are enforced by the cloud: owners and co-owners always hold every right. New members can post notes, "
        "comment and get the session report; grant anything else here. Delete covers other people's notes; everyone "
        "can edit and delete their own.");
}

// Also the text the button returns to once a copy status has run out.
QString MemberRightsPanel::copyMenuDefaultLabel()
{
    return QStringLiteral("Copy rights from\u2026");
}

// Builds the fixed frame once; afterwards only the contents of m_approvalRows and m_gridRows are
// replaced, and the rest is shown, hidden or enabled. Either pointer may be null, in which case
// its signals are not connected.
MemberRightsPanel::MemberRightsPanel(NotesCloudClient* cloud, AppState* appState, QWidget* parent)
    : QWidget(parent)
    , m_cloud(cloud)
    , m_appState(appState)
{
    setObjectName(QStringLiteral("memberRightsPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->addWidget(sectionHeader(QStringLiteral("Members & rights"), this));
    header->addStretch(1);
    m_copyMenuButton = symbolButton(QStringLiteral("square.on.square"), copyMenuDefaultLabel(), this);
    m_copyMenuButton->setObjectName(QStringLiteral("copyRightsMenu"));
    m_copyMenuButton->setPopupMode(QToolButton::InstantPopup);
    m_copyMenu = new QMenu(m_copyMenuButton);
    m_copyMenuButton->setMenu(m_copyMenu);
    // Filled anew at each opening, so it reflects the shows loaded by then and the session code of
    // that moment.
    connect(m_copyMenu, &QMenu::aboutToShow, this, [this] {
        m_copyMenu->clear();
        const QStringList texts = copyMenuEntries();
        int index = 0;
        for (const auto& [code, name] : m_myShows) {
            // Has to skip exactly the shows copyMenuTexts() skips, since index advances only for
            // the shows kept. With shows A, B, C and B current, the texts are A and C: A takes
            // index 0, B is passed over, C takes index 1.
            if (m_cloud && m_cloud->sessionCode() && code == *m_cloud->sessionCode())
                continue;
            // The action keeps its own copy of the code, because load() may replace m_myShows
            // while the menu is open.
            const QString showCode = code;
            m_copyMenu->addAction(texts.value(index++), this, [this, showCode] { copyRightsFrom(showCode); });
        }
        // No show was offered, so the first text is the placeholder; it is shown disabled because
        // there is nothing to copy from.
        if (index == 0)
            m_copyMenu->addAction(texts.value(0))->setEnabled(false);
    });
    header->addWidget(m_copyMenuButton);
    column->addLayout(header);

    m_noCode = caption(noCodeText(), this);
    m_noCode->setObjectName(QStringLiteral("membersNoCode"));
    column->addWidget(m_noCode);

    // Holds everything that needs a show code. refresh() shows either this or the m_noCode
    // caption, never both.
    m_members = new QWidget(this);
    auto* members = new QVBoxLayout(m_members);
    members->setContentsMargins(0, 0, 0, 0);
    members->setSpacing(14);
    m_invite = new QLineEdit(m_members);
    m_invite->setObjectName(QStringLiteral("inviteMember"));
    m_invite->setPlaceholderText(QStringLiteral("Add people by email, press return"));
    connect(m_invite, &QLineEdit::returnPressed, this, &MemberRightsPanel::inviteFromField);
    members->addWidget(m_invite);

    m_approval = new QWidget(m_members);
    m_approval->setObjectName(QStringLiteral("membersApproval"));
    auto* approval = new QVBoxLayout(m_approval);
    approval->setContentsMargins(0, 0, 0, 0);
    approval->setSpacing(6);
    QLabel* waiting = sectionHeader(QStringLiteral("Waiting for approval"), m_approval);
    setTextColor(waiting, Palette::orange());
    approval->addWidget(waiting);
    m_approvalRows = new QVBoxLayout;
    m_approvalRows->setSpacing(6);
    approval->addLayout(m_approvalRows);
    members->addWidget(m_approval);

    // Only sideways scrolling has a bar. The vertical one is off, so the area's size hint has to
    // follow its contents for the rows to get their height.
    auto* scroll = new QScrollArea(m_members);
    scroll->setObjectName(QStringLiteral("membersGrid"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* grid = new QFrame(scroll);
    grid->setObjectName(QStringLiteral("membersGridFrame"));
    // Bound to the object name because labels are frames too: a plain QFrame rule would draw the
    // border around every caption inside.
    grid->setStyleSheet(QStringLiteral("QFrame#membersGridFrame { border: 1px solid %1; border-radius: 8px; }")
                            .arg(memberRgba(Palette::primary(), 0.12)));
    auto* gridColumn = new QVBoxLayout(grid);
    gridColumn->setContentsMargins(0, 4, 0, 4);
    gridColumn->setSpacing(0);
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(8, 2, 8, 2);
    headerRow->setSpacing(0);
    auto* memberHeader = caption(QStringLiteral("Member"), grid);
    memberHeader->setMinimumWidth(memberIdentityWidth);
    // The same stretch as the identity block in gridRow(), so spare width goes to the first column
    // in the header and the rows alike.
    headerRow->addWidget(memberHeader, 1);
    for (const RightColumn& right : rightColumns()) {
        auto* label = caption(right.label, grid);
        label->setObjectName(QStringLiteral("rightColumn.") + right.key);
        label->setFixedWidth(memberRightWidth);
        label->setAlignment(Qt::AlignCenter);
        label->setToolTip(plainToolTip(right.help));
        headerRow->addWidget(label);
    }
    // Stands in for the remove button's cell, which has no heading; without it the right columns
    // would sit further right than the boxes below.
    headerRow->addSpacing(memberRemovalWidth);
    gridColumn->addLayout(headerRow);
    gridColumn->addWidget(SettingsTabLook::divider(grid));
    // Must stay a direct child of the grid frame: refresh() finds the parent for new rows through
    // this label's parentWidget().
    m_noMembers = caption(noMembersText(), grid);
    m_noMembers->setObjectName(QStringLiteral("membersEmpty"));
    m_noMembers->setContentsMargins(8, 6, 8, 6);
    gridColumn->addWidget(m_noMembers);
    m_gridRows = new QVBoxLayout;
    m_gridRows->setSpacing(0);
    gridColumn->addLayout(m_gridRows);
    scroll->setWidget(grid);
    members->addWidget(scroll);
    members->addWidget(footnote(footnoteText(), m_members));
    column->addWidget(m_members);

    if (m_cloud) {
        // A changed list is only redrawn. Calling load() here would fetch the members again in
        // answer to a fetch.
        connect(m_cloud, &NotesCloudClient::teamMembersChanged, this, &MemberRightsPanel::refresh);
        connect(m_cloud, &NotesCloudClient::sessionCodeChanged, this, [this] {
            // First draw what the client holds under the new code, then ask for the current data.
            refresh();
            load();
        });
    }
    if (m_appState)
        connect(m_appState, &AppState::pendingJoinRequestsChanged, this, &MemberRightsPanel::refresh);
    // Sets the first visibility of the parts; fetching waits until the panel is shown.
    refresh();
}

void MemberRightsPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    load();
}

// The member list, then the account's shows for the copy menu.
void MemberRightsPanel::load()
{
    // Weak pointers, since the panel or the client may be destroyed while a fetch is under way.
    // Without a session code nothing is fetched and m_myShows keeps its last contents.
    const QPointer<MemberRightsPanel> self(this);
    const QPointer<NotesCloudClient> cloud = m_cloud;
    if (!cloud || !cloud->sessionCode())
        return;
    // The client keeps join requests apart from the members: both lists.
    spawnOnMain([cloud]() -> QCoro::Task<void> {
        // Looked at again before the second fetch because the client may have gone during the
        // first. No result is used here; the redraw comes from the connected signals.
        if (cloud)
            co_await cloud->fetchTeamMembers();
        if (cloud)
            co_await cloud->fetchPendingMembers();
    });
    // Runs apart from the member fetch, so either may finish first. The shows need no redraw, as
    // the menu reads them when it opens.
    spawnOnMain([self, cloud]() -> QCoro::Task<void> {
        if (!cloud)
            co_return;
        QList<std::pair<QString, QString>> shows = co_await cloud->fetchMyShowCodes();
        if (!self)
            co_return;
        self->m_myShows = std::move(shows);
        emit self->showsLoaded();
    });
}

QStringList MemberRightsPanel::memberTexts() const { return m_texts; }

QStringList MemberRightsPanel::requestTexts() const { return m_requestTexts; }

QString MemberRightsPanel::copyMenuLabel() const { return m_copyMenuButton->text(); }

// Without a client there is no current code, so no show is filtered out.
QStringList MemberRightsPanel::copyMenuEntries() const
{
    return copyMenuTexts(m_myShows, m_cloud ? m_cloud->sessionCode() : std::nullopt);
}

QString MemberRightsPanel::copyMessage() const { return m_copyStatus.value_or(QString()); }

// No value ends the status: the button gets its default label back and copyMessage() becomes
// empty.
void MemberRightsPanel::setCopyStatus(const std::optional<QString>& status)
{
    m_copyStatus = status;
    m_copyMenuButton->setText(status.value_or(copyMenuDefaultLabel()));
}

// One busy marker for the whole panel: set as an action starts (possibly to
// none), cleared by whichever action ends first.
void MemberRightsPanel::runBusy(const std::optional<QString>& email,
                                std::function<QCoro::Task<void>(NotesCloudClient*)> action)
{
    // Without a client nothing starts, and actionFinished is not emitted either.
    const QPointer<NotesCloudClient> cloud = m_cloud;
    if (!cloud)
        return;
    // Set before the coroutine starts, so the member's controls are disabled before the request
    // goes out. If a list change redraws the rows meanwhile, refresh() ends in updateBusy() and
    // disables the new controls as well.
    m_busyEmail = email;
    updateBusy();
    const QPointer<MemberRightsPanel> self(this);
    spawnOnMain([self, cloud, action = std::move(action)]() -> QCoro::Task<void> {
        // The action receives a plain pointer, checked only at this moment. An action that uses
        // the client after its own await has to guard it itself, as invite() does.
        if (cloud)
            co_await action(cloud.data());
        if (!self)
            co_return;
        // Before refresh(), which would otherwise disable the rebuilt controls again with nothing
        // left to enable them.
        self->m_busyEmail.reset();
        // A refused change shows as no change: the rows follow the list
        // the service holds, not the control's last state.
        self->refresh();
        // Last, so that a listener finds the rows already rebuilt.
        emit self->actionFinished();
    });
}

void MemberRightsPanel::inviteFromField()
{
    // Text without an @ stays in the field to be corrected; accepted text is cleared at once,
    // without waiting for the cloud's answer.
    const QString email = m_invite->text().trimmed().toLower();
    if (!email.contains(QLatin1Char('@')))
        return;
    m_invite->clear();
    invite(email);
}

void MemberRightsPanel::invite(const QString& text)
{
    // Trimmed and lowered here as well, for callers that do not come through the field; doing it
    // twice changes nothing.
    const QString email = text.trimmed().toLower();
    if (!email.contains(QLatin1Char('@')))
        return;
    // Marks nobody busy, since a newly invited person has no row to disable yet.
    runBusy(std::nullopt, [email](NotesCloudClient* cloud) -> QCoro::Task<void> {
        const QPointer<NotesCloudClient> alive(cloud);
        // The list is fetched after the change so that the redraw in runBusy() already includes
        // the invited member.
        co_await cloud->updateShowMember(QStringLiteral("invite"), email);
        if (alive)
            co_await alive->fetchTeamMembers();
    });
}

void MemberRightsPanel::answerRequest(const QString& email, bool approve)
{
    if (email.isEmpty())
        return;
    // The button reads "Reject", but the action sent to the cloud is "deny".
    const QString action = approve ? QStringLiteral("approve") : QStringLiteral("deny");
    runBusy(std::nullopt, [action, email](NotesCloudClient* cloud) -> QCoro::Task<void> {
        const QPointer<NotesCloudClient> alive(cloud);
        co_await cloud->updateShowMember(action, email);
        if (alive)
            co_await alive->fetchTeamMembers();
    });
}

// Called by a checkbox's toggled signal. Ticking "record" sends true for that key, disables the
// member's controls during the call, and then the box is rebuilt from effectiveRight(). The list
// is not fetched again here: the redraw uses what the client holds after the call.
void MemberRightsPanel::setRight(const QString& email, const QString& key, bool granted)
{
    runBusy(email, [email, key, granted](NotesCloudClient* cloud) -> QCoro::Task<void> {
        co_await cloud->setMemberRight(email, key, granted);
    });
}

// Asks first and removes only on confirmation. An unknown email or an owner ends it without a
// dialog; owners have no remove button in the grid either, but this check holds for other callers
// too.
void MemberRightsPanel::requestRemoval(const QString& email)
{
    const QList<Member> members = allMembers();
    const auto found = std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.email == email; });
    if (found == members.end() || found->role == QLatin1String("owner"))
        return;
    // A copy, because the dialog waits for an answer and the member list may change under it.
    m_removing = *found;
    m_shownRemovalName.last = displayName(*found);
    const QString name = QStringLiteral("confirm: Remove member");
    DialogTracker::shared().opened(name);
    const int answer = DialogTracker::shared().runModalAlert(DialogTracker::ModalAlert{
        QStringLiteral("Remove %1?").arg(m_shownRemovalName.last),
        QStringLiteral("They lose access to the show's recordings and cloud notes. They can ask to join again; you "
                       "approve it."),
        DialogTracker::ModalAlert::Style::warning, {QStringLiteral("Remove"), QStringLiteral("Cancel")}});
    // Only the first button, "Remove", confirms; any other answer counts as a cancel.
    const bool confirmed = answer == DialogTracker::firstButtonResponse;
    // Closed under the same name it was opened with, so the tracker can pair the two.
    DialogTracker::shared().closed(name, confirmed ? QStringLiteral("Remove") : QStringLiteral("Cancel"));
    const Member removing = *m_removing;
    if (confirmed) {
        // The coroutine takes its own copy of the email, as m_removing is reset below while the
        // request may still be running.
        runBusy(removing.email, [email = removing.email](NotesCloudClient* cloud) -> QCoro::Task<void> {
            const QPointer<NotesCloudClient> alive(cloud);
            co_await cloud->updateShowMember(QStringLiteral("remove"), email);
            if (alive)
                co_await alive->fetchTeamMembers();
        });
    }
    m_removing.reset();
}

// Brings the rights of the show with this code into the current one. Nothing happens without a
// client, a session code or a source code.
void MemberRightsPanel::copyRightsFrom(const QString& code)
{
    const QPointer<NotesCloudClient> cloud = m_cloud;
    if (!cloud || !cloud->sessionCode() || code.isEmpty())
        return;
    const QPointer<MemberRightsPanel> self(this);
    runBusy(std::nullopt, [self, code](NotesCloudClient* client) -> QCoro::Task<void> {
        const std::optional<int> copied = co_await client->copyRights(code);
        if (!self)
            co_return;
        self->setCopyStatus(copyStatusText(copied));
        // Ties the timer to this copy. If a second copy ends while the first one's timer runs, the
        // counter goes from 1 to 2: the first timer finds 1 against 2 and leaves the label alone,
        // the second finds 2 and resets it.
        const int generation = ++self->m_copyGeneration;
        // With the panel as context object the timer is dropped if the panel is destroyed first.
        QTimer::singleShot(copyStatusMilliseconds, self.data(), [self, generation] {
            // The label returns whatever it shows by then; a later copy
            // restarts the wait.
            if (self && self->m_copyGeneration == generation)
                self->setCopyStatus(std::nullopt);
        });
        // Comes before the redraw and actionFinished, which runBusy() adds once this action
        // returns.
        emit self->copyFinished();
    });
}

// The service's members, with the join requests the client keeps apart
// added as waiting members when the list does not hold them.
QList<MemberRightsPanel::Member> MemberRightsPanel::allMembers() const
{
    QList<Member> members = m_cloud ? m_cloud->teamMembers() : QList<Member>();
    if (m_appState) {
        for (const JoinRequest& request : m_appState->pendingJoinRequests()) {
            // Matched by exact email. Somebody who is in the client's list keeps that entry, and
            // the request adds no second row.
            const bool listed = std::any_of(members.begin(), members.end(),
                                            [&](const Member& m) { return m.email == request.email; });
            if (listed)
                continue;
            Member member;
            member.id = request.id;
            member.email = request.email;
            member.name = request.name;
            // Sends the entry to the approval list rather than the grid.
            member.status = QStringLiteral("pending");
            members.append(member);
        }
    }
    return members;
}

// Disables the busy member's controls and enables all others; with no busy email everything is
// enabled. An ordinary member has eight entries in the list, seven boxes and the remove button.
void MemberRightsPanel::updateBusy()
{
    for (const auto& [email, control] : m_memberControls)
        if (control)
            control->setEnabled(!m_busyEmail || *m_busyEmail != email);
}

// Shared by the approval rows and the grid: name and badges on the first line, the email below.
QWidget* MemberRightsPanel::identityBlock(const Member& member, QWidget* parent) const
{
    auto* block = new QWidget(parent);
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    auto* name = new PlainLabel(displayName(member), block);
    name->setObjectName(QStringLiteral("memberName"));
    name->setFont(Typography::font(Typography::TextStyle::Callout, Typography::Weight::Medium));
    name->setMinimumWidth(40);
    // The ignored width hint lets a long name be cut to the column instead of widening it; 40
    // pixels remain as the least.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(name, 1);
    if (member.role == QLatin1String("owner") || member.role == QLatin1String("co-owner"))
        first->addWidget(memberBadge(member.role == QLatin1String("owner") ? QStringLiteral("OWNER") : QStringLiteral("CO-OWNER"),
                                 Palette::yellow(), 0.22, block));
    if (member.status == QLatin1String("invited"))
        first->addWidget(memberBadge(QStringLiteral("INVITED"), Palette::orange(), 0.20, block));
    lines->addLayout(first);
    // Without a name the first line already shows the email, so a second line would repeat it.
    if (member.name && !member.name->isEmpty()) {
        auto* email = new PlainLabel(block);
        email->setFont(Typography::font(Typography::TextStyle::Caption2));
        setTextColor(email, Palette::secondary());
        email->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        email->setText(member.email);
        email->setToolTip(plainToolTip(member.email));
        lines->addWidget(email);
    }
    return block;
}

QWidget* MemberRightsPanel::approvalRow(const Member& member, QWidget* parent)
{
    auto* row = new QFrame(parent);
    row->setObjectName(QStringLiteral("approvalRow"));
    row->setStyleSheet(QStringLiteral("QFrame#approvalRow { background: %1; border-radius: 6px; }")
                           .arg(memberRgba(Palette::orange(), 0.08)));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(8);
    auto* dot = new PlainLabel(row);
    dot->setPixmap(SymbolIcon::pixmap(QStringLiteral("circle.fill"), 8, Palette::orange()));
    layout->addWidget(dot);
    layout->addWidget(identityBlock(member, row), 1);
    // The handlers outlive the member, which belongs to a list local to refresh(), so they capture
    // a copy.
    const QString email = member.email;
    auto* approve = new QPushButton(QStringLiteral("Approve"), row);
    approve->setObjectName(QStringLiteral("approve.") + email);
    approve->setDefault(true);
    auto* reject = new QPushButton(QStringLiteral("Reject"), row);
    reject->setObjectName(QStringLiteral("reject.") + email);
    setTextColor(reject, Palette::red());
    connect(approve, &QPushButton::clicked, this, [this, email] { answerRequest(email, true); });
    connect(reject, &QPushButton::clicked, this, [this, email] { answerRequest(email, false); });
    layout->addWidget(approve);
    layout->addWidget(reject);
    // Registered so that updateBusy() can reach the buttons; the list is emptied together with the
    // rows.
    m_memberControls.append({email, approve});
    m_memberControls.append({email, reject});
    return row;
}

// position counts from 0 and only sets the striping: the second, fourth and further even rows are
// tinted.
QWidget* MemberRightsPanel::gridRow(const Member& member, int position, QWidget* parent)
{
    auto* row = new QFrame(parent);
    row->setObjectName(QStringLiteral("memberRow"));
    if (position % 2 == 1)
        row->setStyleSheet(QStringLiteral("QFrame#memberRow { background: %1; }").arg(memberRgba(Palette::primary(), 0.03)));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(0);
    QWidget* identity = identityBlock(member, row);
    identity->setMinimumWidth(memberIdentityWidth);
    layout->addWidget(identity, 1);
    const QString email = member.email;
    const bool privileged = isPrivileged(member);
    for (const RightColumn& right : rightColumns()) {
        QWidget* cell = nullptr;
        // A mark in place of a box: these rights cannot be switched, whatever values are stored
        // for the member.
        if (privileged) {
            auto* mark = new PlainLabel(row);
            mark->setPixmap(SymbolIcon::pixmap(QStringLiteral("checkmark"), 12, Palette::secondary()));
            mark->setToolTip(QStringLiteral("Owners and co-owners always hold every right"));
            cell = mark;
        } else {
            auto* box = new QCheckBox(row);
            // Set before toggled is connected. The other way round, drawing a granted right would
            // itself send it to the cloud as a change.
            box->setChecked(effectiveRight(member, right.key));
            box->setToolTip(plainToolTip(right.help));
            box->setAccessibleName(right.label);
            const QString key = right.key;
            connect(box, &QCheckBox::toggled, this, [this, email, key](bool granted) { setRight(email, key, granted); });
            m_memberControls.append({email, box});
            cell = box;
        }
        cell->setObjectName(QStringLiteral("right.%1.%2").arg(email, right.key));
        // The fixed-width holder keeps marks and boxes centred under their heading, whatever their
        // own size.
        auto* holder = new QWidget(row);
        holder->setFixedWidth(memberRightWidth);
        auto* centre = new QHBoxLayout(holder);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addWidget(cell, 0, Qt::AlignCenter);
        layout->addWidget(holder);
    }
    // Added for the owner too, only empty, so that the right columns of that row stay in line with
    // the others.
    auto* removal = new QWidget(row);
    removal->setFixedWidth(memberRemovalWidth);
    auto* removalLayout = new QHBoxLayout(removal);
    removalLayout->setContentsMargins(0, 0, 0, 0);
    if (member.role != QLatin1String("owner")) {
        auto* remove = new QToolButton(removal);
        remove->setObjectName(QStringLiteral("remove.") + email);
        remove->setAutoRaise(true);
        remove->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle"), Palette::secondary()));
        // The same removal for both; only the wording differs for someone who has not joined yet.
        remove->setToolTip(plainToolTip(member.status == QLatin1String("invited") ? QStringLiteral("Cancel this invite")
                                                                                   : QStringLiteral("Remove from the show")));
        connect(remove, &QToolButton::clicked, this, [this, email] { requestRemoval(email); });
        m_memberControls.append({email, remove});
        removalLayout->addWidget(remove, 0, Qt::AlignCenter);
    }
    layout->addWidget(removal);
    return row;
}

// Redraws everything from the current data without fetching anything. Scheduled by signals and by
// runBusy(), it may run at any time, so no row or control may be kept across a call.
void MemberRightsPanel::refresh()
{
    const bool hasCode = m_cloud && m_cloud->sessionCode() && !m_cloud->sessionCode()->isEmpty();
    m_noCode->setVisible(!hasCode);
    m_members->setVisible(hasCode);
    m_copyMenuButton->setEnabled(m_cloud && m_cloud->sessionCode().has_value());
    clearMemberRows(m_gridRows);
    clearMemberRows(m_approvalRows);
    // Emptied with the rows, because the controls it lists are about to be deleted.
    m_memberControls.clear();
    m_texts.clear();
    m_requestTexts.clear();
    // The rows and text lists are already empty here, so nothing of the previous show remains.
    if (!hasCode)
        return;
    const QList<Member> members = allMembers();
    const QList<Member> pending = pendingMembers(members);
    m_approval->setVisible(!pending.isEmpty());
    for (const Member& member : pending) {
        m_requestTexts.append(displayName(member));
        m_approvalRows->addWidget(approvalRow(member, m_approval));
    }
    const QList<Member> grid = gridMembers(members);
    m_noMembers->setVisible(grid.isEmpty());
    // The grid frame, reached through the caption that lives in it.
    QWidget* frame = m_noMembers->parentWidget();
    for (int i = 0; i < grid.size(); ++i) {
        m_texts.append(displayName(grid[i]));
        m_gridRows->addWidget(gridRow(grid[i], i, frame));
    }
    // Has to come after the rows: new controls start out enabled, and a request may still be
    // running for one of these members.
    updateBusy();
}

}  // namespace corvallet
