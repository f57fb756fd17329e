#include "export/StoredPictureCut.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

namespace StoredPictureCutTest_cpp {

using namespace corvallet;

namespace {

// Times in pictures of 1/25 s: a picture's presentation and decode times.
struct Stored {
    std::int64_t shown = 0;
    std::int64_t decoded = 0;
};

// What comes out: a picture's presentation time and its length.
struct Written {
    std::int64_t shown = 0;
    std::int64_t length = 0;
    bool operator==(const Written& other) const { return shown == other.shown && length == other.length; }
};

void PrintTo(const Written& written, std::ostream* out)
{
    *out << "(" << written.shown << ", " << written.length << ")";
}

EncodedSample stored(const Stored& picture, bool key)
{
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, 1);
    packet->pts = picture.shown;
    packet->dts = picture.decoded;
    packet->duration = 1;
    if (key)
        packet->flags |= AV_PKT_FLAG_KEY;
    EncodedSample sample = EncodedSample::fromAVPacket(packet, 1, 25, {});
    av_packet_free(&packet);
    return sample;
}

}  // namespace

// A stretch's pictures copied from the key frame reading starts at, in
// decode order: every picture shown in the stretch and those they are
// decoded from come out, in decode order; the one shown at the start begins
// there, the last one shown lasts to the end, and reading stops at the first
// picture decoded at or after the end.
TEST(StoredPictureCut, KeepsWhatTheStretchShowsAndNeedsFromItsStartToItsEnd)
{
    const struct {
        const char* name;
        std::int64_t start;
        std::int64_t end;
        std::vector<Stored> take;  // in decode order; reading starts at the first
        std::vector<Written> copied;
        std::size_t read;  // pictures the cut reads
    } cases[] = {
        {"pictures lost before the end: the last before it, decoded from two after it, lasts to the end",
         20,
         30,
         {{20, 18}, {22, 19}, {21, 20}, {24, 21}, {23, 22}, {31, 23}, {30, 24}, {25, 25}, {33, 30}, {32, 31}},
         {{20, 1}, {22, 1}, {21, 1}, {24, 1}, {23, 1}, {31, 1}, {30, 1}, {25, 5}},
         9},
        {"pictures lost after the start: the one before it begins there",
         20,
         26,
         {{16, 14}, {19, 15}, {17, 16}, {18, 17}, {23, 18}, {24, 23}, {25, 24}, {26, 25}, {27, 26}, {28, 27}},
         {{16, 1}, {20, 1}, {17, 1}, {18, 1}, {23, 1}, {24, 1}, {25, 1}},
         9},
        {"pictures after the end that none before it needs are left out",
         20,
         24,
         {{20, 18}, {23, 19}, {21, 20}, {22, 21}, {26, 22}, {24, 23}, {25, 24}},
         {{20, 1}, {23, 1}, {21, 1}, {22, 1}},
         7},
        {"a take whose pictures end before the stretch does: the last lasts to the stretch's end",
         20,
         30,
         {{18, 18}, {19, 19}, {20, 20}, {21, 21}, {22, 22}, {23, 23}, {24, 24}, {25, 25}, {26, 26}, {27, 27}},
         {{18, 1}, {19, 1}, {20, 1}, {21, 1}, {22, 1}, {23, 1}, {24, 1}, {25, 1}, {26, 1}, {27, 3}},
         10},
    };
    for (const auto& cut : cases) {
        SCOPED_TRACE(cut.name);
        StoredPictureCut pictures(MediaTime{cut.start, 25}, MediaTime{cut.end, 25});
        std::size_t read = 0;
        const auto next = [&]() -> Expected<std::optional<EncodedSample>> {
            if (read == cut.take.size())
                return std::optional<EncodedSample>();
            const std::size_t at = read++;
            return std::optional<EncodedSample>(stored(cut.take[at], at == 0));
        };
        std::vector<Written> copied;
        for (;;) {
            Expected<std::optional<EncodedSample>> sample = pictures.next(next);
            ASSERT_TRUE(sample);
            if (!*sample)
                break;
            ASSERT_EQ((*sample)->presentationTime().scale, 25);
            copied.push_back({(*sample)->presentationTime().value, (*sample)->duration().value});
            // Decode times are the take's, in its order.
            EXPECT_EQ((*sample)->decodeTime().value, cut.take[copied.size() - 1].decoded);
        }
        EXPECT_EQ(copied, cut.copied);
        EXPECT_EQ(read, cut.read);
    }
}

// A failing read fails the cut with the reader's error.
TEST(StoredPictureCut, AFailingReadIsTheCutsFailure)
{
    StoredPictureCut pictures(MediaTime{20, 25}, MediaTime{30, 25});
    const Expected<std::optional<EncodedSample>> sample = pictures.next(
        []() -> Expected<std::optional<EncodedSample>> { return makeError(QStringLiteral("media.reader"), 4, QStringLiteral("Reading failed")); });
    ASSERT_FALSE(sample);
    EXPECT_EQ(sample.error().message, QStringLiteral("Reading failed"));
}

}  // namespace StoredPictureCutTest_cpp
