/*
 * Copies a received NDI frame into a pooled frame and wraps it in a sample with time, duration and
 * field count. makeSample() picks the pixel format, takes a matching frame from the pool and
 * copies row by row, because the two sides may pad their rows differently. Nothing in the result
 * points into the runtime's memory, so the caller can release the source frame as soon as
 * makeSample() returns.
 */
#include "video/NDIFrameConverter.h"

#include "platform/media/VideoFramePool.h"

#include <algorithm>
#include <cstring>

namespace corvallet {

namespace {

void copyNDIRows(std::uint8_t* destination, int destinationStride, const std::uint8_t* source, int sourceStride,
                 int rows)
{
    // The shorter stride bounds each copy, so neither buffer's row is overrun; a negative stride
    // gives length 0 and copies nothing.
    const std::size_t length = std::size_t(std::max(0, std::min(destinationStride, sourceStride)));
    for (int row = 0; row < rows; ++row)
        std::memcpy(destination + std::size_t(row) * destinationStride, source + std::size_t(row) * sourceStride, length);
}

}  // namespace

VideoFrame::PixelFormat NDIFrameConverter::pixelFormatFor(std::uint32_t fourCC)
{
    if (fourCC == ndi::kFourCCNV12)
        return VideoFrame::PixelFormat::nv12;
    if (fourCC == ndi::kFourCCUYVY)
        return VideoFrame::PixelFormat::uyvy422;
    return VideoFrame::PixelFormat::bgra;
}

MediaTime NDIFrameConverter::frameDuration(std::int32_t rateN, std::int32_t rateD)
{
    // A rate of 30000/1001 gives a duration of 1001/30000 seconds. The check keeps a zero out of
    // the denominator.
    if (rateN <= 0 || rateD <= 0)
        return MediaTime{1, 25};
    return MediaTime{rateD, rateN};
}

std::optional<VideoSample> NDIFrameConverter::makeSample(const ndi::NDIlib_video_frame_v2_t& frame, VideoFramePool& pool,
                                                         MediaTime hostTime, int fieldCount)
{
    if (frame.xres <= 0 || frame.yres <= 0 || !frame.p_data)
        return std::nullopt;
    const VideoFrame::PixelFormat format = pixelFormatFor(frame.FourCC);
    VideoFrame image = pool.take(format, frame.xres, frame.yres);
    if (image.isNull())
        return std::nullopt;

    const int bytesPerPixel = format == VideoFrame::PixelFormat::bgra ? 4 : 2;
    // Without a stated stride the rows are taken as tightly packed: a BGRA frame 1920 pixels wide
    // gives 7680 bytes.
    const int sourceStride = frame.line_stride_in_bytes > 0 ? frame.line_stride_in_bytes : frame.xres * bytesPerPixel;
    copyNDIRows(image.mutableData(0), image.bytesPerLine(0), frame.p_data, sourceStride, frame.yres);
    if (format == VideoFrame::PixelFormat::nv12) {
        // The runtime's NV12 keeps the interleaved chroma rows right after
        // the luma rows, at the same stride.
        copyNDIRows(image.mutableData(1), image.bytesPerLine(1), frame.p_data + std::size_t(sourceStride) * frame.yres,
                    sourceStride, image.planeHeight(1));
    }

    // A positive count from the caller overrides what the frame says about itself.
    const int fields = fieldCount > 0 ? fieldCount : (frame.frame_format_type == ndi::frameFormatInterleaved ? 2 : 1);
    // The count and the host time are set on the image as well as on the sample, so the two agree.
    image.setFieldCount(fields);
    image.setPresentationTime(hostTime);

    VideoSample sample;
    sample.presentationTime = hostTime;
    sample.duration = frameDuration(frame.frame_rate_N, frame.frame_rate_D);
    sample.formatFieldCount = fields;
    sample.image = std::move(image);
    return sample;
}

}  // namespace corvallet
