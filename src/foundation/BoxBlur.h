#pragma once

#include <cstddef>
#include <cstdint>

namespace corvallet {

// Blurs an 8-bit plane (an alpha mask) in place: `passes` box blurs of
// `radius` along the rows, then along the columns (three passes come near a
// Gaussian with a standard deviation of about radius + 0.5). Outside the plane
// counts as 0. `stride` is the distance between rows in bytes. Shadows and
// glows of the interface and of the recorded overlay use it. Any thread.
void boxBlurPlane(std::uint8_t* plane, int width, int height, std::ptrdiff_t stride, int radius, int passes = 3);

}  // namespace corvallet
