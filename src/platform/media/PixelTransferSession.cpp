/*
 * Scales and converts a picture through one swscale context that lives as long as the session,
 * rebuilt when the sizes or formats of a call differ from the last.
 */
#include "platform/media/PixelTransferSession.h"

#include "platform/media/VideoFramePixelFormat.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace corvallet {

PixelTransferSession::PixelTransferSession() = default;

PixelTransferSession::~PixelTransferSession()
{
    // Null, when no transfer got as far as making a context, is accepted here.
    sws_freeContext(m_context);
}

bool PixelTransferSession::transfer(const VideoFrame& source, VideoFrame& destination)
{
    const AVFrame* from = source.avFrame();
    if (!from || destination.isNull())
        return false;
    const AVPixelFormat target = avPixelFormat(destination.pixelFormat());
    if (target == AV_PIX_FMT_NONE || from->format == AV_PIX_FMT_NONE)
        return false;
    // This may free the old context and return another, so the result must replace m_context.
    m_context = sws_getCachedContext(m_context, from->width, from->height, AVPixelFormat(from->format),
                                     destination.width(), destination.height(), target, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr);
    if (!m_context)
        return false;
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    const bool fullRange = target == AV_PIX_FMT_NV12;
    // Set on each call because a rebuilt context starts with swscale's defaults; 1 << 16 is 1.0 in
    // 16.16 fixed point, leaving contrast and saturation unchanged.
    sws_setColorspaceDetails(m_context, coefficients, 1, coefficients, fullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
    std::uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int plane = 0; plane < destination.planeCount() && plane < 4; ++plane) {
        planes[plane] = destination.mutableData(plane);
        strides[plane] = destination.bytesPerLine(plane);
    }
    if (!planes[0])
        return false;
    // The result is the height of the output written, so zero or a negative error code counts as
    // failure.
    return sws_scale(m_context, from->data, from->linesize, 0, from->height, planes, strides) > 0;
}

}  // namespace corvallet
