#include "ui/live/LivePreview.h"

#include "platform/media/StillImageEncoder.h"
#include "platform/media/VideoSample.h"
#include "ui/kit/VideoView.h"
#include "video/CameraManager.h"
#include "video/ImageAdjustmentRenderer.h"
#include "video/NDIManager.h"

#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace corvallet {

// What the delivering threads hold: the preview may go while a frame is being
// converted, so they reach its view only through here, under the lock.
struct LivePreview::Sink {
    std::mutex lock;
    VideoView* view = nullptr;
    unsigned generation = 0;
    ImageAdjustment adjustment;
    int height = kMaxHeight;
    // The source's pictures are converted one at a time (a mode change may
    // overlap the old source's last picture with the new one's first), into
    // two pictures' memory: the one the view holds and the next.
    std::mutex converting;
    StillImageConverter converter{2};

    // A tap removed: the memory the view does not hold goes, unless a
    // picture is being converted (the main thread does not wait for it).
    void releaseIdle()
    {
        std::unique_lock guard(converting, std::try_to_lock);
        if (guard.owns_lock())
            converter.releaseIdle();
    }

    void offer(const VideoSample& sample, unsigned taken)
    {
        if (!sample.image)
            return;
        ImageAdjustment wanted;
        int lines = kMaxHeight;
        {
            std::lock_guard guard(lock);
            // The main loop has not taken the previous picture yet: converting
            // this one would only be thrown away.
            if (!view || taken != generation || view->hasFrameWaiting())
                return;
            wanted = adjustment;
            lines = height;
        }
        QImage image;
        {
            std::lock_guard guard(converting);
            // Every picture of the source is drawn: scaled down by averaging,
            // about a tenth of a sharp scale's time, into memory the view has
            // let go of.
            image = converter.convert(*sample.image, lines, StillImageEncoder::Downscale::averaged);
            if (image.isNull())
                return;
            // A neutral adjustment leaves the picture untouched.
            ImageAdjustmentRenderer().render(image, wanted.clamped());
        }
        std::lock_guard guard(lock);
        // A frame of the source before a mode change, or after the preview
        // went, is dropped.
        if (view && taken == generation)
            view->setImage(image);
    }
};

LivePreview::Source LivePreview::cameraSource(CameraManager* camera)
{
    if (!camera)
        return {};
    return {[camera](const void* owner, FrameHandler handler) { camera->addPreviewTap(owner, std::move(handler)); },
            [camera](const void* owner) { camera->removePreviewTap(owner); }};
}

LivePreview::Source LivePreview::ndiSource(NDIManager* ndi)
{
    if (!ndi)
        return {};
    return {[ndi](const void* owner, FrameHandler handler) { ndi->addPreviewTap(owner, std::move(handler)); },
            [ndi](const void* owner) { ndi->removePreviewTap(owner); }};
}

LivePreview::LivePreview(QWidget* parent) : QWidget(parent), m_sink(std::make_shared<Sink>())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new VideoView(this);
    m_view->setContentMode(VideoView::ContentMode::Fit);
    layout->addWidget(m_view);
    m_sink->view = m_view;
}

LivePreview::~LivePreview()
{
    detach();
    std::lock_guard guard(m_sink->lock);
    m_sink->view = nullptr;
}

void LivePreview::setSources(Source camera, Source ndi)
{
    detach();
    m_camera = std::move(camera);
    m_ndi = std::move(ndi);
    if (m_active)
        attach();
}

void LivePreview::setMode(VideoSourceMode mode)
{
    if (mode == m_mode)
        return;
    detach();
    m_mode = mode;
    m_view->clear();
    if (m_active)
        attach();
}

void LivePreview::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        attach();
    else
        detach();
}

void LivePreview::setZoom(double zoom, QPointF center)
{
    m_view->setZoom(zoom, center);
    updateConvertedHeight();
}

void LivePreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateConvertedHeight();
}

void LivePreview::updateConvertedHeight()
{
    const double shown = double(height()) * devicePixelRatioF() * std::max(1.0, m_view->zoom());
    const int lines = std::clamp(int(std::ceil(shown)), 1, kMaxHeight);
    std::lock_guard guard(m_sink->lock);
    m_sink->height = lines;
}


void LivePreview::setImageAdjustment(const ImageAdjustment& adjustment)
{
    std::lock_guard guard(m_sink->lock);
    m_sink->adjustment = adjustment;
}

ImageAdjustment LivePreview::imageAdjustment() const
{
    std::lock_guard guard(m_sink->lock);
    return m_sink->adjustment;
}

void LivePreview::attach()
{
    if (m_attached)
        return;
    const Source& source = m_mode == VideoSourceMode::ndi ? m_ndi : m_camera;
    if (!source.addTap)
        return;
    unsigned taken = 0;
    {
        std::lock_guard guard(m_sink->lock);
        taken = ++m_sink->generation;
    }
    source.addTap(this, [sink = m_sink, taken](const VideoSample& sample) { sink->offer(sample, taken); });
    m_attached = true;
}

void LivePreview::detach()
{
    if (!m_attached)
        return;
    {
        std::lock_guard guard(m_sink->lock);
        ++m_sink->generation;
    }
    if (m_camera.removeTap)
        m_camera.removeTap(this);
    if (m_ndi.removeTap)
        m_ndi.removeTap(this);
    m_attached = false;
    m_sink->releaseIdle();
}

}  // namespace corvallet
