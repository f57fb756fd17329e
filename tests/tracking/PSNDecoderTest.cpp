/*
 * Decodes hand-built packets and checks the frames, names and counters that come out.
 * decodeDatagram() does the receiver's part: it splits the bytes into chunks, then hands the first
 * one to the info or the data side of the decoder. The decoder keeps state between calls, namely
 * names, a half-gathered frame and counters, so the order of packets within a test matters and
 * each test builds its own decoder.
 */
#include "PSNBytes.h"
#include "tracking/PSNChunkReader.h"
#include "tracking/PSNDecoder.h"

#include <gtest/gtest.h>

#include <limits>

namespace PSNDecoderTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// Spaces and dots are only for the eye, as psnHex strips them before reading the hex. The number
// in the name is the byte count that the test asserts.
const char* kDataPacket44 =
    "55 67 28 80 . 00 00 0C 00 E8 03 00 00 00 00 00 00 02 00 05 01 . 01 00 14 80 . 03 00 10 80 . "
    "00 00 0C 00 00 00 80 3F 00 00 00 40 00 00 40 40";
const char* kInfoPacket42 =
    "56 67 26 80 . 00 00 0C 00 E8 03 00 00 00 00 00 00 02 00 05 01 . 01 00 03 00 52 69 67 . "
    "02 00 0B 80 03 00 07 80 00 00 03 00 41 6E 61";

// An empty result has several meanings: no complete chunk in the bytes, an info packet, a rejected
// data packet, or a frame that still waits for more packets. Tests that need to tell them apart
// look at the counters or the names. Only the first chunk is decoded.
std::optional<PSNFrame> decodeDatagram(PSNDecoder& decoder, const QByteArray& bytes)
{
    const auto chunks = PSNChunkReader::chunks(bytes);
    if (chunks.empty())
        return std::nullopt;
    if (chunks.front().id == PSNDecoder::kInfoPacketID) {
        decoder.decodeInfo(chunks.front());
        return std::nullopt;
    }
    return decoder.decodeData(chunks.front());
}

}  // namespace

TEST(PSNChunks, SplitsSiblingsAndStopsAtACutChunk)
{
    // The last chunk announces 16 bytes but brings one. It is left out of the list and shows only
    // through hasBrokenTail().
    const QByteArray bytes = psnChunk(1, "ab") + psnChunk(2, "") + psnHex("03 00 10 00 ff");
    const auto chunks = PSNChunkReader::chunks(bytes);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].id, 1);
    EXPECT_EQ(QByteArray(chunks[0].data.data(), chunks[0].data.size()), "ab");
    EXPECT_EQ(chunks[1].id, 2);
    EXPECT_TRUE(chunks[1].data.isEmpty());
    EXPECT_TRUE(PSNChunkReader::hasBrokenTail(bytes));
    EXPECT_FALSE(PSNChunkReader::hasBrokenTail(psnChunk(1, "ab")));
    // The flag is read but decides nothing.
    EXPECT_TRUE(PSNChunkReader::chunks(psnHex("05 00 00 80")).front().hasSubchunks);
    // Three bytes are fewer than the four of a chunk header, so there is no chunk at all.
    EXPECT_TRUE(PSNChunkReader::chunks(psnHex("05 00 00")).empty());
}

TEST(PSNDecoder, TheFortyFourByteDataPacketIsAFrameAtOnce)
{
    PSNDecoder decoder;
    const QByteArray bytes = psnHex(kDataPacket44);
    ASSERT_EQ(bytes.size(), 44);
    const auto frame = decodeDatagram(decoder, bytes);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->frameID, 5);
    EXPECT_EQ(frame->timestamp, 1000u);
    EXPECT_TRUE(frame->systemName.isEmpty());
    ASSERT_EQ(frame->trackers.size(), 1);
    const PSNTracker& tracker = frame->trackers.value(3);
    EXPECT_EQ(tracker.id, 3);
    EXPECT_EQ(tracker.pos, (PSNVec3{1, 2, 3}));
    // Fields that the packet does not carry stay unset instead of becoming zero. Status falls back
    // to 1, and the tracker's timestamp to that of the packet.
    EXPECT_FALSE(tracker.speed);
    EXPECT_FALSE(tracker.ori);
    EXPECT_FALSE(tracker.accel);
    EXPECT_FALSE(tracker.targetPos);
    EXPECT_EQ(tracker.status, 1.0f);
    EXPECT_EQ(tracker.timestamp, 1000u);
    EXPECT_TRUE(tracker.name.isEmpty());
}

