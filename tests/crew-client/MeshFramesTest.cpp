// The peer mesh's frames, their framing on a byte stream, peer names and the
// flooding rules, driven with byte fixtures and no network.
#include "shared-client/QtPrinters.h"

#include "shared-client/mesh/MeshFrame.h"
#include "shared-client/mesh/MeshPeerName.h"
#include "shared-client/mesh/MeshRouter.h"
#include "shared-client/mesh/MeshWireReader.h"

#include <QJsonDocument>
#include <QtEndian>

#include <gtest/gtest.h>

#include <map>

namespace MeshFramesTest_cpp {

using namespace CorvalletKit;

namespace {

// The bytes end at the first NUL, because the length is taken from a C string. That suits JSON
// text; fixtures with zero bytes in them, as in the wire reader tests, have to give their length
// instead.
QByteArray frameBytes(const char* json)
{
    return QByteArray(json);
}

// Fills in the three fields a message can't be read without (id, authorName, body) and a few
// optional ones. The time ends in .5, which a double holds exactly, so it can be compared with ==
// after a trip through JSON. Routers drop an id they have seen, so a test that wants several
// deliveries must pass different ids.
ChatMessage chat(const QString& id, const QString& body = QStringLiteral("hold please"))
{
    ChatMessage m;
    m.id = id;
    m.authorName = QStringLiteral("Sam");
    m.authorRole = QStringLiteral("DSM");
    m.department = QStringLiteral("stage_management");
    m.body = body;
    m.createdAtEpoch = 1700000000.5;
    return m;
}

}  // namespace

// Sets both fields that travel and fields that stay at the station, then checks the JSON keys and
// the decoded message separately. A field that is dropped on encoding and one that is lost on
// decoding therefore fail at different lines.
TEST(MeshFrame, MessageFrameCarriesTheTravellingFieldsOnly)
{
    ChatMessage m = chat(QStringLiteral("m1"));
    m.recordingId = QStringLiteral("rec-7");
    m.videoT = 12.25;
    m.pinned = true;
    m.acks = {QStringLiteral("Ana")};
    m.needsAck = true;
    // encode returns an optional that is empty for a frame over the size limit. This frame is
    // tiny, so it is dereferenced without a check.
    const QByteArray bytes = *MeshFrame::encode(MeshFrame::messageFrame(m));
    const QJsonObject frame = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(frame.value("t").toString(), "msg");
    const QJsonObject object = frame.value("m").toObject();
    // QJsonObject returns its keys sorted, so the expected list has to be alphabetical. The
    // comparison is exact: a field newly added to the frame fails here until it is listed.
    EXPECT_EQ(object.keys(), (QStringList{"authorName", "authorRole", "body", "createdAtEpoch", "department", "id",
                                          "needsAck", "recordingId", "videoT"}));
    EXPECT_FALSE(bytes.contains('\n'));  // compact

    const auto decoded = MeshFrame::decode(bytes);
    ASSERT_TRUE(decoded);
    // pinned and acks were set on the original but don't travel, so the receiver sees their
    // defaults. needsAck does travel and stays true.
    ChatMessage expected = m;
    expected.pinned = false;
    expected.acks.clear();
    EXPECT_EQ(*decoded->message, expected);
}

// An optional field of the wrong JSON type falls back to its default, while a required field that
// is absent or of the wrong type refuses the whole message.
TEST(MeshFrame, ReadsMessagesTolerantlyButNeedsIdAuthorAndBody)
{
    auto read = [](const char* json) { return MeshFrame::readMessage(QJsonDocument::fromJson(json).object()); };
    // No value is converted between types: the string "12" leaves videoT unset, "x" gives a time
    // of 0.0, and the number 1 does not count as true for needsAck.
    const auto plain = read(R"({"id":"a","authorName":"Ana","body":"go","videoT":"12","createdAtEpoch":"x","needsAck":1})");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->createdAtEpoch, 0.0);
    EXPECT_FALSE(plain->videoT);
    EXPECT_FALSE(plain->needsAck);
    EXPECT_EQ(plain->authorRole, "");
    EXPECT_FALSE(read(R"({"authorName":"Ana","body":"go"})"));
    // A numeric id is refused rather than turned into the string "7".
    EXPECT_FALSE(read(R"({"id":7,"authorName":"Ana","body":"go"})"));
    EXPECT_FALSE(read(R"({"id":"a","body":"go"})"));
    EXPECT_FALSE(read(R"({"id":"a","authorName":"Ana"})"));
}

