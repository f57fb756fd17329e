// Pixera's API frames read off a TCP stream that may split, join or garble them.

#include "links/PixeraFrameReader.h"

#include <gtest/gtest.h>

#include <QJsonObject>

namespace PixeraFrameReaderTest_cpp {

using namespace corvallet;

namespace {

// Feeds PixeraFrameReader frames that are whole, cut up or damaged, and checks which messages come
// out and how the rest is counted. pixeraReply() builds a good frame with an id to recognise it
// by, and pixeraHeader() a bare header with any length. Each read goes to append(), which calls
// back for every complete message, and afterwards the buffer must be empty.
QByteArray pixeraReply(int id)
{
    return PixeraFrameReader::frame(QByteArray("{\"id\":") + QByteArray::number(id) + "}");
}

QByteArray pixeraHeader(quint32 length)
{
    QByteArray header("pxr1");
    // The length goes out lowest byte first: 8,000,000 is 0x7A1200 and becomes 00 12 7A 00.
    for (int shift = 0; shift < 32; shift += 8)
        header.append(char((length >> shift) & 0xFF));
    return header;
}

TEST(PixeraFrameReaderTest, FramesSplitJoinedAndGarbled)
{
    struct Case {
        const char* name;
        QList<QByteArray> reads;
        QList<int> ids;
        PixeraFrameReader::Counters counters;
    };
    const QByteArray one = pixeraReply(100);
    const QByteArray two = pixeraReply(101);
    // The counters stand in the order frames, skipped bytes, refused headers, malformed payloads.
    // A refused header adds nothing to the skipped bytes, and a malformed payload is not counted
    // as a frame. The good frame behind the damage must still come through. The three reads cut
    // once inside the magic and once just after the header.
    const Case cases[] = {
        {"two frames in one read", {one + two}, {100, 101}, {2, 0, 0, 0}},
        {"one frame over three reads", {one.left(3), one.mid(3, 6), one.mid(9)}, {100}, {1, 0, 0, 0}},
        {"two stray bytes first", {QByteArray("\x01\x02") + one}, {100}, {1, 2, 0, 0}},
        {"a length of 0 skipped as eight bytes", {pixeraHeader(0) + one}, {100}, {1, 0, 1, 0}},
        {"a length of 8,000,000 refused", {pixeraHeader(8'000'000) + one}, {100}, {1, 0, 1, 0}},
        {"a payload that is not JSON", {PixeraFrameReader::frame("{nope") + two}, {101}, {1, 0, 0, 1}},
        {"a JSON array is no message", {PixeraFrameReader::frame("[1,2]") + two}, {101}, {1, 0, 0, 1}},
        {"a partial magic in the garbage", {QByteArray("pxrpxr") + one}, {100}, {1, 6, 0, 0}},
    };
    for (const Case& c : cases) {
        PixeraFrameReader reader;
        QList<int> ids;
        for (const QByteArray& read : c.reads)
            reader.append(read, [&](const QJsonObject& message) { ids.append(message.value(QStringLiteral("id")).toInt()); });
        EXPECT_EQ(ids, c.ids) << c.name;
        EXPECT_EQ(reader.counters().frames, c.counters.frames) << c.name;
        EXPECT_EQ(reader.counters().skippedBytes, c.counters.skippedBytes) << c.name;
        EXPECT_EQ(reader.counters().refusedHeaders, c.counters.refusedHeaders) << c.name;
        EXPECT_EQ(reader.counters().malformedPayloads, c.counters.malformedPayloads) << c.name;
        EXPECT_EQ(reader.bufferedBytes(), 0) << c.name;
    }
}

TEST(PixeraFrameReaderTest, GarbageNeverPilesUpAndAByteSplitFrameComesOnce)
{
    PixeraFrameReader reader;
    int messages = 0;
    const auto count = [&](const QJsonObject&) { ++messages; };
    QByteArray garbage(1 << 20, 'x');
    reader.append(garbage, count);
    // Up to three bytes may stay, since they could be the start of a four-byte magic.
    EXPECT_LE(reader.bufferedBytes(), 3);
    EXPECT_EQ(messages, 0);
    const QByteArray frame = pixeraReply(103);
    // The view covers a loop variable that is gone after the call, so the reader has to keep its
    // own copy of each byte until the frame is complete.
    for (const char byte : frame)
        reader.append(QByteArrayView(&byte, 1), count);
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(reader.bufferedBytes(), 0);
    EXPECT_GE(reader.counters().skippedBytes, quint64(1 << 20) - 3);
}

}  // namespace

}  // namespace PixeraFrameReaderTest_cpp
