/*
 * Checks the tracking file format from both sides. Writer tests append tracker maps to a
 * PSNTrackWriter and compare its bytes, or hand them to PSNTrackReader and look at the times and
 * samples that come back. Reader tests build files by hand with le32, f32 and trackFile, so they
 * can also hold damage, duplicate ids or an older version. The tests share no state beyond these
 * helpers.
 */
#include "tracking/PSNTrackReader.h"
#include "tracking/PSNTrackWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace PSNTrackFileTest_cpp {

using namespace corvallet;

namespace {

PSNTracker psnTracker(int id, const QString& name, PSNVec3 pos, std::optional<PSNVec3> ori = std::nullopt)
{
    PSNTracker tracker;
    tracker.id = id;
    tracker.name = name;
    tracker.pos = pos;
    tracker.ori = ori;
    return tracker;
}

// Keys each tracker by its own id, so the map key and the id field agree.
PSNTrackerMap psnMap(std::initializer_list<PSNTracker> trackers)
{
    PSNTrackerMap map;
    for (const PSNTracker& tracker : trackers)
        map.insert(tracker.id, tracker);
    return map;
}

// Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
QByteArray le32(std::uint32_t value)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

// Copies the float as the host stores it, so the result is little-endian only on a little-endian
// host.
QByteArray f32(float value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    return QByteArray(bytes, 4);
}

// Layout is the magic, a four-byte header length, the JSON header and then the frames, so frames
// start at 8 + header size. The length is taken from the header given, which means a test that
// needs a wrong length must build its bytes itself.
QByteArray trackFile(const QByteArray& header, const QByteArray& frames)
{
    return QByteArray("PSNT") + le32(std::uint32_t(header.size())) + header + frames;
}

}  // namespace

TEST(PSNTrackWriter, WritesTheFileByteForByte)
{
    PSNTrackWriter writer(psnMap({psnTracker(7, "Ana", {1, 2, 3}, PSNVec3{0.5f, 0, 0})}), 30);
    // A non-empty return shows that the frame was kept.
    EXPECT_FALSE(writer.append(psnMap({psnTracker(7, "Ana", {1, 2, 3}, PSNVec3{0.5f, 0, 0})}), 0.25).isEmpty());
    // Keys stand in alphabetical order and without spaces; since bytes are compared, another order
    // would fail even though the JSON means the same.
    const QByteArray header = R"({"rateHz":30,"trackers":[{"id":7,"name":"Ana"}],"version":2})";
    const QByteArray expected =
        trackFile(header, f32(0.25f) + f32(1) + f32(2) + f32(3) + f32(0.5f) + f32(0) + f32(0));
    EXPECT_EQ(writer.fileData().toHex(' '), expected.toHex(' '));
    // 8 is the magic plus the length field, so the header data is all that precedes the first
    // frame.
    EXPECT_EQ(writer.headerData(), expected.left(8 + header.size()));
}

