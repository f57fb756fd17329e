/*
 * Builds mesh frames as JSON objects, turns them into bytes, and reads received bytes back into a
 * checked Decoded. A sender passes a builder's result through encode(); a receiver calls decode(),
 * which picks a branch by the string under "t" and fills in the fields belonging to that type.
 * messageObject() and readMessage() are the two directions for one chat message, shared by the
 * "msg" and "sync" frames, so their keys must stay in step. No state is kept between calls.
 */
#include "MeshFrame.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace CorvalletKit {

// The two optional fields get a key only when they are set, so that readMessage() at the other end
// leaves them unset rather than reading a null or a zero.
QJsonObject MeshFrame::messageObject(const ChatMessage& message)
{
    QJsonObject object{
        {QStringLiteral("id"), message.id},
        {QStringLiteral("authorName"), message.authorName},
        {QStringLiteral("authorRole"), message.authorRole},
        {QStringLiteral("department"), message.department},
        {QStringLiteral("body"), message.body},
        {QStringLiteral("needsAck"), message.needsAck},
        {QStringLiteral("createdAtEpoch"), message.createdAtEpoch},
    };
    if (message.recordingId)
        object.insert(QStringLiteral("recordingId"), *message.recordingId);
    if (message.videoT)
        object.insert(QStringLiteral("videoT"), *message.videoT);
    return object;
}

std::optional<ChatMessage> MeshFrame::readMessage(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue author = object.value(QStringLiteral("authorName"));
    const QJsonValue body = object.value(QStringLiteral("body"));
    if (!id.isString() || !author.isString() || !body.isString())
        return std::nullopt;
    ChatMessage message;
    message.id = id.toString();
    message.authorName = author.toString();
    message.body = body.toString();
    // From here on a field of the wrong type falls back instead of refusing the message: an
    // "authorRole" of 5 reads as an empty string, and a "needsAck" of 1 or "true" reads as false,
    // since only a JSON true counts.
    const QJsonValue role = object.value(QStringLiteral("authorRole"));
    message.authorRole = role.isString() ? role.toString() : QString();
    const QJsonValue department = object.value(QStringLiteral("department"));
    message.department = department.isString() ? department.toString() : QString();
    const QJsonValue needsAck = object.value(QStringLiteral("needsAck"));
    message.needsAck = needsAck.isBool() && needsAck.toBool();
    const QJsonValue created = object.value(QStringLiteral("createdAtEpoch"));
    // A time given that is no date (1e308, 1.8e19, below 0) refuses the
    // message: it is neither delivered nor relayed. 0 reads as no time, like
    // a missing one, and the station keeping messages refuses it.
    if (created.isDouble() && created.toDouble() != 0 && !ChatMessage::isMessageTime(created.toDouble()))
        return std::nullopt;
    message.createdAtEpoch = created.isDouble() ? created.toDouble() : 0.0;
    const QJsonValue recording = object.value(QStringLiteral("recordingId"));
    if (recording.isString())
        message.recordingId = recording.toString();
    const QJsonValue videoT = object.value(QStringLiteral("videoT"));
    if (videoT.isDouble())
        message.videoT = videoT.toDouble();
    return message;
}

QJsonObject MeshFrame::messageFrame(const ChatMessage& message)
{
    return {{QStringLiteral("t"), QStringLiteral("msg")}, {QStringLiteral("m"), messageObject(message)}};
}

QJsonObject MeshFrame::noteFrame(const QJsonObject& note)
{
    return {{QStringLiteral("t"), QStringLiteral("note")}, {QStringLiteral("n"), note}};
}

QJsonObject MeshFrame::stageMessageFrame(const QJsonObject& message)
{
    return {{QStringLiteral("t"), QStringLiteral("stagemsg")}, {QStringLiteral("s"), message}};
}

// Nothing limits the size here: a history that serializes to more than maxBytes is turned down as
// a whole by encode(), not shortened.
QJsonObject MeshFrame::syncFrame(const QList<ChatMessage>& messages)
{
    QJsonArray array;
    for (const ChatMessage& message : messages)
        array.append(messageObject(message));
    return {{QStringLiteral("t"), QStringLiteral("sync")}, {QStringLiteral("ms"), array}};
}

QJsonObject MeshFrame::helloFrame(const QJsonObject& payload)
{
    return {{QStringLiteral("t"), QStringLiteral("hello")}, {QStringLiteral("h"), payload}};
}

QJsonObject MeshFrame::triedFrame(const QString& peer)
{
    return {{QStringLiteral("t"), QStringLiteral("tried")}, {QStringLiteral("w"), QJsonObject{{QStringLiteral("peer"), peer}}}};
}

QJsonObject MeshFrame::shareAskFrame()
{
    return {{QStringLiteral("t"), QStringLiteral("share?")}};
}

// The clamp keeps the frame within what decode() accepts: -5 goes out as 0 and 70000 as 65536.
QJsonObject MeshFrame::shareLentFrame(int quanta)
{
    return {{QStringLiteral("t"), QStringLiteral("share")}, {QStringLiteral("q"), std::clamp(quanta, 0, maxShareQuanta)}};
}

