/*
 * Keeps one ready overlay and blends it into each frame, rebuilding it when the frame size
 * changes. The mark is laid out in the frame as shown, then turned to match the stored pixels.
 */
#include "export/ExportWatermarkCompositor.h"

#include "platform/media/VideoFrame.h"

namespace corvallet {

ExportWatermarkCompositor::ExportWatermarkCompositor(ExportWatermark mark, int displayRotation)
    : m_mark(std::move(mark)), m_displayRotation(displayRotation)
{
}

void ExportWatermarkCompositor::rebuild(int width, int height)
{
    // Remembered even when no mark can be drawn, so composite does not retry on each frame.
    m_width = width;
    m_height = height;
    ++m_builds;
    m_overlay = ExportFrameOverlay();
    // Placed and sized in the frame as it is shown.
    const bool sideways = ExportFrameOverlay::quarterTurns(m_displayRotation) % 2 == 1;
    // Turned by 90 degrees, 1920 × 1080 is shown as 1080 × 1920.
    const int shownWidth = sideways ? height : width;
    const int shownHeight = sideways ? width : height;
    const std::optional<ExportWatermark::Overlay> overlay = m_mark.overlayImage(shownWidth, shownHeight);
    if (overlay)
        m_overlay = ExportFrameOverlay::turned(overlay->image, overlay->rasterLeft(), overlay->rasterTop(shownHeight),
                                               shownWidth, shownHeight, m_displayRotation);
}

void ExportWatermarkCompositor::composite(VideoFrame& frame)
{
    if (frame.isNull())
        return;
    if (frame.width() != m_width || frame.height() != m_height)
        rebuild(frame.width(), frame.height());
    m_overlay.blend(frame);
}

}  // namespace corvallet