TEST(PSNTrackWriter, KeepsAtMostOneFramePerIntervalAndRepeatsUnheardTrackers)
{
    // At 30 Hz the interval is about 33 ms. The appends at 0, 0.040, 0.080 and 0.2 s are kept; the
    // ones at 0.020 and the second 0.040 are dropped, which leaves four frames.
    PSNTrackWriter writer(psnMap({psnTracker(1, "A", {0, 0, 0}), psnTracker(2, "B", {0, 0, 0})}), 30);
    writer.append(psnMap({psnTracker(1, "A", {1, 0, 0}, PSNVec3{0.1f, 0, 0})}), 0.000);
    writer.append(psnMap({psnTracker(1, "A", {9, 0, 0})}), 0.020);  // too soon
    writer.append(psnMap({psnTracker(2, "B", {5, 0, 0})}), 0.040);
    writer.append({}, 0.040);                                        // same time
    writer.append({}, 0.080);
    writer.append(psnMap({psnTracker(1, "A", {std::numeric_limits<float>::quiet_NaN(), 0, 0})}), 0.2);
    EXPECT_EQ(writer.frameCount(), 4);

    const auto reader = PSNTrackReader::read(writer.fileData());
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->times().size(), 4u);
    EXPECT_FLOAT_EQ(reader->times()[1], 0.04f);
    const auto atFirst = reader->sample(0);
    // Tracker 2 was not heard yet: zeros.
    EXPECT_EQ(atFirst[1].second.pos, (PSNVec3{0, 0, 0}));
    const auto atSecond = reader->sample(0.04);
    // The position is 1 and not 9: the frame dropped at 0.020 must not leak into the values
    // repeated for an unheard tracker.
    EXPECT_EQ(atSecond[0].second.pos, (PSNVec3{1, 0, 0}));
    EXPECT_EQ(atSecond[0].second.ori, (PSNVec3{0.1f, 0, 0}));  // last orientation repeated
    EXPECT_EQ(atSecond[1].second.pos, (PSNVec3{5, 0, 0}));
    // A value that is not a finite number is written as the last finite one.
    EXPECT_EQ(reader->sample(0.2)[0].second.pos, (PSNVec3{1, 0, 0}));
}

// A source sending at 60 Hz whose frames arrive bunched, late or unevenly
// (a loaded machine, a busy network) is kept at 30 Hz with frames spaced as
// they were sent, by the frames' own timestamps.
struct PSNArrivalCase {
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    // Arrival time (seconds) of the source's frame n, sent at n / 60 s.
    double (*arrival)(int n);
};

class PSNTrackWriterArrival : public ::testing::TestWithParam<PSNArrivalCase> {};

// Thinning by arrival alone would fail for bunches: four frames that share one arrival time would
// yield a single kept frame. With the source's timestamps, frames 0, 2, 4 and so on are 33.3 ms
// apart however they arrive, so half of the 600 are kept.
TEST_P(PSNTrackWriterArrival, KeepsThirtyAFrameSecondByTheFramesOwnTimes)
{
    PSNTrackWriter writer(psnMap({psnTracker(1, "A", {0, 0, 0})}), 30);
    const std::uint64_t sourceStart = 5'000'000'000ULL;  // the source's clock, not the take's
    const int sent = 60 * 10;                             // ten seconds at 60 Hz
    // The position carries the frame number n, which lets the check at the end tell which frames
    // were kept. Arrival is in seconds on the take's clock, the last argument in microseconds on
    // the source's: n = 60 gives 1,000,000 after the start.
    for (int n = 0; n < sent; ++n)
        writer.append(psnMap({psnTracker(1, "A", {float(n), 0, 0})}), 2.0 + GetParam().arrival(n),
                      sourceStart + std::uint64_t(n) * 1'000'000 / 60);
    const auto reader = PSNTrackReader::read(writer.fileData());
    ASSERT_TRUE(reader);
    const auto& times = reader->times();
    ASSERT_EQ(qsizetype(times.size()), writer.frameCount());
    EXPECT_EQ(writer.frameCount(), sent / 2);
    double widest = 0;
    for (std::size_t i = 1; i < times.size(); ++i)
        widest = std::max(widest, double(times[i] - times[i - 1]));
    // Kept frames should be 33.3 ms apart and the limit is 50 ms, so one missing frame, a gap of
    // 66.7 ms, is caught while rounding is tolerated.
    EXPECT_LT(widest, 1.5 / 30) << "a gap in the kept frames";
    // Every other frame the source sent: their positions step by two.
    EXPECT_EQ(reader->sample(times[1])[0].second.pos.x - reader->sample(times[0])[0].second.pos.x, 2.0f);
}

