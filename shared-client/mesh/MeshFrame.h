#pragma once

#include "shared-client/ChatMessage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

#include <optional>

namespace CorvalletKit {

// The frames crew stations exchange over the peer mesh: one compact JSON
// object each, its type under "t" and its payload under one more key. Every
// station speaks these, whatever carries them.
namespace MeshFrame {

// Larger frames are neither sent nor read: a history of 100 long messages
// fits many times over, a hostile peer cannot make a station hold more.
constexpr qsizetype maxBytes = 1024 * 1024;

enum class Type { message, note, stageMessage, sync, hello, tried, shareAsked, shareLent };

struct Decoded {
    Type type = Type::message;
    QJsonObject frame;               // the frame as received, relayed unchanged
    std::optional<ChatMessage> message;  // message: the message read
    QJsonObject object;              // note, stage message, hello: the payload
    QList<ChatMessage> history;      // sync: the elements that read as messages
    QString peer;                    // tried: the peer whose PIN was wrong
    int quanta = 0;                  // shareLent: the quanta of tries given
};

// The names a wrong try may be told under: a mesh peer's identity as a
// station counts it ("mesh peer " and its certificate's digest or address),
// never a page's host.
constexpr qsizetype maxPeerNameBytes = 80;

QJsonObject messageObject(const ChatMessage& message);
// None unless "id", "authorName" and "body" are strings, and none when
// "createdAtEpoch" is a number other than 0 that is no date
// (ChatMessage::isMessageTime).
std::optional<ChatMessage> readMessage(const QJsonObject& object);

QJsonObject messageFrame(const ChatMessage& message);
QJsonObject noteFrame(const QJsonObject& note);
QJsonObject stageMessageFrame(const QJsonObject& message);
QJsonObject syncFrame(const QList<ChatMessage>& messages);
// The frames of a link's introduction, {"t":"hello","h":{...}}: the steps of
// the PIN exchange (see MeshLinks). Stations that do not know the type pass
// over it.
QJsonObject helloFrame(const QJsonObject& payload);
// A wrong PIN a station saw `peer` try on a link's exchange, told to the
// stations it links, {"t":"tried","w":{"peer":..}}: each counts it against
// its own guard, so that the show has one budget of tries.
QJsonObject triedFrame(const QString& peer);
// The stations' lending of PIN tries (NotesPinGuard::lendShare), between
// linked stations only, never relayed: a station short of tries asks those
// it links, {"t":"share?"}, and each answers the asker alone with the quanta
// it gives, {"t":"share","q":n} (0 <= n <= maxShareQuanta).
constexpr int maxShareQuanta = 1 << 16;
QJsonObject shareAskFrame();
QJsonObject shareLentFrame(int quanta);

// Compact UTF-8 JSON; none when over maxBytes.
std::optional<QByteArray> encode(const QJsonObject& frame);
// None for anything that is not one of the eight frames with its payload (a
// tried frame only with a mesh peer's name, at most maxPeerNameBytes; a
// share frame only with a whole number of quanta in its range).
std::optional<Decoded> decode(const QByteArray& bytes);

}  // namespace MeshFrame

}  // namespace CorvalletKit
