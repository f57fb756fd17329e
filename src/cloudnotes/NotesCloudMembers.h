#pragma once

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace corvallet {

class NotesCloudPlaybackNotes;
class UserDefaults;
struct NotesCloudSession;

// A cloud show's members, their rights and join requests, the request to join
// a refused show, and the account's own shows. NotesCloudClient owns it and
// forwards to it.
class NotesCloudMembers : public QObject {
    Q_OBJECT

public:
    struct CloudTeamMember {
        QString id;
        QString email;
        std::optional<QString> name;
        QString status = QStringLiteral("active");
        QString role = QStringLiteral("member");
        QMap<QString, bool> rights;
        bool operator==(const CloudTeamMember&) const = default;
    };
    static constexpr const char* kAuthorRoleKey = "notes.authorRole";

    NotesCloudMembers(const NotesCloudSession& session, UserDefaults& defaults, NotesCloudPlaybackNotes& playbackNotes,
                      QObject* parent = nullptr);

    const QList<CloudTeamMember>& teamMembers() const { return m_teamMembers; }
    QCoro::Task<void> fetchTeamMembers();
    QCoro::Task<void> fetchPendingMembers();
    QCoro::Task<void> updateShowMember(QString action, QString email);
    QCoro::Task<void> setMemberRight(QString email, QString right, bool granted);
    QCoro::Task<std::optional<int>> copyRights(QString sourceCode);
    QCoro::Task<std::pair<bool, QString>> requestAccess(QString code);
    QCoro::Task<QList<std::pair<QString, QString>>> fetchMyShowCodes();

signals:
    void teamMembersChanged();

private:
    static bool alive(const QPointer<NotesCloudMembers>& self);
    std::optional<QUrl> membersURL(const QList<QPair<QString, QString>>& query = {}) const;
    // The show's members list (with `query`), each entry an object; none
    // without a usable code and token, on a failed request or another answer.
    QCoro::Task<std::optional<QJsonArray>> fetchMembersList(QList<QPair<QString, QString>> query);

    const NotesCloudSession& m_session;
    UserDefaults& m_defaults;
    NotesCloudPlaybackNotes& m_playbackNotes;
    QList<CloudTeamMember> m_teamMembers;
};

}  // namespace corvallet