// The lambdas capture nothing, which lets them convert to the plain function pointer in
// PSNArrivalCase. In the bunched case frames 0 to 3 all arrive at 3/60 = 0.05 s. In the jittered
// case the delay changes by +28 or -16 ms from one frame to the next, less than the 16.7 ms
// between sends when it shrinks, so frames never overtake each other.
INSTANTIATE_TEST_SUITE_P(
    Arrivals, PSNTrackWriterArrival,
    ::testing::Values(PSNArrivalCase{"on_time", [](int n) { return n / 60.0; }},
                      // Four frames at a time, each bunch when its last was sent.
                      PSNArrivalCase{"bunched_by_four", [](int n) { return (n / 4 * 4 + 3) / 60.0; }},
                      // Every frame late by 0 to 40 ms, unevenly.
                      PSNArrivalCase{"jittered", [](int n) { return n / 60.0 + 0.004 * ((n * 7) % 11); }},
                      // Bunches of eight after a 133 ms stall.
                      PSNArrivalCase{"stalled", [](int n) { return (n / 8 * 8 + 7) / 60.0 + 0.001 * (n % 8); }}),
    [](const ::testing::TestParamInfo<PSNArrivalCase>& info) { return std::string(info.param.name); });

// A source that restarts (its clock back at zero) or whose clock strays from
// the arrivals is followed from the arrival time again.
TEST(PSNTrackWriter, StartsAgainFromTheArrivalWhenTheSourceClockJumps)
{
    PSNTrackWriter writer(psnMap({psnTracker(1, "A", {0, 0, 0})}), 30);
    writer.append(psnMap({psnTracker(1, "A", {1, 0, 0})}), 1.0, 9'000'000);
    writer.append(psnMap({psnTracker(1, "A", {2, 0, 0})}), 2.0, 1'000);         // restarted source
    // Source and arrival both advance by 0.1 s here, so the frame lands at 2.1 by either clock.
    writer.append(psnMap({psnTracker(1, "A", {3, 0, 0})}), 2.1, 1'000 + 100'000);
    // The source clock moves on 0.1 s but the arrival 6.9 s; following the source would put this
    // frame near 2.2 instead of 9.0.
    writer.append(psnMap({psnTracker(1, "A", {4, 0, 0})}), 9.0, 1'000 + 200'000);  // strayed
    const auto reader = PSNTrackReader::read(writer.fileData());
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->times().size(), 4u);
    EXPECT_FLOAT_EQ(reader->times()[1], 2.0f);
    EXPECT_FLOAT_EQ(reader->times()[2], 2.1f);
    EXPECT_FLOAT_EQ(reader->times()[3], 9.0f);
}