// The limit is on the serialized bytes and is inclusive: exactly 1048576 bytes still pass, here
// and in decode().
std::optional<QByteArray> MeshFrame::encode(const QJsonObject& frame)
{
    QByteArray bytes = QJsonDocument(frame).toJson(QJsonDocument::Compact);
    if (bytes.size() > maxBytes)
        return std::nullopt;
    return bytes;
}

std::optional<MeshFrame::Decoded> MeshFrame::decode(const QByteArray& bytes)
{
    // The size is checked before parsing, so an oversized frame never costs the memory of a parsed
    // document.
    if (bytes.isEmpty() || bytes.size() > maxBytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    Decoded decoded;
    // The whole object is kept, including keys this code does not know, so that relaying it loses
    // nothing.
    decoded.frame = document.object();
    const QJsonValue type = decoded.frame.value(QStringLiteral("t"));
    if (decoded.frame.isEmpty() || !type.isString())
        return std::nullopt;
    const QString t = type.toString();
    if (t == QLatin1String("msg")) {
        const QJsonValue payload = decoded.frame.value(QStringLiteral("m"));
        if (!payload.isObject())
            return std::nullopt;
        decoded.type = Type::message;
        // A message that cannot be read voids its frame, whereas a sync only leaves that element
        // out.
        decoded.message = readMessage(payload.toObject());
        if (!decoded.message)
            return std::nullopt;
        return decoded;
    }
    // Both types share one path and differ only in payload key and Type. The payload is checked to
    // be an object and no further; what it holds is for the caller to judge.
    if (t == QLatin1String("note") || t == QLatin1String("stagemsg")) {
        const bool note = t == QLatin1String("note");
        const QJsonValue payload = decoded.frame.value(note ? QStringLiteral("n") : QStringLiteral("s"));
        if (!payload.isObject())
            return std::nullopt;
        decoded.type = note ? Type::note : Type::stageMessage;
        decoded.object = payload.toObject();
        return decoded;
    }
    // Only the shape is checked here. The version under "v" and the fields of the PIN exchange are
    // checked by MeshLinks, in readFrom() and hello().
    if (t == QLatin1String("hello")) {
        const QJsonValue payload = decoded.frame.value(QStringLiteral("h"));
        if (!payload.isObject())
            return std::nullopt;
        decoded.type = Type::hello;
        decoded.object = payload.toObject();
        return decoded;
    }
    if (t == QLatin1String("tried")) {
        const QJsonValue payload = decoded.frame.value(QStringLiteral("w"));
        // A payload that is no object gives an undefined value, which the string check below
        // refuses along with a missing or non-string "peer".
        const QJsonValue peer = payload.isObject() ? payload.toObject().value(QStringLiteral("peer")) : QJsonValue();
        if (!peer.isString())
            return std::nullopt;
        const QString name = peer.toString();
        // The anchored pattern must cover the whole name: "mesh peer 1a2b" and "mesh peer
        // fe80::1%eth0" match, while "mesh peer " alone or a name with a further space does not.
        // The characters allowed take in the hex digests and IP addresses that
        // MeshLinks::identityOf() puts after the prefix. Being static, it is built once.
        static const QRegularExpression meshPeer(
            QRegularExpression::anchoredPattern(QStringLiteral("mesh peer [0-9A-Za-z.:%/_-]+")));
        if (name.toUtf8().size() > maxPeerNameBytes || !meshPeer.match(name).hasMatch())
            return std::nullopt;
        decoded.type = Type::tried;
        decoded.object = payload.toObject();
        decoded.peer = name;
        return decoded;
    }
    if (t == QLatin1String("share?")) {
        decoded.type = Type::shareAsked;
        return decoded;
    }
    if (t == QLatin1String("share")) {
        const QJsonValue quanta = decoded.frame.value(QStringLiteral("q"));
        // The range is checked before the conversion to int, which would be undefined for a double
        // too large for it. 3 passes; 2.5 fails the floor comparison, 65537 the upper bound, and a
        // value that is no number reads as -1.
        const double q = quanta.toDouble(-1);
        if (!quanta.isDouble() || q < 0 || q > maxShareQuanta || q != std::floor(q))
            return std::nullopt;
        decoded.type = Type::shareLent;
        decoded.quanta = int(q);
        return decoded;
    }
    if (t == QLatin1String("sync")) {
        // From here each return delivers a sync, if need be with an empty history, never a
        // refusal.
        decoded.type = Type::sync;
        const QJsonValue payload = decoded.frame.value(QStringLiteral("ms"));
        if (!payload.isArray())
            return decoded;  // a sync that carries nothing
        const QJsonArray array = payload.toArray();
        // All elements are checked before one is read, so a foreign element at the end cannot
        // leave half a history behind.
        for (const QJsonValue& element : array) {
            if (!element.isObject())
                return decoded;  // one foreign element voids the whole history
        }
        // An object that does not read as a message is skipped and the order of the rest is kept:
        // of three elements whose second lacks an "id", the first and third remain.
        for (const QJsonValue& element : array) {
            if (auto message = readMessage(element.toObject()))
                decoded.history.append(*message);
        }
        return decoded;
    }
    return std::nullopt;
}

}  // namespace CorvalletKit
