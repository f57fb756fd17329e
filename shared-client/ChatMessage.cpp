/*
 * Reads chat answers from JSON into messages and fetch results. Bytes go through decode, which
 * accepts only a top-level object, and on to fromJson, where the chosen reading decides what a bad
 * part costs. The tolerant reading puts a default in its place and always gives a result; the
 * service reading may drop single entries or give nothing at all. Both end in
 * ChatMessage::fromJson for the fields of a message, so beyond the service's extra checks a
 * message reads the same either way.
 */
#include "ChatMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace CorvalletKit {

namespace {

QString chatText(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// The fallback of 0 matters for createdAtEpoch: ChatMessage::isMessageTime refuses 0, so a message
// without a usable time is read here but can be told apart later.
double chatNumber(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toDouble() : 0.0;
}

// Only a JSON true counts; the number 1 or the text "true" reads as false.
bool chatFlag(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() && v.toBool();
}

// An array of texts; any element of another type empties the whole value.
QStringList chatTexts(const QJsonValue& v)
{
    if (!v.isArray())
        return {};
    QStringList out;
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isString())
            return {};
        out.append(e.toString());
    }
    return out;
}

// One element that is no object empties the whole list, while an object without a name or epoch
// stays in it with an empty name or 0.
QList<ChatReader> chatReaders(const QJsonValue& v)
{
    if (!v.isArray())
        return {};
    QList<ChatReader> out;
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isObject())
            return {};
        const QJsonObject o = e.toObject();
        out.append(ChatReader{chatText(o, "name"), chatNumber(o, "epoch")});
    }
    return out;
}

}  // namespace

std::optional<ChatMessage> ChatMessage::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    ChatMessage m;
    const QJsonValue id = o.value(QLatin1String("id"));
    // The made-up id is new on each reading. The same message without an id, read twice, gets two
    // ids and cannot be recognised by id as a duplicate.
    m.id = id.isString() ? id.toString() : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m.authorName = chatText(o, "authorName");
    m.authorRole = chatText(o, "authorRole");
    m.department = chatText(o, "department");
    m.body = chatText(o, "body");
    if (const QJsonValue mentions = o.value(QLatin1String("mentions")); mentions.isArray()) {
        // Mentions are kept all or none: one element that is no object clears those already read.
        for (const QJsonValue& e : mentions.toArray()) {
            if (!e.isObject()) {
                m.mentions.clear();
                break;
            }
            const QJsonObject mo = e.toObject();
            m.mentions.append(ChatMention{chatText(mo, "kind"), chatText(mo, "id")});
        }
    }
    m.createdAtEpoch = chatNumber(o, "createdAtEpoch");
    if (const QJsonValue r = o.value(QLatin1String("recordingId")); r.isString())
        m.recordingId = r.toString();
    if (const QJsonValue t = o.value(QLatin1String("videoT")); t.isDouble())
        m.videoT = t.toDouble();
    m.needsAck = chatFlag(o, "needsAck");
    m.isAlert = chatFlag(o, "isAlert");
    m.pinned = chatFlag(o, "pinned");
    m.acks = chatTexts(o.value(QLatin1String("acks")));
    if (const QJsonValue reactions = o.value(QLatin1String("reactions")); reactions.isObject()) {
        const QJsonObject ro = reactions.toObject();
        for (auto it = ro.begin(); it != ro.end(); ++it) {
            if (!it.value().isArray()) {
                m.reactions.clear();
                break;
            }
            const QJsonArray names = it.value().toArray();
            QStringList list = chatTexts(names);
            // chatTexts answers a bad list with an empty one, so the sizes are compared to tell
            // that from a list that was empty to begin with. ["Ann", 3] gives 0 against 2 and
            // drops all reactions; [] gives 0 against 0 and is kept.
            if (list.size() != names.size()) {
                m.reactions.clear();
                break;
            }
            m.reactions.insert(it.key(), list);
        }
    }
    return m;
}

std::optional<ChatMessage> ChatEnvelope::serviceMessage(const QJsonValue& value)
{
    // Converting before the check does no harm: a value that is no object converts to an empty
    // one, and the test below refuses it.
    const QJsonObject o = value.toObject();
    if (!value.isObject() || !o.value(QLatin1String("id")).isString() || !o.value(QLatin1String("body")).isString()
        || !o.value(QLatin1String("authorName")).isString())
        return std::nullopt;
    return ChatMessage::fromJson(value);
}

std::optional<ChatFetchResult> ChatEnvelope::fromJson(const QJsonObject& o, Reading reading)
{
    const bool service = reading == Reading::service;
    ChatFetchResult r;
    const QJsonValue enabled = o.value(QLatin1String("chatEnabled"));
    // Only an explicit false turns the chat off; an answer without the key leaves it on.
    r.chatEnabled = enabled.isBool() ? enabled.toBool() : true;
    const QJsonValue messages = o.value(QLatin1String("messages"));
    if (service && !messages.isArray())
        return std::nullopt;
    if (messages.isArray()) {
        for (const QJsonValue& e : messages.toArray()) {
            if (!e.isObject()) {
                if (service)
                    return std::nullopt;
                r.messages.clear();
                break;
            }
            if (service) {
                if (std::optional<ChatMessage> m = serviceMessage(e))
                    r.messages.append(*m);
            } else {
                // The dereference holds because `e` was found to be an object above, the one thing
                // fromJson asks for.
                r.messages.append(*ChatMessage::fromJson(e));
            }
        }
    }
    if (service) {
        // Here a bad read mark costs only itself, whereas chatReaders in the tolerant branch gives
        // up the whole list for one element that is no object.
        if (const QJsonValue reads = o.value(QLatin1String("reads")); reads.isArray())
            for (const QJsonValue& e : reads.toArray()) {
                const QJsonValue name = e.toObject().value(QLatin1String("name"));
                if (e.isObject() && name.isString())
                    r.reads.append(ChatReader{name.toString(), chatNumber(e.toObject(), "epoch")});
            }
        const QJsonValue pinned = o.value(QLatin1String("pinned"));
        if (pinned.isObject() && pinned.toObject().value(QLatin1String("id")).isString())
            r.pinned = ChatMessage::fromJson(pinned);
    } else {
        r.reads = chatReaders(o.value(QLatin1String("reads")));
        r.pinned = ChatMessage::fromJson(o.value(QLatin1String("pinned")));
    }
    r.typing = chatTexts(o.value(QLatin1String("typing")));
    return r;
}

ChatFetchResult ChatEnvelope::fromJson(const QJsonObject& o)
{
    // The dereference relies on both empty returns in the other overload being reached only for
    // Reading::service. A new empty return there for the tolerant reading would break this.
    return *fromJson(o, Reading::tolerant);
}

std::optional<ChatFetchResult> ChatEnvelope::decode(const QByteArray& body, Reading reading)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return fromJson(doc.object(), reading);
}

}  // namespace CorvalletKit
