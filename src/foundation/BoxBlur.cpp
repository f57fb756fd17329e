/*
 * Blurs an 8-bit plane in place by repeating a horizontal then a vertical running-sum pass, so the
 * cost per pixel does not grow with the radius.
 */
#include "foundation/BoxBlur.h"

#include <algorithm>
#include <vector>

namespace corvallet {

namespace {

// One pass of a running-sum box blur over every row (horizontal) or column.
void boxBlurPass(std::uint8_t* plane, int width, int height, std::ptrdiff_t stride, int radius, bool horizontal,
                 std::vector<int>& line)
{
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const std::ptrdiff_t step = horizontal ? 1 : stride;
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        std::uint8_t* base = plane + (horizontal ? std::ptrdiff_t(l) * stride : std::ptrdiff_t(l));
        // The sums need the unblurred values, which the loop below overwrites in the plane.
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = base[std::ptrdiff_t(i) * step];
        int sum = 0;
        for (int i = 0; i <= std::min(radius, length - 1); ++i)
            sum += line[size_t(i)];
        for (int i = 0; i < length; ++i) {
            // The divisor stays the full window at the ends, so samples outside count as zero:
            // with radius 1, 90 90 90 becomes 60 90 60.
            base[std::ptrdiff_t(i) * step] = std::uint8_t(sum / window);
            const int in = i + radius + 1;
            const int out = i - radius;
            if (in < length)
                sum += line[size_t(in)];
            if (out >= 0)
                sum -= line[size_t(out)];
        }
    }
}

}  // namespace

void boxBlurPlane(std::uint8_t* plane, int width, int height, std::ptrdiff_t stride, int radius, int passes)
{
    if (!plane || radius < 1 || width <= 0 || height <= 0)
        return;
    // Sized for the longer side, so one buffer serves rows and columns.
    std::vector<int> line(size_t(std::max(width, height)));
    for (int pass = 0; pass < passes; ++pass) {
        boxBlurPass(plane, width, height, stride, radius, true, line);
        boxBlurPass(plane, width, height, stride, radius, false, line);
    }
}

}  // namespace corvallet
