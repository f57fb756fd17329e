#include "recording/FrameCaptureSlot.h"

#include "platform/media/StillImageEncoder.h"

namespace corvallet {

void FrameCaptureSlot::store(Callback callback)
{
    Callback previous;
    {
        std::lock_guard lock(m_mutex);
        previous = std::exchange(m_callback, std::move(callback));
    }
    // Released outside the lock: it may hold the last reference to its owner.
}

bool FrameCaptureSlot::isArmed() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<bool>(m_callback);
}

FrameCaptureSlot::Callback FrameCaptureSlot::take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_callback, nullptr);
}

void FrameCaptureSlot::deliver(const VideoFrame& frame)
{
    Callback callback = take();
    if (!callback)
        return;
    const QByteArray jpeg = StillImageEncoder::jpegData(frame, kMaxHeight, kQuality);
    if (jpeg.isEmpty())
        return;
    callback(jpeg);
}

}  // namespace corvallet