TEST(MeshFrame, MalformedFramesAreRefusedWithoutHarm)
{
    // The entries fail at different depths: no JSON at all, JSON that is not an object, a missing
    // or non-string "t", a payload that is missing or not an object, a message without its
    // required fields, an unknown kind, and bytes that are cut short or not UTF-8.
    const char* broken[] = {
        "",
        "not json",
        "[1,2]",
        "{}",
        R"({"t":5,"m":{}})",
        R"({"t":"msg"})",
        R"({"t":"msg","m":[]})",
        R"({"t":"msg","m":{"id":"a"}})",
        R"({"t":"note","n":"text"})",
        R"({"t":"stagemsg"})",
        R"({"t":"hello","m":{}})",
        "{\"t\":\"msg\",\"m\":{\"id\":\"a\",",  // cut short
        "\xff\xfe{\"t\":\"msg\"}",
    };
    for (const char* bytes : broken)
        EXPECT_FALSE(MeshFrame::decode(QByteArray(bytes))) << bytes;
}

// There are two degrees of damage. An object that is no valid message is skipped and its
// neighbours are kept, but an element that is not an object empties the whole history. In both
// cases the frame itself still decodes, so callers must expect an empty history.
TEST(MeshFrame, SyncFramesKeepGoodElementsAndNothingFromAForeignArray)
{
    const auto good = MeshFrame::decode(
        frameBytes(R"({"t":"sync","ms":[{"id":"a","authorName":"A","body":"1"},{"id":"b"},{"id":"c","authorName":"C","body":"3"}]})"));
    ASSERT_TRUE(good);
    ASSERT_EQ(good->history.size(), 2);
    EXPECT_EQ(good->history[0].id, "a");
    EXPECT_EQ(good->history[1].id, "c");
    const auto mixed = MeshFrame::decode(frameBytes(R"({"t":"sync","ms":[{"id":"a","authorName":"A","body":"1"},3]})"));
    ASSERT_TRUE(mixed);
    EXPECT_TRUE(mixed->history.isEmpty());
    const auto missing = MeshFrame::decode(frameBytes(R"({"t":"sync"})"));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->history.isEmpty());
}

// A message whose time is a number that is no date is refused, alone or in
// a history; 0 reads as no time, as a missing one does, for the station
// keeping messages to refuse.
TEST(MeshFrame, AMessageWhoseTimeIsNoDateIsRefused)
{
    // The number is pasted in as unquoted text, so the JSON parser meets exactly the digits listed
    // below, with no formatting of a double in between.
    const auto message = [](const char* at) {
        return QByteArray(R"({"id":"a","authorName":"Ana","body":"go","createdAtEpoch":)") + at + '}';
    };
    const QByteArray good = R"({"id":"b","authorName":"Bo","body":"ok","createdAtEpoch":1700000000.5})";
    // 253402300800 is refused here and 253402300799 accepted below, which pins the upper bound to
    // the second. At the lower end -1 is refused and 0 accepted. The huge values would not fit a
    // signed 64-bit integer, or in the case of 1e308 come anywhere near it.
    for (const char* at : {"1e308", "-1e308", "1.8e19", "253402300800", "-1"}) {
        EXPECT_FALSE(MeshFrame::decode("{\"t\":\"msg\",\"m\":" + message(at) + '}')) << at;
        // The bad message comes first, so a reader that stopped at the first refusal would lose
        // the good one after it and fail the size check.
        const auto sync = MeshFrame::decode("{\"t\":\"sync\",\"ms\":[" + message(at) + ',' + good + "]}");
        ASSERT_TRUE(sync) << at;
        ASSERT_EQ(sync->history.size(), 1) << at;
        EXPECT_EQ(sync->history[0].id, "b");
    }
    for (const char* at : {"0", "253402300799", "1700000000.5"}) {
        const auto decoded = MeshFrame::decode("{\"t\":\"msg\",\"m\":" + message(at) + '}');
        ASSERT_TRUE(decoded && decoded->message) << at;
        EXPECT_EQ(decoded->message->createdAtEpoch, QByteArray(at).toDouble());
    }
}

