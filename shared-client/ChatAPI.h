#pragma once

#include "ChatMessage.h"

#include <foundation/Expected.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace CorvalletKit {

// What a crew station asks of a show's chat, over whichever transport the
// show is reached by. Failures are NotesAPIError errors, or a transport or
// gate error passed through unchanged.
class ChatAPI {
public:
    struct SendRequest {
        std::optional<QString> id;  // none: the server chooses
        QString body;
        QString authorName;
        std::optional<QString> authorRole;
        std::optional<QString> department;
        std::optional<QString> recordingId;
        std::optional<double> videoT;
        bool needsAck = false;
        bool alert = false;
    };

    virtual ~ChatAPI() = default;

    // Everything after `after` (none: the whole chat).
    virtual QCoro::Task<corvallet::Expected<ChatFetchResult>> fetch(std::optional<ChatMessage> after) = 0;
    virtual QCoro::Task<corvallet::Expected<void>> send(SendRequest request) = 0;
    virtual QCoro::Task<corvallet::Expected<void>> ack(QString messageId, QString name) = 0;
    virtual QCoro::Task<corvallet::Expected<void>> pin(QString messageId, bool pinned) = 0;
    virtual QCoro::Task<corvallet::Expected<void>> read(QString name, double epoch) = 0;
    virtual QCoro::Task<corvallet::Expected<void>> react(QString messageId, QString emoji, QString name) = 0;
    virtual QCoro::Task<corvallet::Expected<void>> typing(QString name) = 0;
};

}  // namespace CorvalletKit
