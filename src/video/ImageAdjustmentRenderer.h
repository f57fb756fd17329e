#pragma once

#include "video/ImageAdjustment.h"

#include <QRect>

#include <cstdint>

class QImage;

namespace corvallet {

class VideoFrame;

// Bakes an image adjustment into BGRA pictures with the colour-controls
// formula, per pixel and without colour management: saturation mixes each
// pixel with its luma (weights 0.2125, 0.7154, 0.0721), brightness is added,
// then contrast scales around mid-grey; alpha is kept. One renderer per
// owner; not for two frames at once.
class ImageAdjustmentRenderer {
public:
    // Renders `crop` of the source (pixels, origin top left, not scaled) into
    // the destination from its corner, over the destination's size. False,
    // with the destination untouched, for a neutral adjustment, a source or
    // destination that is not BGRA, or a crop outside the source.
    bool render(const VideoFrame& source, VideoFrame& destination, QRect crop, const ImageAdjustment& adjustment);

    // The same in place on a 32-bit image (previews); false when neutral or
    // the image is not 32-bit.
    bool render(QImage& image, const ImageAdjustment& adjustment);

    // One BGRA row of `width` pixels (the formula above, limited values).
    static void adjustRow(const std::uint8_t* source, std::uint8_t* destination, int width,
                          const ImageAdjustment& limited);
};

}  // namespace corvallet
