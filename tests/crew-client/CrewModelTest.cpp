// Join endpoints and links, and the host's state documents read leniently.
#include "shared-client/QtPrinters.h"

#include "shared-client/QRLink.h"
#include "shared-client/ServerEndpoint.h"
#include "shared-client/ServerState.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace CrewModelTest_cpp {

using namespace CorvalletKit;

namespace {

const QUrl kCloud(QStringLiteral("https://corvallet.app"));

// Checks with EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value. A refused document therefore marks the test as failed but still yields a default state,
// so callers must assert a list's size before indexing it.
ServerState readState(const char* json)
{
    auto state = ServerState::fromJsonBytes(QByteArray(json));
    EXPECT_TRUE(state.has_value()) << json;
    return state.value_or(ServerState());
}

}  // namespace

TEST(QRLink, ReadsEveryJoinLinkForm)
{
    struct Case {
        const char* link;
        // nullopt means the link must be refused outright, not read as some default endpoint.
        std::optional<ServerEndpoint> expected;
    };
    const Case cases[] = {
        {"corvallet://join?code=ab12&password=pw", ServerEndpoint::cloud(QStringLiteral("AB12"), QStringLiteral("pw"))},
        {"corvallet://?code=ab12&password=", ServerEndpoint::cloud(QStringLiteral("AB12"), QString())},
        {"corvallet://?code=&host=", std::nullopt},
        {"corvallet://?code=", std::nullopt},
        {"corvallet://x?host=10.0.0.5&port=9000&pin=4321",
         ServerEndpoint::lan(QStringLiteral("10.0.0.5"), 9000, QStringLiteral("4321"))},
        {"corvallet://x?host=10.0.0.5&port=abc", ServerEndpoint::lan(QStringLiteral("10.0.0.5"), 8888)},
        {"corvallet://x?host=10.0.0.5&port=", ServerEndpoint::lan(QStringLiteral("10.0.0.5"), 8888)},
        {"corvallet://x?host=10.0.0.5", ServerEndpoint::lan(QStringLiteral("10.0.0.5"), 8888)},
        {"corvallet://x?host=10.0.0.5&port=%2B80", ServerEndpoint::lan(QStringLiteral("10.0.0.5"), 80)},
        // Both: the cloud wins.
        {"corvallet://x?host=10.0.0.5&code=zz9", ServerEndpoint::cloud(QStringLiteral("ZZ9"))},
        {"http://192.168.1.20/notes", ServerEndpoint::lan(QStringLiteral("192.168.1.20"), 8888)},
        {"http://192.168.1.20:8080/?pin=1111", ServerEndpoint::lan(QStringLiteral("192.168.1.20"), 8080, QStringLiteral("1111"))},
        {"https://corvallet.app/livenotes/abc12", ServerEndpoint::cloud(QStringLiteral("ABC12"))},
        {"https://WWW.Corvallet.APP/x/livenotes/abc12/more", ServerEndpoint::cloud(QStringLiteral("ABC12"))},
        {"https://corvallet.app/livenotes", std::nullopt},
        {"https://corvallet.app/shows/abc12", std::nullopt},
        {"ftp://192.168.1.20/", std::nullopt},
        {"http:///nohost", std::nullopt},
        {"CORVALLET://x?code=ab12", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = QRLink::parse(QString::fromUtf8(c.link), kCloud);
        EXPECT_EQ(parsed.has_value(), c.expected.has_value()) << c.link;
        // Both must hold a value before either is dereferenced; a mismatch has already been
        // reported by the check above.
        if (parsed && c.expected) {
            EXPECT_TRUE(*parsed == *c.expected) << c.link << " gave " << parsed->displayName().toStdString();
        }
    }
}

TEST(ServerEndpoint, JsonFormRoundTripsAndRefusesAmbiguity)
{
    // Covers LAN with and without a PIN, an IPv6 address with a zone, and cloud with and without a
    // password, so the optional members must survive both being set and being left out.
    const ServerEndpoint endpoints[] = {
        ServerEndpoint::lan(QStringLiteral("10.0.0.5"), 8888, QStringLiteral("1234")),
        ServerEndpoint::lan(QStringLiteral("fe80::1%eth0"), 9000),
        ServerEndpoint::cloud(QStringLiteral("AB12"), QStringLiteral("pw")),
        ServerEndpoint::cloud(QStringLiteral("AB12")),
    };
    for (const ServerEndpoint& endpoint : endpoints) {
        auto back = ServerEndpoint::fromJson(endpoint.toJson());
        ASSERT_TRUE(back);
        EXPECT_TRUE(*back == endpoint);
    }
    // The bytes are compared exactly. QJsonObject keeps its keys sorted, which is why "pin" comes
    // before "port" whatever order they were inserted in.
    EXPECT_EQ(QJsonDocument(endpoints[0].toJson()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"lan":{"host":"10.0.0.5","pin":"1234","port":8888}})"));

    struct Bad {
        const char* json;
        // nullptr means that only the refusal is checked, not its wording.
        const char* message;
    };
    // Having both "lan" and "cloud", or neither, is refused with the same message. Inside either
    // form nothing is converted or filled in: a fractional or missing port, a numeric PIN, a null
    // code and a boolean password each refuse the whole endpoint. A join link differs here, since
    // it defaults a missing port.
    const Bad bad[] = {
        {R"({"lan":{"host":"a","port":1},"cloud":{"code":"X"}})", "Invalid number of keys found, expected one."},
        {R"({"other":1})", "Invalid number of keys found, expected one."},
        {R"({"lan":{"host":"a","port":1.5}})", nullptr},
        {R"({"lan":{"host":"a"}})", nullptr},
        {R"({"lan":{"host":"a","port":1,"pin":12}})", nullptr},
        {R"({"cloud":{"code":null}})", nullptr},
        {R"({"cloud":{"code":"X","password":true}})", nullptr},
    };
    for (const Bad& b : bad) {
        // Malformed text would give a null document whose object() is empty, so a new row must be
        // valid JSON to exercise the member it is about.
        auto read = ServerEndpoint::fromJson(QJsonDocument::fromJson(b.json).object());
        ASSERT_FALSE(read) << b.json;
        if (b.message) {
            EXPECT_EQ(read.error().message, QString::fromUtf8(b.message));
        }
    }
    // Only the known keys are counted, so the stray "x" does no harm here, and a null PIN reads
    // the same as none.
    auto extra = ServerEndpoint::fromJson(QJsonDocument::fromJson(R"({"lan":{"host":"a","port":2,"pin":null},"x":3})").object());
    ASSERT_TRUE(extra);
    EXPECT_TRUE(*extra == ServerEndpoint::lan(QStringLiteral("a"), 2));
}

TEST(ServerEndpoint, LinkLocalAddressKeepsItsZone)
{
    // A "%" normally starts an escape in a URL, so the zone has to be carried in such a way that
    // host() gives it back unchanged.
    const auto url = ServerEndpoint::lan(QStringLiteral("fe80::1%eth0"), 8888).baseURL();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), QStringLiteral("fe80::1%eth0"));
    EXPECT_EQ(url->port(), 8888);
}

