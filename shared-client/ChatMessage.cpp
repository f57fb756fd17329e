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

double chatNumber(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toDouble() : 0.0;
}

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
    m.id = id.isString() ? id.toString() : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m.authorName = chatText(o, "authorName");
    m.authorRole = chatText(o, "authorRole");
    m.department = chatText(o, "department");
    m.body = chatText(o, "body");
    if (const QJsonValue mentions = o.value(QLatin1String("mentions")); mentions.isArray()) {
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
            if (list.size() != names.size()) {
                m.reactions.clear();
                break;
            }
            m.reactions.insert(it.key(), list);
        }
    }
    return m;
}

ChatFetchResult ChatEnvelope::fromJson(const QJsonObject& o)
{
    ChatFetchResult r;
    const QJsonValue enabled = o.value(QLatin1String("chatEnabled"));
    r.chatEnabled = enabled.isBool() ? enabled.toBool() : true;
    if (const QJsonValue messages = o.value(QLatin1String("messages")); messages.isArray()) {
        for (const QJsonValue& e : messages.toArray()) {
            auto m = ChatMessage::fromJson(e);
            if (!m) {
                r.messages.clear();
                break;
            }
            r.messages.append(*m);
        }
    }
    r.reads = chatReaders(o.value(QLatin1String("reads")));
    r.pinned = ChatMessage::fromJson(o.value(QLatin1String("pinned")));
    r.typing = chatTexts(o.value(QLatin1String("typing")));
    return r;
}

std::optional<ChatFetchResult> ChatEnvelope::decode(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return fromJson(doc.object());
}

}  // namespace CorvalletKit