TEST(MeshFrame, FramesOverOneMebibyteAreNeitherSentNorRead)
{
    // The body alone is 1,048,576 bytes, so the JSON around it is what takes the frame over the
    // limit.
    const QString big(1024 * 1024, QLatin1Char('x'));
    EXPECT_FALSE(MeshFrame::encode(MeshFrame::messageFrame(chat(QStringLiteral("big"), big))));
    // Built by hand because encode would not produce a frame this large. It shows that decode
    // applies the limit itself and does not rely on the sender.
    QByteArray bytes = R"({"t":"note","n":{"id":"n","text":")" + QByteArray(1024 * 1024, 'y') + R"("}})";
    EXPECT_FALSE(MeshFrame::decode(bytes));
    // A body of 1,000,000 bytes leaves 48,576 of the mebibyte for the other fields, so this frame
    // passes.
    EXPECT_TRUE(MeshFrame::encode(MeshFrame::messageFrame(chat(QStringLiteral("fits"), QString(1000 * 1000, QLatin1Char('x'))))));
}

// A frame on the stream is a four-byte big-endian length followed by that many bytes. Three frames
// make 23 bytes, and they are fed in pieces of every size from 1 to 23: a piece of 1 splits even
// the length prefix, and a piece of 23 delivers all three frames in one call.
TEST(MeshWireReader, CutsFramesAcrossAnySplitOfTheStream)
{
    QByteArray stream = MeshWireReader::wrap("abc", 16) + MeshWireReader::wrap("{\"t\":1}", 16) + MeshWireReader::wrap("z", 16);
    ASSERT_EQ(stream.size(), 4 + 3 + 4 + 7 + 4 + 1);
    EXPECT_EQ(stream.left(4), QByteArray("\0\0\0\3", 4));
    for (qsizetype chunk = 1; chunk <= stream.size(); ++chunk) {
        MeshWireReader reader(16);
        QList<QByteArray> frames;
        for (qsizetype at = 0; at < stream.size(); at += chunk)
            frames += reader.feed(stream.mid(at, chunk));
        EXPECT_EQ(frames, (QList<QByteArray>{"abc", "{\"t\":1}", "z"})) << chunk;
        // Nothing may be left over once the last frame is cut, otherwise the next length would be
        // read from the wrong place.
        EXPECT_EQ(reader.buffered(), 0);
        EXPECT_FALSE(reader.failed());
    }
}

// After a bad length there is no way to tell where the next frame begins, so the reader stays
// failed, drops what it has buffered and returns nothing for later input, even a well-formed
// frame. Frames completed before the bad length are still handed out by the same feed call.
TEST(MeshWireReader, AnOversizedOrEmptyLengthPoisonsTheStream)
{
    // The sizes are passed explicitly because the prefixes contain zero bytes, which would
    // otherwise end the array early. The int is the number of good frames expected before the
    // failure.
    const std::pair<QByteArray, int> cases[] = {
        {QByteArray("\0\0\0\x11", 4) + QByteArray(17, 'a'), 0},             // 17 > 16
        {MeshWireReader::wrap("ok", 16) + QByteArray("\0\0\0\0", 4), 1},   // zero length after a good frame
        {MeshWireReader::wrap("ok", 16) + QByteArray("\xff\xff\xff\xff", 4), 1},
    };
    for (const auto& [bytes, good] : cases) {
        MeshWireReader reader(16);
        EXPECT_EQ(reader.feed(bytes).size(), good);
        EXPECT_TRUE(reader.failed());
        EXPECT_EQ(reader.buffered(), 0);
        EXPECT_TRUE(reader.feed(MeshWireReader::wrap("later", 16)).isEmpty());
    }
    // The sending side keeps the same limit: wrap returns an empty array instead of a frame the
    // reader would refuse.
    EXPECT_TRUE(MeshWireReader::wrap(QByteArray(17, 'a'), 16).isEmpty());
}

