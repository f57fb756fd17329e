#include "export/ExportWatermarkCompositor.h"

#include "platform/media/VideoFrame.h"

namespace corvallet {

ExportWatermarkCompositor::ExportWatermarkCompositor(ExportWatermark mark) : m_mark(std::move(mark)) {}

void ExportWatermarkCompositor::rebuild(int width, int height)
{
    m_width = width;
    m_height = height;
    ++m_builds;
    m_overlay = ExportFrameOverlay();
    const std::optional<ExportWatermark::Overlay> overlay = m_mark.overlayImage(width, height);
    if (overlay)
        m_overlay = ExportFrameOverlay(overlay->image, overlay->rasterLeft(), overlay->rasterTop(height), width, height);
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
