#include "ui/preferences/SourcePreviewFeed.h"

#include "platform/media/StillImageEncoder.h"
#include "platform/media/VideoSample.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"

#include <QMetaObject>

#include <chrono>
#include <mutex>

namespace corvallet {

// What the delivering threads hold: the feed may go while a frame is being
// converted, so they reach it only through here, under the lock.
struct SourcePreviewFeed::Sink {
    std::mutex lock;
    SourcePreviewFeed* feed = nullptr;
    unsigned generation = 0;
    std::chrono::steady_clock::time_point last{};
    // The source's pictures are converted one at a time (a mode change may
    // overlap the old source's last picture with the new one's first), with
    // one scaler and the memory of the pictures the feed still holds.
    std::mutex converting;
    StillImageConverter converter{2};

    void offer(const VideoSample& sample)
    {
        if (!sample.image)
            return;
        unsigned taken = 0;
        {
            std::lock_guard guard(lock);
            const auto now = std::chrono::steady_clock::now();
            if (!feed || now - last < std::chrono::milliseconds(66))
                return;
            last = now;
            taken = generation;
        }
        QImage image;
        {
            std::lock_guard guard(converting);
            image = converter.convert(*sample.image, kMaxHeight, StillImageEncoder::Downscale::sharp);
        }
        if (image.isNull())
            return;
        std::lock_guard guard(lock);
        if (!feed)
            return;
        SourcePreviewFeed* target = feed;
        QMetaObject::invokeMethod(target, [target, image, taken] { target->deliver(image, taken); }, Qt::QueuedConnection);
    }
};

SourcePreviewFeed::SourcePreviewFeed(CameraManager* camera, NDIManager* ndi, QObject* parent)
    : QObject(parent), m_camera(camera), m_ndi(ndi), m_sink(std::make_shared<Sink>())
{
    m_sink->feed = this;
}

SourcePreviewFeed::~SourcePreviewFeed()
{
    detach();
    std::lock_guard guard(m_sink->lock);
    m_sink->feed = nullptr;
}

void SourcePreviewFeed::setMode(VideoSourceMode mode)
{
    if (mode == m_mode)
        return;
    detach();
    m_mode = mode;
    m_latest = QImage();
    emit frameReady(m_latest);
    if (m_active)
        attach();
}

void SourcePreviewFeed::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        attach();
    else
        detach();
}

void SourcePreviewFeed::attach()
{
    if (m_attached)
        return;
    {
        // Pictures still on their way from an earlier attachment are dropped.
        std::lock_guard guard(m_sink->lock);
        m_generation = ++m_sink->generation;
        m_sink->last = {};
    }
    auto tap = [sink = m_sink](const VideoSample& sample) { sink->offer(sample); };
    if (m_mode == VideoSourceMode::camera && m_camera)
        m_camera->addPreviewTap(this, tap);
    else if (m_mode == VideoSourceMode::ndi && m_ndi)
        m_ndi->addPreviewTap(this, tap);
    m_attached = true;
}

void SourcePreviewFeed::detach()
{
    if (!m_attached)
        return;
    if (m_camera)
        m_camera->removePreviewTap(this);
    if (m_ndi)
        m_ndi->removePreviewTap(this);
    m_attached = false;
}

void SourcePreviewFeed::deliver(const QImage& image, unsigned generation)
{
    // A picture of the source before a mode change.
    if (generation != m_generation)
        return;
    m_latest = image;
    emit frameReady(image);
}

}  // namespace corvallet
