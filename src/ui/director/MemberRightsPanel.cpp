#include "ui/director/MemberRightsPanel.h"

#include "appstate/AppState.h"
#include "cloudnotes/NotesCloudClient.h"
#include "cloudnotes/NotesCloudTokenStore.h"
#include "foundation/Tasks.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SettingsTabLook.h"
#include "ui/kit/Typography.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

using namespace SettingsTabLook;

QString MemberRightsPanel::noCodeText()
{
    return QStringLiteral("Create or reconnect a cloud project to manage members and rights.");
}

MemberRightsPanel::MemberRightsPanel(NotesCloudClient* cloud, AppState* appState, QWidget* parent)
    : QWidget(parent)
    , m_cloud(cloud)
    , m_appState(appState)
{
    setObjectName(QStringLiteral("memberRightsPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(sectionItemSpacing);
    column->addWidget(sectionHeader(QStringLiteral("Members & rights"), this));
    m_noCode = caption(noCodeText(), this);
    m_noCode->setObjectName(QStringLiteral("membersNoCode"));
    column->addWidget(m_noCode);

    m_members = new QWidget(this);
    auto* members = new QVBoxLayout(m_members);
    members->setContentsMargins(0, 0, 0, 0);
    members->setSpacing(sectionItemSpacing);
    m_requests = new QVBoxLayout;
    m_requests->setSpacing(8);
    members->addLayout(m_requests);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(8);
    members->addLayout(m_rows);
    auto* inviteRow = new QHBoxLayout;
    m_invite = new QLineEdit(m_members);
    m_invite->setObjectName(QStringLiteral("inviteMember"));
    m_invite->setPlaceholderText(QStringLiteral("name@example.org"));
    m_invite->setMaximumWidth(260);
    auto* inviteButton = new QPushButton(QStringLiteral("Invite"), m_members);
    inviteButton->setEnabled(false);
    inviteRow->addWidget(m_invite);
    inviteRow->addWidget(inviteButton);
    inviteRow->addStretch(1);
    members->addLayout(inviteRow);
    connect(m_invite, &QLineEdit::textEdited, inviteButton,
            [inviteButton](const QString& text) { inviteButton->setEnabled(text.trimmed().contains(QLatin1Char('@'))); });
    connect(inviteButton, &QPushButton::clicked, this, [this, inviteButton] {
        invite(m_invite->text().trimmed());
        m_invite->clear();
        inviteButton->setEnabled(false);
    });
    auto* copyRow = new QHBoxLayout;
    auto* source = new QLineEdit(m_members);
    source->setObjectName(QStringLiteral("copyRightsCode"));
    source->setPlaceholderText(QStringLiteral("Another show's code"));
    source->setMaximumWidth(220);
    auto* copy = new QPushButton(QStringLiteral("Copy Rights"), m_members);
    copy->setEnabled(false);
    copyRow->addWidget(source);
    copyRow->addWidget(copy);
    copyRow->addStretch(1);
    members->addLayout(copyRow);
    m_copyResult = caption(QString(), m_members);
    m_copyResult->setObjectName(QStringLiteral("copyRightsResult"));
    m_copyResult->hide();
    members->addWidget(m_copyResult);
    connect(source, &QLineEdit::textEdited, copy, [copy](const QString& text) { copy->setEnabled(!text.trimmed().isEmpty()); });
    connect(copy, &QPushButton::clicked, this, [this, source] { copyRightsFrom(source->text().trimmed().toUpper()); });
    column->addWidget(m_members);

    if (m_cloud) {
        connect(m_cloud, &NotesCloudClient::teamMembersChanged, this, &MemberRightsPanel::refresh);
        connect(m_cloud, &NotesCloudClient::sessionCodeChanged, this, [this] {
            refresh();
            const QPointer<NotesCloudClient> cloud = m_cloud;
            spawnOnMain([cloud]() -> QCoro::Task<void> {
                if (cloud)
                    co_await cloud->fetchTeamMembers();
            });
        });
        const QPointer<NotesCloudClient> client = m_cloud;
        spawnOnMain([client]() -> QCoro::Task<void> {
            if (client && client->sessionCode()) {
                co_await client->fetchTeamMembers();
                if (client)
                    co_await client->fetchPendingMembers();
            }
        });
    }
    if (m_appState)
        connect(m_appState, &AppState::pendingJoinRequestsChanged, this, &MemberRightsPanel::refresh);
    refresh();
}

QStringList MemberRightsPanel::memberTexts() const { return m_texts; }

QStringList MemberRightsPanel::requestTexts() const { return m_requestTexts; }

QString MemberRightsPanel::copyMessage() const { return m_copyResult->isHidden() ? QString() : m_copyResult->text(); }

void MemberRightsPanel::copyRightsFrom(const QString& code)
{
    if (!m_cloud || code.isEmpty())
        return;
    if (!NotesCloudTokenStore::isUsableCode(code)) {
        m_copyResult->setText(QStringLiteral("\u201c%1\u201d is not a show code.").arg(code));
        m_copyResult->show();
        emit copyFinished();
        return;
    }
    const QPointer<NotesCloudClient> cloud = m_cloud;
    const QPointer<MemberRightsPanel> self(this);
    spawnOnMain([cloud, self, code]() -> QCoro::Task<void> {
        if (!cloud)
            co_return;
        const std::optional<int> copied = co_await cloud->copyRights(code);
        if (!self)
            co_return;
        self->m_copyResult->setText(copied ? QStringLiteral("Rights copied for %1 members.").arg(*copied)
                                           : QStringLiteral("The rights could not be copied from %1.").arg(code));
        self->m_copyResult->show();
        emit self->copyFinished();
    });
}

void MemberRightsPanel::answerRequest(const QString& email, bool approve)
{
    const QPointer<NotesCloudClient> cloud = m_cloud;
    if (!cloud || email.isEmpty())
        return;
    const QString action = approve ? QStringLiteral("approve") : QStringLiteral("deny");
    spawnOnMain([cloud, action, email]() -> QCoro::Task<void> {
        if (!cloud)
            co_return;
        co_await cloud->updateShowMember(action, email);
        if (cloud)
            co_await cloud->fetchTeamMembers();
        if (cloud)
            co_await cloud->fetchPendingMembers();
    });
}

void MemberRightsPanel::invite(const QString& email)
{
    const QPointer<NotesCloudClient> cloud = m_cloud;
    if (!cloud || email.isEmpty())
        return;
    spawnOnMain([cloud, email]() -> QCoro::Task<void> {
        if (!cloud)
            co_return;
        co_await cloud->updateShowMember(QStringLiteral("invite"), email);
        if (cloud)
            co_await cloud->fetchTeamMembers();
    });
}

void MemberRightsPanel::refresh()
{
    const bool hasCode = m_cloud && m_cloud->sessionCode() && !m_cloud->sessionCode()->isEmpty();
    m_noCode->setVisible(!hasCode);
    m_members->setVisible(hasCode);
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    m_texts.clear();
    while (QLayoutItem* item = m_requests->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    m_requestTexts.clear();
    if (!hasCode)
        return;
    if (m_appState) {
        for (const JoinRequest& request : m_appState->pendingJoinRequests()) {
            auto* row = new QWidget(m_members);
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(rowSpacing);
            const QString text = request.name && !request.name->isEmpty()
                                     ? QStringLiteral("%1 <%2>").arg(*request.name, request.email)
                                     : request.email;
            m_requestTexts.append(text);
            auto* who = new PlainLabel(text + QStringLiteral(" asks to join"), row);
            who->setFont(Typography::font(Typography::TextStyle::Callout));
            layout->addWidget(who);
            layout->addStretch(1);
            const QString email = request.email;
            auto* approve = new QPushButton(QStringLiteral("Approve"), row);
            auto* deny = new QPushButton(QStringLiteral("Deny"), row);
            connect(approve, &QPushButton::clicked, this, [this, email] { answerRequest(email, true); });
            connect(deny, &QPushButton::clicked, this, [this, email] { answerRequest(email, false); });
            layout->addWidget(approve);
            layout->addWidget(deny);
            m_requests->addWidget(row);
        }
    }
    const QPointer<NotesCloudClient> cloud = m_cloud;
    for (const NotesCloudClient::CloudTeamMember& member : m_cloud->teamMembers()) {
        auto* row = new QWidget(m_members);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(rowSpacing);
        const QString who = member.name && !member.name->isEmpty()
                                ? QStringLiteral("%1 <%2>").arg(*member.name, member.email)
                                : member.email;
        const QString text = who + QStringLiteral(" \u00b7 ") + member.role;
        m_texts.append(text);
        auto* name = new PlainLabel(text, row);
        name->setFont(Typography::font(Typography::TextStyle::Callout));
        layout->addWidget(name);
        const QString email = member.email;
        for (auto it = member.rights.begin(); it != member.rights.end(); ++it) {
            auto* right = new QCheckBox(it.key(), row);
            right->setChecked(it.value());
            const QString key = it.key();
            connect(right, &QCheckBox::toggled, this, [cloud, email, key](bool granted) {
                spawnOnMain([cloud, email, key, granted]() -> QCoro::Task<void> {
                    if (cloud)
                        co_await cloud->setMemberRight(email, key, granted);
                });
            });
            layout->addWidget(right);
        }
        layout->addStretch(1);
        auto* remove = new QPushButton(QStringLiteral("Remove"), row);
        connect(remove, &QPushButton::clicked, this, [cloud, email] {
            spawnOnMain([cloud, email]() -> QCoro::Task<void> {
                if (!cloud)
                    co_return;
                co_await cloud->updateShowMember(QStringLiteral("remove"), email);
                if (cloud)
                    co_await cloud->fetchTeamMembers();
            });
        });
        layout->addWidget(remove);
        m_rows->addWidget(row);
    }
}

}  // namespace corvallet
