/*
 * Pins the JSON layer from its text conversions up to the reader that walks a document. The first
 * tests run tables through the date, UUID, writer and integer helpers, where bad input gives an
 * empty result instead of a guess. The JsonReader tests then read keys through getters that return
 * a fallback on a fault and record a message with the path to it. Child and element readers report
 * into the reader they came from, so a caller can read everything first and ask once, through
 * ok(), error() or result(), whether it went well.
 */
#include "foundation/Json.h"
#include "foundation/JsonInteger.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace JsonTest_cpp {

using namespace corvallet;

namespace {

// Goes through Qt's own parser, not parseIsoDate, so expected dates don't depend on the code under
// test.
QDateTime utc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

// Text that doesn't parse, or whose root isn't an object, gives an empty object here. A typo in a
// test's JSON therefore shows up as missing keys, not as a parse error.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

}  // namespace

TEST(Json, IsoDateTextIsUtcWholeSeconds)
{
    struct Case {
        QDateTime date;
        const char* text;
    };
    // The 999 ms are dropped, not rounded up, and 21:30 at an offset of 7200 s is written as 19:30
    // UTC. Half a second before 1970 must give second -1, where plain integer division would give
    // 0.
    const Case cases[] = {
        {QDateTime(QDate(2024, 5, 1), QTime(19, 30, 0, 999), Qt::UTC), "2024-05-01T19:30:00Z"},
        {QDateTime(QDate(2024, 5, 1), QTime(21, 30, 0), Qt::OffsetFromUTC, 7200), "2024-05-01T19:30:00Z"},
        {QDateTime::fromMSecsSinceEpoch(-500, Qt::UTC), "1969-12-31T23:59:59Z"},  // truncation goes to the past
        {QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC), "2001-01-01T00:00:00Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isoDateText(c.date), QString::fromLatin1(c.text));
    EXPECT_TRUE(isoDateText(QDateTime()).isEmpty());
}

TEST(Json, IsoDateParsing)
{
    struct Case {
        const char* text;
        std::optional<qint64> msecs;  // since 1970, UTC
    };
    const qint64 base = QDateTime(QDate(2024, 5, 1), QTime(19, 30), Qt::UTC).toMSecsSinceEpoch();
    // Offsets are subtracted: 14:00 at -05:30 is 19:30 UTC, and 01:00 on 2 May at +05:30 falls on
    // 1 May, 19:30. Fractions are read as decimals and cut to milliseconds, so .5 is 500 and
    // .123999 is 123. The rejected rows include impossible dates such as 30 February, which must
    // not roll over into the next month.
    const Case cases[] = {
        {"2024-05-01T19:30:00Z", base},
        {"2024-05-01T21:30:00+02:00", base},
        {"2024-05-01T21:30:00+0200", base},
        {"2024-05-01T14:00:00-05:30", base},
        {"2024-05-01T19:30:00.123Z", base + 123},
        {"2024-05-01T19:30:00.5Z", base + 500},
        {"2024-05-01T19:30:00.123999Z", base + 123},
        {"2024-05-02T01:00:00.250+05:30", base + 250},
        {"1999-12-31T23:59:59Z", QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC).toMSecsSinceEpoch()},
        {"", std::nullopt},
        {"garbage", std::nullopt},
        {"2024-05-01", std::nullopt},
        {"2024-05-01T19:30:00", std::nullopt},  // no zone
        {"2024-05-01 19:30:00Z", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-02-30T00:00:00Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-05-01T19:30:60Z", std::nullopt},
        {"2024-05-01T19:30:00.Z", std::nullopt},
        {"2024-05-01T19:30:00Zjunk", std::nullopt},
        {"2024-05-01T19:30:00+25:00", std::nullopt},
        {"+2024-05-01T19:30:00Z", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseIsoDate(QString::fromLatin1(c.text));
        // Must stay an ASSERT: past this line parsed and c.msecs are either both set or both
        // empty, so the dereference of c.msecs below is valid.
        ASSERT_EQ(parsed.has_value(), c.msecs.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->toMSecsSinceEpoch(), *c.msecs);
            // The milliseconds would match for the same instant in another zone, so the zone needs
            // its own check.
            EXPECT_EQ(parsed->timeSpec(), Qt::UTC);
        }
    }
}

TEST(Json, SecondsSince2001BothWays)
{
    struct Case {
        double seconds;
        const char* iso;
    };
    // 1970 lies 11323 days before 2001, and 11323 * 86400 = 978307200 seconds. The negative rows
    // with fractions check that time still counts forward within the second: -0.001 is
    // 23:59:59.999 of the day before.
    const Case cases[] = {
        {0.0, "2001-01-01T00:00:00.000Z"},
        {-1.0, "2000-12-31T23:59:59.000Z"},
        {-0.001, "2000-12-31T23:59:59.999Z"},
        {0.5, "2001-01-01T00:00:00.500Z"},
        {-978307200.0, "1970-01-01T00:00:00.000Z"},
        {-978307200.25, "1969-12-31T23:59:59.750Z"},
        {736284600.123, "2024-05-01T19:30:00.123Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iso);
        const auto date = dateFromSecondsSince2001(c.seconds);
        ASSERT_TRUE(date);
        EXPECT_EQ(*date, utc(c.iso));
        // Exact equality on doubles is intended: a value with whole milliseconds has to survive
        // the round trip unchanged, or rewriting a document would alter its dates.
        EXPECT_EQ(secondsSince2001(*date), c.seconds);
    }
    EXPECT_FALSE(dateFromSecondsSince2001(std::nan("")));
    EXPECT_FALSE(dateFromSecondsSince2001(INFINITY));
    // Finite, but far more milliseconds than 64 bits can hold, so a check for NaN and infinity
    // alone would let it through to an overflowing conversion.
    EXPECT_FALSE(dateFromSecondsSince2001(1e300));
}

TEST(Json, UuidText)
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_EQ(uuidText(uuid), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(parseUuid(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")), uuid);
    EXPECT_EQ(parseUuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")), uuid);
    EXPECT_EQ(parseUuid(QStringLiteral("00000000-0000-0000-0000-000000000000")), QUuid());
    // QUuid::fromString takes the braced form, so parseUuid has to be stricter than Qt. The other
    // rows have a digit too few, no text, a letter in place of a dash, and a G among the hex
    // digits.
    for (const char* bad : {"{0F8FAD5B-D9CB-469F-A165-70867728950E}", "0F8FAD5B-D9CB-469F-A165-70867728950", "",
                            "0F8FAD5BXD9CB-469F-A165-70867728950E", "0G8FAD5B-D9CB-469F-A165-70867728950E"})
        EXPECT_FALSE(parseUuid(QString::fromLatin1(bad))) << bad;
}

TEST(Json, Writers)
{
    QJsonObject o;
    o.insert(QStringLiteral("zeta"), 1);
    o.insert(QStringLiteral("alpha"), QJsonObject{{QStringLiteral("b"), 2}, {QStringLiteral("a"), 1}});
    const QByteArray pretty = jsonPrettySorted(o);
    // The keys went in as zeta before alpha and b before a, so these positions show sorting at
    // both levels, not insertion order.
    EXPECT_LT(pretty.indexOf("\"alpha\""), pretty.indexOf("\"zeta\""));
    EXPECT_LT(pretty.indexOf("\"a\""), pretty.indexOf("\"b\""));
    EXPECT_TRUE(pretty.contains('\n'));
    EXPECT_EQ(jsonCompact(o), QByteArray(R"({"alpha":{"a":1,"b":2},"zeta":1})"));
    EXPECT_EQ(parseJsonObject(pretty).value(), o);
    // Valid JSON of the wrong root kind is refused just like the torn text below; an array needs
    // parseJsonArray.
    EXPECT_FALSE(parseJsonObject("[1]"));
    EXPECT_FALSE(parseJsonObject("{\"a\":"));
    EXPECT_TRUE(parseJsonArray("[1]"));
}

TEST(JsonReader, MissingOrNullTakesTheDefault)
{
    JsonReader r(object(R"({"name": null, "tags": null, "child": null})"));
    EXPECT_EQ(r.string(QStringLiteral("name"), QStringLiteral("Untitled")), QStringLiteral("Untitled"));
    EXPECT_EQ(r.integer(QStringLiteral("absent"), 7), 7);
    EXPECT_TRUE(r.boolean(QStringLiteral("absent"), true));
    EXPECT_FALSE(r.optionalString(QStringLiteral("name")));
    EXPECT_FALSE(r.optionalDate2001(QStringLiteral("absent")));
    EXPECT_TRUE(r.array(QStringLiteral("tags"), [](const JsonValueReader& v) { return v.toString(); }).isEmpty());
    // The same null key gives an empty list from array() but no list at all from optionalArray(),
    // which lets a caller tell "none given" from "empty".
    EXPECT_FALSE(r.optionalArray(QStringLiteral("tags"), [](const JsonValueReader& v) { return v.toInt(); }));
    // A null child still yields a usable reader that answers with defaults, so nested reads need
    // no check at each level.
    EXPECT_EQ(r.child(QStringLiteral("child")).real(QStringLiteral("x"), 1.5), 1.5);
    EXPECT_FALSE(r.optionalChild(QStringLiteral("child")));
    EXPECT_FALSE(r.contains(QStringLiteral("name")));
    // None of the reads above counts as a fault, so result() hands its argument through.
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.result(1));
}

TEST(JsonReader, RequiredKeysMustBePresentAndNotNull)
{
    JsonReader r(object(R"({"cue": {"id": "A", "label": null}})"));
    // The child reports into r: the failed require() calls on cue below are what turn r.ok()
    // false.
    const JsonReader cue = r.child(QStringLiteral("cue"));
    EXPECT_TRUE(cue.require(QStringLiteral("id")));
    EXPECT_TRUE(r.ok());
    EXPECT_FALSE(cue.require(QStringLiteral("label")));
    EXPECT_FALSE(cue.require(QStringLiteral("time")));
    ASSERT_FALSE(r.ok());
    // Both label and time failed; error() keeps the first, and a null label counts as missing.
    EXPECT_EQ(r.error()->message, QStringLiteral("cue.label: missing required key"));
}

TEST(JsonReader, ReadsEveryKind)
{
    const QUuid id = QUuid::createUuid();
    // 9007199254740993 is 2^53 + 1, which a double can't represent, so integer64 must not go
    // through one. 4.0 is accepted as an integer because its value is whole.
    const QByteArray json = QStringLiteral(R"({"b": true, "i": 4.0, "big": 9007199254740993, "d": 2,
        "s": "x", "u": "%1", "iso": "2024-05-01T21:30:00+02:00", "t": -0.5, "data": "AP8=",
        "names": ["a", "b"], "o": {"p": {"q": 3}}})")
                                .arg(uuidText(id).toLower())
                                .toUtf8();
    JsonReader r(object(json.constData()));
    EXPECT_TRUE(r.boolean(QStringLiteral("b")));
    EXPECT_EQ(r.integer(QStringLiteral("i")), 4);
    EXPECT_EQ(r.integer64(QStringLiteral("big")), 9007199254740993LL);
    EXPECT_EQ(r.real(QStringLiteral("d")), 2.0);
    EXPECT_EQ(r.string(QStringLiteral("s")), QStringLiteral("x"));
    EXPECT_EQ(r.uuid(QStringLiteral("u")), id);
    EXPECT_EQ(r.isoDate(QStringLiteral("iso")), utc("2024-05-01T19:30:00Z"));
    EXPECT_EQ(r.date2001(QStringLiteral("t")), utc("2000-12-31T23:59:59.500Z"));
    // The length is given because the literal starts with a zero byte and would otherwise end up
    // empty.
    EXPECT_EQ(r.data(QStringLiteral("data")), QByteArray("\x00\xff", 2));
    EXPECT_EQ(r.stringList(QStringLiteral("names")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(r.child(QStringLiteral("o")).child(QStringLiteral("p")).integer(QStringLiteral("q")), 3);
    EXPECT_TRUE(r.ok()) << r.errorMessages().join(QLatin1Char('\n')).toStdString();
}

// A number from a file or an answer becomes an integer only once it is known
// to be a whole one in the target's range.
TEST(Json, IntegersAreRangeCheckedBeforeTheyAreConverted)
{
    // 3e9 is past int but fits qint64; 1e19 is past both, as qint64 ends near 9.22e18. Converting
    // such a double to an integer type without checking first is undefined behaviour in C++.
    const QJsonObject numbers = object(R"({"small": 15, "intMax": 2147483647, "intMin": -2147483648, "past": 3e9,
                                           "under": -3e9, "huge": 1e19, "hugeBelow": -1e19, "fraction": 15.5,
                                           "text": "15", "flag": true})");
    const auto asInt = [&](const char* key) { return jsonInteger<int>(numbers.value(QLatin1String(key))); };
    const auto asInt64 = [&](const char* key) { return jsonInteger<qint64>(numbers.value(QLatin1String(key))); };
    EXPECT_EQ(asInt("small"), 15);
    EXPECT_EQ(asInt("intMax"), 2147483647);
    EXPECT_EQ(asInt("intMin"), std::numeric_limits<int>::min());
    // "missing" isn't in the object, so value() gives an undefined QJsonValue, which has to be
    // refused like text and Booleans. The 15.5 is refused too, not rounded.
    for (const char* key : {"past", "under", "huge", "hugeBelow", "fraction", "text", "flag", "missing"})
        EXPECT_EQ(asInt(key), std::nullopt) << key;
    EXPECT_EQ(asInt64("past"), qint64(3'000'000'000));
    EXPECT_EQ(asInt64("under"), qint64(-3'000'000'000));
    for (const char* key : {"huge", "hugeBelow", "fraction"})
        EXPECT_EQ(asInt64(key), std::nullopt) << key;
    EXPECT_EQ(jsonInteger<quint16>(numbers.value(QLatin1String("small"))), quint16(15));
    EXPECT_EQ(jsonInteger<quint16>(QJsonValue(-1)), std::nullopt);
    // The bounds can also be passed in: 70000 fits an int but lies above the given 65535.
    EXPECT_EQ(jsonInteger(QJsonValue(70000), 0, 65535), std::nullopt);
}

TEST(JsonReader, WrongKindsAreReportedWithTheirPath)
{
    struct Case {
        const char* json;
        // Makes the one faulty read of its row; the returned value is ignored, since only the
        // recorded message matters.
        std::function<void(const JsonReader&)> read;
        const char* message;
    };
    const auto key = [](const char* k) { return QString::fromLatin1(k); };
    // A path joins keys with dots and puts element indexes, counted from 0, in brackets. In the
    // cues row the two empty objects take the default without a fault, so the first message names
    // cues[3]; in the m.x.y row the null passes the same way and "z" at index 2 is named.
    const Case cases[] = {
        {R"({"n": "3"})", [&](const JsonReader& r) { r.integer(key("n")); }, "n: expected an integer, found a string"},
        {R"({"n": 1.5})", [&](const JsonReader& r) { r.integer(key("n")); }, "n: expected an integer, found 1.5"},
        {R"({"n": 3000000000})", [&](const JsonReader& r) { r.integer(key("n")); }, "n: integer out of range"},
        {R"({"n": 1e30})", [&](const JsonReader& r) { r.integer64(key("n")); }, "n: integer out of range"},
        {R"({"b": 1})", [&](const JsonReader& r) { r.boolean(key("b")); }, "b: expected a Boolean, found a number"},
        {R"({"d": true})", [&](const JsonReader& r) { r.real(key("d")); }, "d: expected a number, found a Boolean"},
        {R"({"s": 5})", [&](const JsonReader& r) { r.optionalString(key("s")); }, "s: expected a string, found a number"},
        {R"({"u": "nope"})", [&](const JsonReader& r) { r.uuid(key("u")); }, "u: invalid UUID \"nope\""},
        {R"({"t": "2024-05-01"})", [&](const JsonReader& r) { r.isoDate(key("t")); },
         "t: invalid ISO 8601 date \"2024-05-01\""},
        {R"({"t": "2024"})", [&](const JsonReader& r) { r.date2001(key("t")); },
         "t: expected a number of seconds, found a string"},
        {R"({"x": "@@"})", [&](const JsonReader& r) { r.data(key("x")); }, "x: invalid Base64 data"},
        {R"({"l": ["a", 2]})", [&](const JsonReader& r) { r.stringList(key("l")); },
         "l[1]: expected a string, found a number"},
        {R"({"o": []})", [&](const JsonReader& r) { r.child(key("o")).string(key("x")); },
         "o: expected an object, found an array"},
        {R"({"a": {}})", [&](const JsonReader& r) { r.array(key("a"), [](const JsonValueReader& v) { return v.toInt(); }); },
         "a: expected an array, found an object"},
        {R"({"cues": [{"timecode": "01:00"}, {}, {}, {"timecode": 5}]})",
         [&](const JsonReader& r) {
             r.array(key("cues"), [](const JsonValueReader& v) { return v.toObject().string(QStringLiteral("timecode")); });
         },
         "cues[3].timecode: expected a string, found a number"},
        {R"({"m": {"x": {"y": [true, null, "z"]}}})",
         [&](const JsonReader& r) {
             r.child(key("m")).child(key("x")).array(key("y"), [](const JsonValueReader& v) { return v.toBool(); });
         },
         "m.x.y[2]: expected a Boolean, found a string"},
        {R"({"k": {"a": 1, "b": "2"}})",
         [&](const JsonReader& r) { r.map(key("k"), [](const JsonValueReader& v) { return v.toInt(); }); },
         "k.b: expected an integer, found a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        JsonReader r(object(c.json));
        c.read(r);
        EXPECT_FALSE(r.ok());
        // The 0 is a value that must not come back: one recorded fault makes result() return the
        // error instead.
        const auto failure = r.result(0);
        ASSERT_FALSE(failure);
        EXPECT_EQ(failure.error().message, QString::fromUtf8(c.message));
        EXPECT_EQ(failure.error().domain, JsonReader::errorDomain());
    }
}

TEST(JsonReader, FirstFaultWinsAndCustomChecksJoinIn)
{
    JsonReader r(object(R"({"kind": "bogus", "n": "x", "m": "y"})"));
    const QString kind = r.string(QStringLiteral("kind"));
    // A check of the caller's own goes through fail() with the key, so its message gets the same
    // path prefix and takes its place in order with the reader's faults.
    if (kind != QLatin1String("cue"))
        r.fail(QStringLiteral("kind"), QStringLiteral("unknown kind \"%1\"").arg(kind));
    r.integer(QStringLiteral("n"), 5);
    EXPECT_EQ(r.integer(QStringLiteral("m"), 5), 5);  // reading goes on with the fallback
    // The later faults on n and m are kept as well, but error() still answers with the one for
    // kind.
    ASSERT_EQ(r.errorMessages().size(), 3);
    EXPECT_EQ(r.error()->message, QStringLiteral("kind: unknown kind \"bogus\""));
}

TEST(JsonReader, DocumentWhoseRootIsAnArray)
{
    const auto array = parseJsonArray(R"([{"a": 1}, {"a": "x"}])");
    ASSERT_TRUE(array);
    // Starts without an object, because this root is an array; value() below wraps it and gives it
    // the name that opens its paths.
    JsonReader document;
    const auto values = document.value(*array, QStringLiteral("cues")).toArray([](const JsonValueReader& v) {
        return v.toObject().integer(QStringLiteral("a"), -1);
    });
    // The faulty element keeps its place with the fallback -1 instead of being dropped, so
    // positions in the list still match the document.
    EXPECT_EQ(values, (QList<int>{1, -1}));
    EXPECT_EQ(document.error()->message, QStringLiteral("cues[1].a: expected an integer, found a string"));
}

}  // namespace JsonTest_cpp
