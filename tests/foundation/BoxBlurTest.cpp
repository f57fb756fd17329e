#include "foundation/BoxBlur.h"

#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace BoxBlurTest_cpp {

using namespace corvallet;

namespace {

// A plane of `width` × `height` in rows of `stride` bytes, padding set to 7.
struct Plane {
    int width;
    int height;
    int stride;
    std::vector<std::uint8_t> bytes;

    Plane(int w, int h, int s) : width(w), height(h), stride(s), bytes(size_t(s) * size_t(h), 7)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                at(x, y) = 0;
    }
    std::uint8_t& at(int x, int y) { return bytes[size_t(y) * size_t(stride) + size_t(x)]; }
};

// One pass of radius 1 spreads a lone 255 over its 3 × 3 neighbourhood
// (255 / 3 / 3, rounded down at each step); the padding past each row is
// left alone.
TEST(BoxBlurPlane, SpreadsAPointOverItsBoxAndKeepsThePadding)
{
    Plane plane(9, 9, 12);
    plane.at(4, 4) = 255;
    boxBlurPlane(plane.bytes.data(), plane.width, plane.height, plane.stride, 1, 1);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool inside = std::abs(x - 4) <= 1 && std::abs(y - 4) <= 1;
            EXPECT_EQ(plane.at(x, y), inside ? 28 : 0) << x << "," << y;
        }
    for (int y = 0; y < 9; ++y)
        for (int x = 9; x < 12; ++x)
            EXPECT_EQ(plane.at(x, y), 7);
}

// Three passes are symmetric about the point and reach three radii; edges
// count as empty, and a radius of 0 changes nothing.
TEST(BoxBlurPlane, ThreePassesAreSymmetricAndAZeroRadiusChangesNothing)
{
    Plane plane(21, 21, 21);
    plane.at(10, 10) = 255;
    boxBlurPlane(plane.bytes.data(), 21, 21, 21, 2);
    EXPECT_GT(plane.at(10, 10), plane.at(11, 10));
    EXPECT_EQ(plane.at(9, 10), plane.at(11, 10));
    EXPECT_EQ(plane.at(10, 7), plane.at(13, 10));
    EXPECT_EQ(plane.at(10, 3), 0);  // beyond 3 × 2
    Plane edge(5, 1, 5);
    for (int x = 0; x < 5; ++x)
        edge.at(x, 0) = 255;
    boxBlurPlane(edge.bytes.data(), 5, 1, 5, 1, 1);
    // Along the row the ends lose a third (170); across a single row every
    // value keeps a third: 56 at the ends, 85 inside.
    EXPECT_EQ(edge.at(0, 0), 56);
    EXPECT_EQ(edge.at(2, 0), 85);
    EXPECT_EQ(edge.at(4, 0), 56);
    Plane still(4, 4, 4);
    still.at(1, 1) = 200;
    const std::vector<std::uint8_t> before = still.bytes;
    boxBlurPlane(still.bytes.data(), 4, 4, 4, 0);
    EXPECT_EQ(still.bytes, before);
}

}  // namespace

}  // namespace BoxBlurTest_cpp
