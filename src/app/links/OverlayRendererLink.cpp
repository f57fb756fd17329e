#include "app/links/OverlayRendererLink.h"

#include "app/links/OverlaySnapshotState.h"
#include "platform/media/VideoFrame.h"

namespace corvallet {

bool OverlayRendererLink::renderCanvasSnapshot(const State& state, QSize size, const Keep& keep)
{
    const OverlayState* value = OverlaySnapshotState::of(&state);
    if (!value)
        return false;
    std::optional<QImage> canvas = m_renderer.renderCanvasSnapshot(*value, size);
    const bool made = canvas.has_value();
    // Without a canvas an earlier one would show an earlier state: frames
    // go widget by widget.
    keep([&] { m_renderer.setCanvasSnapshot(std::move(canvas)); });
    return made;
}

void OverlayRendererLink::refreshWidgetSnapshots(const State& state, QSize size)
{
    if (const OverlayState* value = OverlaySnapshotState::of(&state))
        m_renderer.prewarmWidgetSnapshots(*value, size);
}

void OverlayRendererLink::composite(const State& state, VideoFrame& picture)
{
    const OverlayState* value = OverlaySnapshotState::of(&state);
    if (!value || picture.isNull() || picture.pixelFormat() != VideoFrame::PixelFormat::bgra)
        return;
    std::uint8_t* bytes = picture.mutableData(0);  // pixels of its own
    if (!bytes)
        return;
    // BGRA in memory with premultiplied alpha is Qt's ARGB32_Premultiplied on
    // a little-endian machine.
    QImage frame(bytes, picture.width(), picture.height(), picture.bytesPerLine(0),
                 QImage::Format_ARGB32_Premultiplied);
    m_renderer.drawOverlay(*value, frame);
}

}  // namespace corvallet