TEST(PSNTrackReader, RefusesFilesThatAreNotTrackingFiles)
{
    // This header and the 28-byte frame, a time plus six floats, are valid together, so the cases
    // built from them fail only through the damage named.
    const QByteArray header = R"({"version":2,"rateHz":30,"trackers":[{"id":1,"name":""}]})";
    const QByteArray frame = f32(0) + QByteArray(24, '\0');
    // The binary cases pass their lengths because the zero bytes inside would otherwise end the
    // string. The last case has 27 of the 28 bytes that one frame needs.
    struct Case {
        const char* what;
        QByteArray data;
    } cases[] = {
        {"seven bytes", QByteArray("PSNT\0\0\0", 7)},
        {"an empty header", QByteArray("PSNT\0\0\0\0", 8)},
        {"another magic", QByteArray("PSNX") + le32(header.size()) + header + frame},
        {"a header length past the end", QByteArray("PSNT") + le32(9999) + header + frame},
        {"a header that is not JSON", trackFile("{version", frame)},
        {"no rateHz", trackFile(R"({"version":2,"trackers":[]})", f32(0))},
        {"a fractional version", trackFile(R"({"version":2.5,"rateHz":30,"trackers":[]})", f32(0))},
        {"a tracker without a name", trackFile(R"({"version":2,"rateHz":30,"trackers":[{"id":1}]})", frame)},
        {"a string id", trackFile(R"({"version":2,"rateHz":30,"trackers":[{"id":"1","name":""}]})", frame)},
        {"less than one frame", trackFile(header, frame.left(27))},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(PSNTrackReader::read(c.data)) << c.what;
}

TEST(PSNTrackReader, ReadsCutFilesEmptyRigsAndVersionOneFiles)
{
    const QByteArray header = R"({"version":2,"rateHz":30,"trackers":[{"id":1,"name":"A"}],"extra":true})";
    const QByteArray frame = f32(1) + f32(1) + f32(2) + f32(3) + f32(0) + f32(0) + f32(0);
    // One whole frame and five bytes of the next: the remainder is ignored and the file still
    // opens. The unknown "extra" key does no harm either.
    const auto cut = PSNTrackReader::read(trackFile(header, frame + frame.left(5)));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->frameCount(), 1);

    // With no trackers a frame is just its time, four bytes, so two floats make two frames.
    const auto empty = PSNTrackReader::read(trackFile(R"({"version":2,"rateHz":30,"trackers":[]})", f32(0) + f32(1)));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->frameCount(), 2);
    EXPECT_TRUE(empty->sample(0.5).isEmpty());

    const QByteArray v1 = R"({"version":1,"rateHz":30,"trackers":[{"id":4,"name":"Old"}]})";
    // A version 1 frame has a time and a position but no orientation, 16 bytes per frame for one
    // tracker instead of 28.
    const auto old = PSNTrackReader::read(trackFile(v1, f32(0) + f32(1) + f32(2) + f32(3)));
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->hasOrientation());
    const auto sample = old->sample(0);
    ASSERT_EQ(sample.size(), 1);
    EXPECT_EQ(sample[0].first, 4);
    EXPECT_EQ(sample[0].second.pos, (PSNVec3{1, 2, 3}));
    EXPECT_FALSE(sample[0].second.ori);
    EXPECT_EQ(old->trackerNames().value(4), "Old");
}

TEST(PSNTrackReader, BlendsBetweenFramesWithoutWrappingAngles)
{
    // Both entries have id 1, yet each still takes up 24 bytes in a frame; the zeros that frameAt
    // adds belong to the second one. The first entry supplies the name and the values.
    const QByteArray header = R"({"version":2,"rateHz":30,"trackers":[{"id":1,"name":"A"},{"id":1,"name":"dup"}]})";
    const auto frameAt = [](float t, float x, float ox) {
        return f32(t) + f32(x) + f32(0) + f32(0) + f32(ox) + f32(0) + f32(0) + QByteArray(24, '\0');
    };
    const auto reader = PSNTrackReader::read(trackFile(header, frameAt(1, 0, 3.1f) + frameAt(2, 10, -3.1f) +
                                                                   frameAt(2, 20, 0) + frameAt(3, 30, 0)));
    ASSERT_TRUE(reader);
    // At 1.5 the angle is halfway from 3.1 to -3.1 and must be 0; blending the short way round
    // would give about pi. At 1.25 it is 3.1 - 6.2 / 4 = 1.55. Times before the first or after the
    // last frame take that frame's values, and at 2.0, where two frames share the time, the later
    // one wins.
    struct Case {
        double t;
        float x;
        float ox;
    } cases[] = {{1.5, 5, 0}, {0.0, 0, 3.1f}, {9.0, 30, 0}, {2.0, 20, 0}, {1.25, 2.5f, 1.55f}};
    for (const Case& c : cases) {
        const auto sample = reader->sample(c.t);
        ASSERT_EQ(sample.size(), 1) << "the duplicate id is sampled once";
        EXPECT_NEAR(sample[0].second.pos.x, c.x, 1e-5) << c.t;
        EXPECT_NEAR(sample[0].second.ori->x, c.ox, 1e-5) << c.t;
    }
    EXPECT_EQ(reader->trackerNames().value(1), "A");
}

}  // namespace PSNTrackFileTest_cpp
