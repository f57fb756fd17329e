#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace corvallet {

class AppState;
class NotesCloudClient;

// The cloud show's members under "MEMBERS & RIGHTS": each member's name or
// address, role and rights (switched at once), removal, and invitations by
// e-mail. Without a show code it asks for a cloud project instead. Requests
// run as the cloud client's tasks; the list follows teamMembersChanged.
class MemberRightsPanel : public QWidget {
    Q_OBJECT
public:
    // `appState` holds the requests to join the show (the cloud client
    // fills it); without it no request is offered for approval.
    explicit MemberRightsPanel(NotesCloudClient* cloud, AppState* appState = nullptr, QWidget* parent = nullptr);

    static QString noCodeText();
    // The rows shown, one text per member ("name <email> · role").
    QStringList memberTexts() const;
    void invite(const QString& email);
    // The requests to join, one text each ("name <email>").
    QStringList requestTexts() const;
    // Copies the members' rights of another of the account's shows into
    // this one; the outcome is shown under the field (copyMessage).
    void copyRightsFrom(const QString& code);
    QString copyMessage() const;
    // "approve" or "deny" a request, then both lists are read again.
    void answerRequest(const QString& email, bool approve);

signals:
    void copyFinished();

private:
    void refresh();

    QPointer<NotesCloudClient> m_cloud;
    QPointer<AppState> m_appState;
    QVBoxLayout* m_requests = nullptr;
    QStringList m_requestTexts;
    QLabel* m_copyResult = nullptr;
    QWidget* m_noCode = nullptr;
    QWidget* m_members = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLineEdit* m_invite = nullptr;
    QStringList m_texts;
};

}  // namespace corvallet
