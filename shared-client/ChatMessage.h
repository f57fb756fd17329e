#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace CorvalletKit {

// Who or what a chat message mentions; `kind` is stored, not interpreted.
struct ChatMention {
    QString kind;
    QString id;
    bool operator==(const ChatMention&) const = default;
};

// One read mark: `name` has read up to the message created at `epoch`.
struct ChatReader {
    QString name;
    double epoch = 0;
    bool operator==(const ChatReader&) const = default;
};

// One message of a show's crew chat. Read tolerantly from fetch answers: a
// missing, null or mistyped key takes its default and the rest still reads.
struct ChatMessage {
    QString id;
    QString authorName;
    QString authorRole;
    QString department;  // a department key
    QString body;
    QList<ChatMention> mentions;
    double createdAtEpoch = 0;
    std::optional<QString> recordingId;
    std::optional<double> videoT;
    bool isPending = false;  // local only, never read from JSON
    bool needsAck = false;
    bool pinned = false;
    QStringList acks;
    QHash<QString, QStringList> reactions;
    bool isAlert = false;

    bool operator==(const ChatMessage&) const = default;

    ChatMessage confirmed() const
    {
        ChatMessage copy = *this;
        copy.isPending = false;
        return copy;
    }

    // None only when `value` is not a JSON object. A missing id becomes a
    // new upper-case UUID.
    static std::optional<ChatMessage> fromJson(const QJsonValue& value);

    // The first second of the year 10000 (UTC): no page, peer or service
    // writes a date past it.
    static constexpr double kEpochLimit = 253402300800.0;
    // Whether `epoch` can be the time a message was written: a number of
    // seconds after 1970 and before the year 10000. None (0), NaN, an
    // infinity or a number past any date (1e308, 1.8e19) is no time to show,
    // sort or expire a message by: such a message is refused, not kept.
    static constexpr bool isMessageTime(double epoch) { return epoch > 0 && epoch < kEpochLimit; }
};

// What a chat fetch comes to.
struct ChatFetchResult {
    bool chatEnabled = true;
    QList<ChatMessage> messages;
    QList<ChatReader> reads;
    std::optional<ChatMessage> pinned;
    QStringList typing;

    // The id of the pinned message; none when nothing is pinned.
    std::optional<QString> pinnedId() const
    {
        return pinned ? std::optional<QString>(pinned->id) : std::nullopt;
    }

    static ChatFetchResult disabled()
    {
        ChatFetchResult result;
        result.chatEnabled = false;
        return result;
    }
};

// The JSON object of a fetch answer; only read. One reading serves every
// chat answer: the crew transports read it tolerantly (`tolerant`), the
// operator's cloud notes client by the service's stricter contract
// (`service`): there `messages` must be an array of objects or the answer
// gives nothing, a message without a string id, body or authorName is
// dropped, a read mark without a name is skipped, and the pin is the
// message whose string id `pinned` holds.
namespace ChatEnvelope {
enum class Reading { tolerant, service };
// None when the bytes are not a JSON object (and, read for the service,
// when `messages` is not an array of objects).
std::optional<ChatFetchResult> decode(const QByteArray& body, Reading reading = Reading::tolerant);
std::optional<ChatFetchResult> fromJson(const QJsonObject& object, Reading reading);
ChatFetchResult fromJson(const QJsonObject& object);
// A message object as the service's answers hold it: none without a string
// id, body and authorName.
std::optional<ChatMessage> serviceMessage(const QJsonValue& value);
}  // namespace ChatEnvelope

}  // namespace CorvalletKit
