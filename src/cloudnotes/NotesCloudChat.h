#pragma once

#include "shared-client/ChatMessage.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvallet {

struct NotesCloudSession;

// The show's chat read and written through the cloud: the live poll after a
// cursor, this computer's messages, and the replay of one recording's stored
// chat. Only while the session is enabled with a code and a push token (the
// replay: with any token for the code). NotesCloudClient owns it and
// forwards to it.
class NotesCloudChat : public QObject {
    Q_OBJECT

public:
    explicit NotesCloudChat(const NotesCloudSession& session, QObject* parent = nullptr);

    QCoro::Task<std::optional<CorvalletKit::ChatFetchResult>> fetchChat(std::optional<QString> cursor);
    QCoro::Task<bool> sendChatMessage(CorvalletKit::ChatMessage message);
    QCoro::Task<QList<CorvalletKit::ChatMessage>> fetchChatReplay(QString recordingID);

private:
    static bool alive(const QPointer<NotesCloudChat>& self);

    const NotesCloudSession& m_session;
};

}  // namespace corvallet
