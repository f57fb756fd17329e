#pragma once

#include "overlays/OverlayRenderer.h"
#include "recorder/RecordingOverlay.h"

namespace corvallet {

// The overlay renderer as the recorder sees it: the recorder keeps opaque
// states (OverlaySnapshotState) and asks for the canvas and widget images on
// its overlay queue and for the overlay on every programme frame on its
// writer queue.
class OverlayRendererLink final : public RecordingOverlay {
public:
    OverlayRendererLink() = default;

    OverlayRenderer& renderer() { return m_renderer; }

    bool renderCanvasSnapshot(const State& state, QSize size, const Keep& keep) override;
    void refreshWidgetSnapshots(const State& state, QSize size) override;
    // BGRA pictures only; the picture gets pixels of its own first, since other
    // holders of the same frame (taps, the mirror copy) must not see the overlay.
    void composite(const State& state, VideoFrame& picture) override;
    void releaseRenderCaches(bool framesStillDrawn) override
    {
        m_renderer.releaseRenderCaches(framesStillDrawn ? OverlayRenderer::CacheRelease::keepWhatFramesDraw
                                                        : OverlayRenderer::CacheRelease::everything);
    }

private:
    OverlayRenderer m_renderer;
};

}  // namespace corvallet