// The whole name may take 63 bytes of UTF-8. The suffix "-3F9A" needs 5, which leaves 58 for the
// display name, and only the display name is shortened.
TEST(MeshPeerName, CountsBytesAndNeverSplitsACharacterOrLosesTheSuffix)
{
    EXPECT_EQ(MeshPeerName::make(QStringLiteral("Sound Desk"), QStringLiteral("3F9A")), "Sound Desk-3F9A");
    const QString ascii(80, QLatin1Char('a'));
    EXPECT_EQ(MeshPeerName::make(ascii, QStringLiteral("3F9A")), QString(58, QLatin1Char('a')) + "-3F9A");
    // "é" is two bytes: 29 of them fill 58 bytes exactly.
    const QString accents(40, QChar(0x00e9));
    const QString cut = MeshPeerName::make(accents, QStringLiteral("3F9A"));
    EXPECT_EQ(cut, QString(29, QChar(0x00e9)) + "-3F9A");
    EXPECT_EQ(cut.toUtf8().size(), 63);
    // "€" is three bytes: 19 fill 57, a twentieth would pass 58.
    EXPECT_EQ(MeshPeerName::make(QString(30, QChar(0x20ac)), QStringLiteral("3F9A")).toUtf8().size(), 57 + 5);
    // A four-byte character (two UTF-16 units) stays whole.
    QString emoji;
    for (int i = 0; i < 20; ++i)
        emoji += QString::fromUcs4(U"\U0001F3AD");
    // 58 bytes hold 14 characters of 4 bytes (56), and the 2 bytes left over stay unused. In
    // UTF-16 that is 28 units, so a cut that counted QString units would give a different result.
    const QString emojiCut = MeshPeerName::cutToBytes(emoji, 58);
    EXPECT_EQ(emojiCut.size(), 28);  // 14 characters of 4 bytes
    EXPECT_EQ(emojiCut.toUtf8().size(), 56);
    // With no suffix given, make adds one of four characters itself: 5 for "Desk-" and 4 more make
    // 9. Only the length is checked, not the characters.
    const QString fresh = MeshPeerName::make(QStringLiteral("Desk"));
    EXPECT_TRUE(fresh.startsWith("Desk-"));
    EXPECT_EQ(fresh.size(), 9);
}

namespace {

// One station's router with the frames it sent, by target.
struct RouterRig {
    // The router has no network of its own; what it sends goes through transmit and what it
    // delivers goes through the on... callbacks, so recording those shows all of its behaviour
    // that the tests look at.
    MeshRouter router;
    struct Sent {
        QByteArray frame;
        // With only set, the frame is for that one peer; with except set, for all peers but that
        // one; with neither, for every peer.
        std::optional<MeshRouter::PeerId> only;
        std::optional<MeshRouter::PeerId> except;
    };
    QList<Sent> sent;
    QList<ChatMessage> messages;
    QList<QVariantMap> notes;
    // Filled together with notes, so the same index in both lists belongs to the same note.
    QList<MeshRouter::PeerId> noteSenders;
    QList<QVariantMap> stageMessages;

    // The callbacks capture this, so a rig must stay where it was built: a copy would still record
    // into the original.
    RouterRig()
    {
        router.transmit = [this](const QByteArray& f, std::optional<MeshRouter::PeerId> only,
                                 std::optional<MeshRouter::PeerId> except) { sent.append({f, only, except}); };
        router.onMessage = [this](const ChatMessage& m) { messages.append(m); };
        router.onNote = [this](const QVariantMap& n, MeshRouter::PeerId from) {
            notes.append(n);
            noteSenders.append(from);
        };
        router.onStageMessage = [this](const QVariantMap& s) { stageMessages.append(s); };
    }
};

}  // namespace

TEST(MeshRouter, DeliversOnceRelaysOnwardAndIgnoresItsOwnMessageComingBack)
{
    RouterRig rig;
    rig.router.sendMessage(chat(QStringLiteral("own")));
    ASSERT_EQ(rig.sent.size(), 1);
    // Sending already marked the id as seen, so the echo from peer 2 is neither delivered nor sent
    // on again.
    rig.router.receive(rig.sent[0].frame, 2);
    EXPECT_TRUE(rig.messages.isEmpty());
    EXPECT_EQ(rig.sent.size(), 1);

    const QByteArray incoming = R"({"t":"msg","m":{"id":"x1","authorName":"Ana","body":"standby","extra":1}})";
    rig.router.receive(incoming, 3);
    // The same message arriving by a second path, from peer 4, is dropped. That is what ends the
    // flooding when stations are linked in a ring.
    rig.router.receive(incoming, 4);
    ASSERT_EQ(rig.messages.size(), 1);
    EXPECT_EQ(rig.messages[0].body, "standby");
    ASSERT_EQ(rig.sent.size(), 2);
    EXPECT_EQ(rig.sent[1].frame, incoming);  // relayed as received, unknown keys kept
    EXPECT_EQ(rig.sent[1].except, 3u);
    EXPECT_FALSE(rig.sent[1].only);
}