TEST(ServerState, EmptyObjectIsTheDefaultAndWrongTypesTakeDefaults)
{
    const ServerState empty = readState("{}");
    EXPECT_EQ(empty.ltc, QStringLiteral("--:--:--:--"));
    EXPECT_EQ(empty.fps, 25);
    EXPECT_EQ(empty.stagePort, 8080);
    EXPECT_FALSE(empty.isRecording);
    EXPECT_FALSE(empty.ltcSampledAtEpoch);
    EXPECT_TRUE(empty.notes.isEmpty());
    EXPECT_TRUE(empty == ServerState());

    // Each member is read on its own, so a bad one does not spoil its neighbours. The string "30"
    // is not converted and fps keeps 25. Within a list or map one bad element drops the whole: the
    // 7 empties the notes and the 3 empties the colours. Presence accepts both bare names and
    // objects.
    const ServerState wrong = readState(R"({"fps":"30","stagePort":8080.5,"showName":"Hamlet",
        "notes":[{"text":"a"},7],"presence":["Ann",{"name":"Bo"}],"deptColors":{"sound":"#fff","video":3},
        "quickNotes":{"sound":["Too loud"]},"cueFires":[{"cue":"Q1","t":12,"epoch":1700000000.5}],
        "isRecording":true,"ltcSampledAtEpoch":1700000000})");
    EXPECT_EQ(wrong.fps, 25);
    EXPECT_EQ(wrong.stagePort, 8080);
    EXPECT_EQ(wrong.showName, QStringLiteral("Hamlet"));
    EXPECT_TRUE(wrong.notes.isEmpty());
    ASSERT_EQ(wrong.presence.size(), 2);
    EXPECT_EQ(wrong.presence[0].name, QStringLiteral("Ann"));
    EXPECT_EQ(wrong.presence[1].name, QStringLiteral("Bo"));
    EXPECT_TRUE(wrong.deptColors.isEmpty());
    EXPECT_EQ(wrong.quickNotes.value(QStringLiteral("sound")), QStringList{QStringLiteral("Too loud")});
    ASSERT_EQ(wrong.cueFires.size(), 1);
    // The id joins cue, time and epoch with "@". Whole numbers are written with one decimal, so 12
    // becomes "12.0".
    EXPECT_EQ(wrong.cueFires[0].id(), QStringLiteral("Q1@12.0@1700000000.5"));
    EXPECT_TRUE(wrong.isRecording);
    EXPECT_EQ(wrong.ltcSampledAtEpoch, 1700000000.0);

    // Leniency stops at the top level: an array or non-JSON text gives no state at all. The last
    // document is 16 bytes long and is refused for exceeding the limit of 8 passed with it.
    EXPECT_FALSE(ServerState::fromJsonBytes("[1]"));
    EXPECT_FALSE(ServerState::fromJsonBytes("nope"));
    EXPECT_FALSE(ServerState::fromJsonBytes(QByteArray(R"({"showName":"x"})"), 8));
}

