#pragma once

#include "diagnostics/LastShown.h"
#include "cloudnotes/NotesCloudClient.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace corvallet {

class AppState;

// The cloud show's members under "MEMBERS & RIGHTS": people waiting for
// approval (Approve / Reject), a grid of the members with one checkbox per
// right (owners and co-owners hold them all), removal after a confirmation,
// invitations by e-mail and a menu that copies the rights of another of the
// account's shows. Without a show code it asks for a cloud project instead.
// Every change is a request of the cloud client, after which the member list
// is read again: the panel shows what the service holds, nothing of its own.
class MemberRightsPanel : public QWidget {
    Q_OBJECT
public:
    using Member = NotesCloudClient::CloudTeamMember;

    // One right: the key the service uses, the column's label and its help.
    struct RightColumn {
        QString key;
        QString label;
        QString help;
    };
    // The seven rights in the grid's column order.
    static const QList<RightColumn>& rightColumns();
    // The rights an ordinary member holds while the service stores nothing for them.
    static const QStringList& defaultRights();
    // "owner" and "co-owner".
    static bool isPrivileged(const Member& member);
    // An ordinary member's checkbox: the stored value, else the default.
    static bool effectiveRight(const Member& member, const QString& key);
    // The name when present and not blank, else the e-mail.
    static QString displayName(const Member& member);
    // Status "pending", by e-mail.
    static QList<Member> pendingMembers(const QList<Member>& members);
    // Everyone else: owner, co-owner, then the others, each group by e-mail.
    static QList<Member> gridMembers(const QList<Member>& members);
    // What a finished copy shows in place of the copy menu's label.
    static QString copyStatusText(std::optional<int> copied);
    // The copy menu's entries for the account's shows as (code, name).
    static QStringList copyMenuTexts(const QList<std::pair<QString, QString>>& shows,
                                     const std::optional<QString>& currentCode);
    static QString noCodeText();
    static QString noMembersText();
    static QString footnoteText();
    static QString copyMenuDefaultLabel();
    static constexpr int copyStatusMilliseconds = 4000;

    // `appState` holds the requests to join the cloud client loads; they
    // wait for approval beside members the service lists as pending.
    explicit MemberRightsPanel(NotesCloudClient* cloud, AppState* appState = nullptr, QWidget* parent = nullptr);

    // The grid's rows, one display name each, in order.
    QStringList memberTexts() const;
    // The rows waiting for approval, one display name each.
    QStringList requestTexts() const;
    // The e-mail of the member whose removal or right change is in flight.
    const std::optional<QString>& busyEmail() const { return m_busyEmail; }
    QString copyMenuLabel() const;
    QStringList copyMenuEntries() const;
    // The result of the last copy while it is shown, else empty.
    QString copyMessage() const;
    QLineEdit* inviteField() const { return m_invite; }

    // The invite field's rule: trimmed, lower case, needs an "@"; the field
    // is emptied when the invite goes out.
    void inviteFromField();
    void invite(const QString& text);
    // "approve" or "deny" a waiting member.
    void answerRequest(const QString& email, bool approve);
    void setRight(const QString& email, const QString& key, bool granted);
    // Asks "Remove <name>?"; "Remove" sends the removal.
    void requestRemoval(const QString& email);
    // Copies the members' rights of another of the account's shows.
    void copyRightsFrom(const QString& code);

signals:
    void copyFinished();
    // An action (invite, answer, right, removal, copy) has finished.
    void actionFinished();
    // The account's shows were read for the copy menu.
    void showsLoaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void refresh();
    void updateBusy();
    void setCopyStatus(const std::optional<QString>& status);
    void runBusy(const std::optional<QString>& email, std::function<QCoro::Task<void>(NotesCloudClient*)> action);
    QList<Member> allMembers() const;
    QWidget* identityBlock(const Member& member, QWidget* parent) const;
    QWidget* gridRow(const Member& member, int position, QWidget* parent);
    QWidget* approvalRow(const Member& member, QWidget* parent);

    QPointer<NotesCloudClient> m_cloud;
    QPointer<AppState> m_appState;
    std::optional<QString> m_busyEmail;
    QList<std::pair<QString, QString>> m_myShows;
    std::optional<QString> m_copyStatus;
    int m_copyGeneration = 0;
    std::optional<Member> m_removing;
    // The name the removal question was asked with.
    LastShown<QString> m_shownRemovalName;

    QToolButton* m_copyMenuButton = nullptr;
    QMenu* m_copyMenu = nullptr;
    QWidget* m_noCode = nullptr;
    QWidget* m_members = nullptr;
    QLineEdit* m_invite = nullptr;
    QWidget* m_approval = nullptr;
    QVBoxLayout* m_approvalRows = nullptr;
    QVBoxLayout* m_gridRows = nullptr;
    QLabel* m_noMembers = nullptr;
    QStringList m_texts;
    QStringList m_requestTexts;
    // Controls disabled while their member's e-mail is the busy marker.
    QList<std::pair<QString, QPointer<QWidget>>> m_memberControls;
};

}  // namespace corvallet