// The PIN a station puts on its own note or stage message is for the station
// next to it: the object is delivered with it (a note with the peer it came
// from) and passed on without it.
TEST(MeshRouter, APinGoesOneHopOnNotesAndStageMessages)
{
    const struct {
        const char* kind;
        bool note;
        QByteArray frame;
        const char* payloadKey;
    } cases[] = {
        {"note", true, R"({"t":"note","n":{"id":"N7","text":"fly 7 early","pin":"4821"}})", "n"},
        {"stage message", false, R"({"t":"stagemsg","s":{"id":"S7","action":"custom","text":"fly 7 early","pin":"4821"}})",
         "s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        RouterRig rig;
        rig.router.receive(c.frame, 5);
        const QList<QVariantMap>& delivered = c.note ? rig.notes : rig.stageMessages;
        ASSERT_EQ(delivered.size(), 1);
        EXPECT_EQ(delivered[0].value("pin").toString(), "4821");
        if (c.note) {
            EXPECT_EQ(rig.noteSenders, QList<MeshRouter::PeerId>{5});
        }
        ASSERT_EQ(rig.sent.size(), 1);
        EXPECT_EQ(rig.sent[0].except, 5u);
        // Searches the raw bytes, so the PIN would be found anywhere in the frame, not just under
        // its own key.
        EXPECT_FALSE(rig.sent[0].frame.contains("4821"));
        const QJsonObject passed = QJsonDocument::fromJson(rig.sent[0].frame).object();
        EXPECT_EQ(passed.value("t"), QJsonDocument::fromJson(c.frame).object().value("t"));
        const QJsonObject payload = passed.value(QLatin1String(c.payloadKey)).toObject();
        EXPECT_EQ(payload.value("text").toString(), "fly 7 early");
        EXPECT_FALSE(payload.contains("pin"));

        // The next station delivers it without a PIN and passes it on the same.
        RouterRig next;
        next.router.receive(rig.sent[0].frame, 9);
        const QList<QVariantMap>& there = c.note ? next.notes : next.stageMessages;
        ASSERT_EQ(there.size(), 1);
        EXPECT_FALSE(there[0].contains("pin"));
        ASSERT_EQ(next.sent.size(), 1);
        EXPECT_EQ(next.sent[0].frame, rig.sent[0].frame);
    }
}

// Without an id a station could not recognise the object when it came round again, and relaying it
// could circle without end. It is therefore delivered to this station and stops there. The numeric
// id 12 in the stage message counts as no id.
TEST(MeshRouter, NotesAndStageMessagesWithoutAnIdAreDeliveredOnceAndNeverRelayed)
{
    RouterRig rig;
    const QByteArray noId = R"({"t":"note","n":{"text":"light cue late"}})";
    rig.router.receive(noId, 1);
    ASSERT_EQ(rig.notes.size(), 1);
    EXPECT_EQ(rig.notes[0].value("text").toString(), "light cue late");
    EXPECT_TRUE(rig.sent.isEmpty());
    const QByteArray stageNoId = R"({"t":"stagemsg","s":{"id":12,"text":"HOLD"}})";
    rig.router.receive(stageNoId, 1);
    EXPECT_EQ(rig.stageMessages.size(), 1);
    EXPECT_TRUE(rig.sent.isEmpty());

    const QByteArray withId = R"({"t":"note","n":{"id":"N1","text":"x"}})";
    rig.router.receive(withId, 1);
    rig.router.receive(withId, 2);
    // One is the note without an id, the other the first copy of N1; the copy from peer 2 adds
    // nothing, and N1 is relayed once.
    EXPECT_EQ(rig.notes.size(), 2);
    ASSERT_EQ(rig.sent.size(), 1);
    EXPECT_TRUE(rig.router.hasSeen("note-N1"));
    // One id space per kind: a stage message may share a note's id.
    rig.router.receive(R"({"t":"stagemsg","s":{"id":"N1","current":true}})", 1);
    EXPECT_EQ(rig.stageMessages.size(), 2);
}

TEST(MeshRouter, SendingMarksSeenAndANoteWithoutIdStillGoes)
{
    RouterRig rig;
    rig.router.sendNote({{"text", "no id"}});
    rig.router.sendNote({{"id", "N2"}, {"text", "with id"}});
    rig.router.sendStageMessage({{"id", "S1"}, {"current", true}});
    EXPECT_EQ(rig.sent.size(), 3);
    EXPECT_TRUE(rig.router.hasSeen("note-N2"));
    EXPECT_TRUE(rig.router.hasSeen("stage-S1"));
    // Seen ids are stored with their kind in front ("note-", "stage-"), so the bare id is not
    // found.
    EXPECT_FALSE(rig.router.hasSeen("N2"));
    const QJsonObject frame = QJsonDocument::fromJson(rig.sent[1].frame).object();
    EXPECT_EQ(frame.value("t").toString(), "note");
    EXPECT_EQ(frame.value("n").toObject().value("text").toString(), "with id");
    rig.router.forget();
    EXPECT_FALSE(rig.router.hasSeen("note-N2"));
}

TEST(MeshRouter, ANewPeerGetsTheNewestHundredAndASyncIsNeverRelayed)
{
    RouterRig rig;
    QList<ChatMessage> history;
    for (int i = 0; i < 150; ++i)
        history.append(chat(QStringLiteral("h%1").arg(i)));
    // The provider captures the list by reference and is asked at each new connection, so clearing
    // the list further down changes what peer 10 is offered.
    rig.router.historyProvider = [&] { return history; };
    rig.router.peerConnected(9);
    ASSERT_EQ(rig.sent.size(), 1);
    EXPECT_EQ(rig.sent[0].only, 9u);
    const auto decoded = MeshFrame::decode(rig.sent[0].frame);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->history.size(), 100);
    // Of h0 to h149 the last hundred are sent, which starts at 150 - 100 = h50, and the order
    // stays oldest first.
    EXPECT_EQ(decoded->history.front().id, "h50");
    EXPECT_EQ(decoded->history.back().id, "h149");

    RouterRig other;
    other.router.receive(rig.sent[0].frame, 1);
    EXPECT_EQ(other.messages.size(), 100);
    EXPECT_TRUE(other.sent.isEmpty());
    // Each message in a sync is checked against the seen ids like a single one, so a repeated sync
    // delivers nothing new.
    other.router.receive(rig.sent[0].frame, 1);
    EXPECT_EQ(other.messages.size(), 100);

    history.clear();
    rig.router.peerConnected(10);
    EXPECT_EQ(rig.sent.size(), 1);  // an empty history sends nothing
}