TEST(ServerState, NotesCommentsAndStillNames)
{
    const ServerState state = readState(R"({"notes":[
        {"id":7,"isDone":true,"text":"Late GO","snapshot":"","snapshot_path":"a/b/c.jpg"},
        {"completedAt":"2026-01-01","isDone":false,"hasSnapshot":true,"snapshot_path":"///"},
        {"id":"N1","departments":["sound",2],"comments":[{"id":"c","body":"b","author_name":"Z"},
                                                          {"id":"d","text":"","body":"x","author":"Y"}]}]})");
    ASSERT_EQ(state.notes.size(), 3);
    const RemoteNote& first = state.notes[0];
    // A numeric id is written as a double, so 7 becomes "7.0".
    EXPECT_EQ(first.id, QStringLiteral("7.0"));
    // isDone without a completion time is recorded as the placeholder text "done".
    EXPECT_EQ(first.completedAt, QStringLiteral("done"));
    EXPECT_TRUE(first.isDone());
    EXPECT_EQ(first.snapshotFileName(), QStringLiteral("c.jpg"));
    EXPECT_EQ(first.department, QStringLiteral("general"));
    const RemoteNote& second = state.notes[1];
    // A note that arrives without an id is given an upper-case UUID.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(second.id)
                    .hasMatch());
    EXPECT_EQ(second.completedAt, QStringLiteral("2026-01-01"));
    // "///" has no last path component to use, so the name is built from the note's id in lower
    // case.
    EXPECT_EQ(second.snapshotFileName(), QStringLiteral("note_") + second.id.toLower() + QStringLiteral(".jpg"));
    const RemoteNote& third = state.notes[2];
    EXPECT_TRUE(third.departments.isEmpty());
    ASSERT_EQ(third.comments.size(), 2);
    // "body" stands in only when "text" is absent; the second comment's empty "text" is kept over
    // its "body".
    EXPECT_EQ(third.comments[0].text, QStringLiteral("b"));
    EXPECT_EQ(third.comments[0].author, QStringLiteral("Z"));
    EXPECT_EQ(third.comments[1].text, QString());
    EXPECT_EQ(third.comments[1].author, QStringLiteral("Y"));
    EXPECT_FALSE(third.snapshotFileName());
}

TEST(ServerState, CommentThreadingAndCueLabels)
{
    auto comment = [](const char* id, std::optional<QString> parent) {
        NoteComment c;
        c.id = QString::fromLatin1(id);
        c.parentId = parent;
        return c;
    };
    // A and D lead the order, D because its parent is not in the list, and B follows its parent A.
    // C answers B, which is itself a reply, so it goes after all of those but is still marked as a
    // reply.
    const QList<NoteComment> threaded = threadedComments(
        {comment("A", std::nullopt), comment("B", QStringLiteral("A")), comment("C", QStringLiteral("B")),
         comment("D", QStringLiteral("missing"))});
    QStringList order;
    QList<bool> replies;
    for (const NoteComment& c : threaded) {
        order << c.id;
        replies << c.isReply;
    }
    EXPECT_EQ(order, (QStringList{"A", "B", "D", "C"}));
    EXPECT_EQ(replies, (QList<bool>{false, true, false, true}));

    struct Case {
        QString label, number, name;
    };
    // An em dash is preferred as the separator, so an en dash before it stays in the number. With
    // hyphens the first one splits and later ones stay in the name. With no separator the trimmed
    // label is all number and the name is empty.
    const Case cases[] = {
        {QStringLiteral("12 \u2014 Blackout"), QStringLiteral("12"), QStringLiteral("Blackout")},
        {QStringLiteral("5 - Preset - Warm"), QStringLiteral("5"), QStringLiteral("Preset - Warm")},
        {QStringLiteral("12 \u2013 Fade \u2014 Out"), QStringLiteral("12 \u2013 Fade"), QStringLiteral("Out")},
        {QStringLiteral("\t 42.5 "), QStringLiteral("42.5"), QString()},
    };
    for (const Case& c : cases) {
        const LightingCueParts parts = lightingCueParts(c.label);
        EXPECT_EQ(parts.number, c.number) << c.label.toStdString();
        EXPECT_EQ(parts.name, c.name) << c.label.toStdString();
    }
}

}  // namespace CrewModelTest_cpp
