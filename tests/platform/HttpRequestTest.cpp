/*
 * Hands literal bytes or strings to the HTTP helpers and compares what comes back: a request split
 * into its parts, a body length read from a head, a query taken apart, an origin compared with its
 * host, and replies and event-stream pieces as exact bytes. The helpers are called directly, with
 * no connection and no state passed from one test to the next. The length and origin rules are
 * tables run through one parameterised body each, so a new case there is a new row.
 */
#include "platform/net/HttpReply.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/ServerSentEvents.h"

#include <gtest/gtest.h>

namespace HttpRequestTest_cpp {

using namespace corvallet;

namespace {

TEST(HttpRequestTest, SplitsTheRequestLinePathQueryHeadersAndBody)
{
    const QByteArray raw = "POST /api/note?pin=12%2034&x=1&x=2&&bad&=v HTTP/1.1\r\n"
                           "Host: 10.0.0.5:8888\r\n"
                           "X-Pin:  4821 \t\r\n"
                           "no colon line\r\n"
                           ":leading\r\n"
                           "trailing:\r\n"
                           "x-pin: 9999\r\n"
                           "\r\n"
                           "a: b\r\n{\"text\":1}";
    const auto request = http::parseRequest(raw);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, QStringLiteral("POST"));
    EXPECT_EQ(request->path, QStringLiteral("/api/note"));
    EXPECT_EQ(request->query.value(QStringLiteral("pin")), QStringLiteral("12 34"));
    EXPECT_EQ(request->query.value(QStringLiteral("x")), QStringLiteral("2"));
    // Only pin and x are left: the empty piece between the ampersands, bad without an equals sign
    // and =v without a name are dropped, and the request still parses.
    EXPECT_EQ(request->query.size(), 2);
    // A later field replaces an earlier one; body lines are never fields.
    EXPECT_EQ(request->header(QStringLiteral("x-pin")), QStringLiteral("9999"));
    // The name ends at the first colon, so the one before the port stays in the value.
    EXPECT_EQ(request->header(QStringLiteral("host")), QStringLiteral("10.0.0.5:8888"));
    EXPECT_FALSE(request->headers.contains(QStringLiteral("a")));
    EXPECT_FALSE(request->headers.contains(QStringLiteral("trailing")));
    EXPECT_EQ(request->headers.size(), 2);
    // The body is everything after the first blank line, its own line break included, though this
    // head carries no Content-Length.
    EXPECT_EQ(request->body, QByteArray("a: b\r\n{\"text\":1}"));
}

TEST(HttpRequestTest, RefusesOneWordLinesAndBytesThatAreNotUtf8)
{
    EXPECT_FALSE(http::parseRequest("GARBAGE\r\n\r\n"));
    EXPECT_FALSE(http::parseRequest("   \r\n\r\n"));
    EXPECT_FALSE(http::parseRequest("GET /\xff\xfe HTTP/1.1\r\n\r\n"));
    // Two words are enough: neither a version nor a line end nor the closing blank line is
    // required.
    EXPECT_TRUE(http::parseRequest("GET /"));
}

struct LengthCase {
    const char* head;
    // Zero is expected both when the field is absent and when no value can be read, so the result
    // alone does not tell the two apart.
    qint64 expected;
};

class HttpContentLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(HttpContentLengthTest, ReadsTheFirstReadableValueInAnyCapitalisation)
{
    EXPECT_EQ(http::contentLength(GetParam().head), GetParam().expected);
}

// In the third row abc is passed over and the next field gives 5. Twenty digits do not fit a
// qint64 and give 0, not a wrapped number.
INSTANTIATE_TEST_SUITE_P(
    Heads, HttpContentLengthTest,
    ::testing::Values(LengthCase{"POST / HTTP/1.1\r\nContent-Length: 12", 12},
                      LengthCase{"POST / HTTP/1.1\r\nCONTENT-LENGTH:\t7 ", 7},
                      LengthCase{"POST / HTTP/1.1\r\ncontent-length: abc\r\ncontent-length: 5", 5},
                      LengthCase{"POST / HTTP/1.1\r\ncontent-length: +9", 9},
                      LengthCase{"POST / HTTP/1.1\r\ncontent-length: 99999999999999999999", 0},
                      LengthCase{"GET / HTTP/1.1\r\nHost: x", 0}));

TEST(HttpQueryTest, PiecesNeedANameAndAValueAndValuesArePercentDecoded)
{
    // A plus sign stays a plus, and %zz, not being hexadecimal, stays as written. The last three
    // pieces lack a name or a value, which leaves a, b and c.
    const auto q = http::parseQueryString(QStringLiteral("a=1+2&b=%zz&c=%E2%9C%93&=x&d=&e"));
    EXPECT_EQ(q.value(QStringLiteral("a")), QStringLiteral("1+2"));
    EXPECT_EQ(q.value(QStringLiteral("b")), QStringLiteral("%zz"));
    EXPECT_EQ(q.value(QStringLiteral("c")), QStringLiteral("\u2713"));
    EXPECT_EQ(q.size(), 3);
    EXPECT_TRUE(http::parseQueryString(std::nullopt).isEmpty());
    EXPECT_EQ(http::percentDecoded(QStringLiteral("note_a%2Fb.jpg")), QStringLiteral("note_a/b.jpg"));
    // C3 opens a two-byte UTF-8 sequence that never ends, so there is no decoded text to return.
    EXPECT_FALSE(http::percentDecoded(QStringLiteral("%C3")));
}

struct OriginCase {
    const char* origin;  // nullptr: no field
    const char* host;
    bool crossOrigin;
};

class HttpCrossOriginTest : public ::testing::TestWithParam<OriginCase> {};

TEST_P(HttpCrossOriginTest, ComparesTheOriginWithoutSchemeWithTheHostField)
{
    QHash<QString, QString> headers;
    headers.insert(QStringLiteral("host"), QString::fromLatin1(GetParam().host));
    // A null origin leaves the field out altogether, a different input from the second row's field
    // that is present but empty.
    if (GetParam().origin)
        headers.insert(QStringLiteral("origin"), QString::fromLatin1(GetParam().origin));
    EXPECT_EQ(http::isCrossOriginRequest(headers), GetParam().crossOrigin);
}

// Letter case does not matter, but the rest must match exactly: a trailing slash or a missing port
// already makes the request cross-origin.
INSTANTIATE_TEST_SUITE_P(Origins, HttpCrossOriginTest,
                         ::testing::Values(OriginCase{nullptr, "h:8888", false}, OriginCase{"", "h:8888", false},
                                           OriginCase{"NULL", "h:8888", false},
                                           OriginCase{"http://H:8888", "h:8888", false},
                                           OriginCase{"http://h:8888/", "h:8888", true},
                                           OriginCase{"http://h", "h:8888", true},
                                           OriginCase{"https://evil.example", "h:8888", true}));

TEST(HttpReplyTest, WritesTheHeadLengthCloseCallerFieldsAndBody)
{
    EXPECT_EQ(http::reply(404, {{"Content-Type", "text/plain"}}, "Not Found"),
              QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n"
                         "Content-Type: text/plain\r\n\r\nNot Found"));
    EXPECT_EQ(http::reply(204, {}, ""),
              QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    // Every status gets its own phrase or its class's name, never a wrong word.
    const std::pair<int, const char*> phrases[] = {{500, "Internal Server Error"}, {429, "Too Many Requests"},
                                                   {423, "Locked"}, {299, "Success"}, {418, "Client Error"},
                                                   {599, "Server Error"}};
    for (const auto& [status, phrase] : phrases)
        EXPECT_EQ(http::reasonPhrase(status), QByteArray(phrase)) << status;
}

TEST(ServerSentEventsTest, HeadIs101BytesAndEventsAreOneDataLine)
{
    // Comparing the size catches a head field that is added, dropped or changed in length, without
    // repeating the text here.
    EXPECT_EQ(sse::streamHead().size(), 101);
    EXPECT_EQ(sse::dataEvent("{\"a\":1}"), QByteArray("data: {\"a\":1}\n\n"));
    // A line that starts with a colon is a comment in an event stream, so clients receive bytes
    // but no event.
    EXPECT_EQ(sse::keepAlive(), QByteArray(": hb\n\n"));
}

}  // namespace

}  // namespace HttpRequestTest_cpp