// A wrong try is told to the station's own peers and goes no further: each
// station tells what it saw itself, so none is counted twice.
TEST(MeshRouter, AToldTryGoesToEveryPeerAndIsNeverRelayed)
{
    RouterRig rig;
    rig.router.sendTried(QStringLiteral("mesh peer 1de3c6093459cf03"));
    ASSERT_EQ(rig.sent.size(), 1);
    EXPECT_FALSE(rig.sent[0].only);
    EXPECT_FALSE(rig.sent[0].except);

    RouterRig other;
    QList<std::pair<QString, MeshRouter::PeerId>> told;
    // The rig leaves onTried unset, so this test installs its own and records the peer named in
    // the frame next to the link it arrived on.
    other.router.onTried = [&told](const QString& peer, MeshRouter::PeerId from) { told.append({peer, from}); };
    other.router.receive(rig.sent[0].frame, 4);
    other.router.receive(rig.sent[0].frame, 4);  // another try by the same peer
    // Unlike messages and notes, identical frames are not merged here: each one stands for a
    // separate try and has to be counted.
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[0].first, "mesh peer 1de3c6093459cf03");
    EXPECT_EQ(told[0].second, 4u);
    EXPECT_TRUE(other.sent.isEmpty());
}

TEST(MeshRouter, TheSeenSetIsBounded)
{
    RouterRig rig;
    // 50,001 ids go into a set that keeps 50,000, so exactly one is pushed out, and it is the
    // oldest: note-0 is gone while note-1 is still known. A forgotten id would be taken as new if
    // it came back.
    for (int i = 0; i < 50001; ++i)
        rig.router.sendNote({{"id", QString::number(i)}});
    EXPECT_FALSE(rig.router.hasSeen("note-0"));
    EXPECT_TRUE(rig.router.hasSeen("note-1"));
    EXPECT_TRUE(rig.router.hasSeen("note-50000"));
}

}  // namespace MeshFramesTest_cpp