TEST(PSNDecoder, TheInfoPacketNamesTheSystemAndTrackerForLaterFrames)
{
    PSNDecoder decoder;
    const QByteArray info = psnHex(kInfoPacket42);
    ASSERT_EQ(info.size(), 42);
    EXPECT_FALSE(decodeDatagram(decoder, info));
    EXPECT_EQ(decoder.systemName(), "Rig");
    // The data packet holds no names itself; the decoder adds the ones it learned from the info
    // packet.
    const auto frame = decodeDatagram(decoder, psnHex(kDataPacket44));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->systemName, "Rig");
    EXPECT_EQ(frame->trackers.value(3).name, "Ana");
    // A later info packet that no longer lists tracker 3 keeps its name.
    decodeDatagram(decoder, psnChunk(0x6756, psnChunk(0x0001, "Rig 2")));
    // Tracker names are merged by id, while the system name is replaced by the newest one.
    const auto later = decodeDatagram(decoder, psnHex(kDataPacket44));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->trackers.value(3).name, "Ana");
    EXPECT_EQ(later->systemName, "Rig 2");
}

TEST(PSNDecoder, EveryTrackerFieldChunkIsRead)
{
    // Every field has its own numbers, so two fields read in each other's place would show up. The
    // unknown chunk 0x0042 is passed over and does not count as a skipped field.
    const QByteArray fields = psnChunk(0x0000, psnFloats({1, 2, 3})) + psnChunk(0x0001, psnFloats({4, 5, 6})) +
                              psnChunk(0x0002, psnFloats({0.1f, 0.2f, 0.3f})) + psnChunk(0x0003, psnFloats({0.5f})) +
                              psnChunk(0x0004, psnFloats({7, 8, 9})) + psnChunk(0x0005, psnFloats({10, 11, 12})) +
                              psnChunk(0x0006, psnU64(777)) + psnChunk(0x0042, "skipped");
    PSNDecoder decoder;
    const auto frame = decodeDatagram(decoder, psnDataPacket(55, 1, 1, psnChunk(9, fields, true)));
    ASSERT_TRUE(frame);
    const PSNTracker tracker = frame->trackers.value(9);
    EXPECT_EQ(tracker.pos, (PSNVec3{1, 2, 3}));
    EXPECT_EQ(tracker.speed, (PSNVec3{4, 5, 6}));
    EXPECT_EQ(tracker.ori, (PSNVec3{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(tracker.status, 0.5f);
    EXPECT_EQ(tracker.accel, (PSNVec3{7, 8, 9}));
    EXPECT_EQ(tracker.targetPos, (PSNVec3{10, 11, 12}));
    // The tracker's own timestamp wins over the packet's 55.
    EXPECT_EQ(tracker.timestamp, 777u);
    EXPECT_EQ(decoder.counters().fieldsSkipped, 0u);
}

TEST(PSNDecoder, ShortAndNonFiniteFieldsAreSkippedAndCounted)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Five bad fields: a position of 8 bytes instead of 12, three values that are not finite, and
    // a timestamp of 3 bytes instead of 8. Each adds one to fieldsSkipped.
    const QByteArray fields = psnChunk(0x0000, psnFloats({1, 2})) + psnChunk(0x0002, psnFloats({nan, 0, 0})) +
                              psnChunk(0x0001, psnFloats({inf, 0, 0})) + psnChunk(0x0003, psnFloats({nan})) +
                              psnChunk(0x0006, psnHex("01 02 03"));
    PSNDecoder decoder;
    const auto frame = decodeDatagram(decoder, psnDataPacket(5, 1, 1, psnChunk(4, fields, true)));
    ASSERT_TRUE(frame);
    const PSNTracker tracker = frame->trackers.value(4);
    // The tracker itself stays in the frame, with default values where its fields were refused.
    EXPECT_EQ(tracker.pos, (PSNVec3{0, 0, 0}));
    EXPECT_FALSE(tracker.ori);
    EXPECT_FALSE(tracker.speed);
    EXPECT_EQ(tracker.status, 1.0f);
    EXPECT_EQ(tracker.timestamp, 5u);
    EXPECT_EQ(decoder.counters().fieldsSkipped, 5u);
}

TEST(PSNDecoder, MultiPacketFramesGatherEveryPacket)
{
    PSNDecoder decoder;
    // The first packet's count of 3 decides when the frame is complete. The later two announce
    // only 1, yet the second one does not end the frame.
    EXPECT_FALSE(decodeDatagram(decoder, psnDataPacket(10, 7, 3, psnPositionTracker(1, 1, 0, 0))));
    // Tracker 1 again in the second packet, with only a speed: its position
    // from the first packet stays.
    EXPECT_FALSE(decodeDatagram(decoder, psnDataPacket(11, 7, 1, psnChunk(1, psnChunk(1, psnFloats({3, 0, 0})), true) +
                                                                     psnPositionTracker(2, 2, 0, 0))));
    const auto frame = decodeDatagram(decoder, psnDataPacket(12, 7, 1, psnPositionTracker(3, 3, 0, 0)));
    ASSERT_TRUE(frame);
    // The frame carries the time of its last packet, 12, whereas tracker 1 keeps 11, from the
    // packet that last mentioned it.
    EXPECT_EQ(frame->timestamp, 12u);
    EXPECT_EQ(frame->trackers.keys(), (QList<int>{1, 2, 3}));
    EXPECT_EQ(frame->trackers.value(1).pos.x, 1.0f);
    EXPECT_EQ(frame->trackers.value(1).speed, (PSNVec3{3, 0, 0}));
    EXPECT_EQ(frame->trackers.value(1).timestamp, 11u);
    // The same frame id again starts anew and, as a one-packet frame, is
    // returned again.
    EXPECT_TRUE(decodeDatagram(decoder, psnDataPacket(13, 7, 0, psnPositionTracker(3, 3, 0, 0))));
}

TEST(PSNDecoder, InterleavedSourcesLoseTheirMultiPacketFrames)
{
    PSNDecoder decoder;
    int frames = 0;
    // Frame ids 1 and 2 alternate, and each needs two packets. A packet with another id discards
    // what was gathered so far, so neither frame ever gets its second packet.
    for (int round = 0; round < 4; ++round) {
        frames += decodeDatagram(decoder, psnDataPacket(1, 1, 2, psnPositionTracker(1, 0, 0, 0))).has_value();
        frames += decodeDatagram(decoder, psnDataPacket(1, 2, 2, psnPositionTracker(2, 0, 0, 0))).has_value();
    }
    EXPECT_EQ(frames, 0);
    // A frame of a single packet needs nothing gathered before it and still gets through.
    EXPECT_TRUE(decodeDatagram(decoder, psnDataPacket(1, 9, 1, psnPositionTracker(2, 0, 0, 0))));
}

TEST(PSNDecoder, MalformedPacketsAreDroppedAndCounted)
{
    PSNDecoder decoder;
    // No header chunk, and a header chunk of 11 bytes.
    EXPECT_FALSE(decodeDatagram(decoder, psnChunk(0x6755, psnChunk(0x0001, psnPositionTracker(1, 0, 0, 0), true))));
    EXPECT_FALSE(decodeDatagram(decoder, psnChunk(0x6755, psnChunk(0x0000, psnU64(1) + "\x02\x00\x05"))));
    // A header chunk that is too short counts the same as one that is absent.
    EXPECT_EQ(decoder.counters().packetsWithoutHeader, 2u);
    // A tracker list cut short: the trackers before the cut are used.
    QByteArray cut = psnPositionTracker(1, 1, 1, 1) + psnHex("02 00 20 80 00 00");
    // The second tracker chunk announces 32 bytes and brings two. The outer chunks have correct
    // lengths, so only the tracker list is cut, and the packet counts both as cut and as a
    // completed frame.
    const auto frame = decodeDatagram(decoder, psnChunk(0x6755, psnDataHeader(3, 4, 1) + psnChunk(0x0001, cut, true)));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->trackers.keys(), QList<int>{1});
    EXPECT_EQ(decoder.counters().packetsCut, 1u);
    EXPECT_EQ(decoder.counters().framesCompleted, 1u);
}

TEST(PSNDecoder, InvalidUTF8NamesAreRepaired)
{
    PSNDecoder decoder;
    // The byte 0xFF never occurs in valid UTF-8, so U+FFFD takes its place and the rest of the
    // name survives.
    const QByteArray info =
        psnChunk(0x6756, psnChunk(0x0002, psnChunk(7, psnChunk(0x0000, QByteArray("A\xff", 2)), true), true), true);
    decodeDatagram(decoder, info);
    EXPECT_EQ(decoder.names().value(7), QString(QStringLiteral("A") + QChar(0xFFFD)));
}

}  // namespace PSNDecoderTest_cpp
