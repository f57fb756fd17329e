#pragma once

#include "platform/media/VideoFrame.h"

#include <QByteArray>

#include <functional>
#include <mutex>

namespace corvallet {

// The recorder's one-shot still capture (`captureNextFrame`): a caller on any
// thread stores a callback; the next frame the recorder processes takes it
// out, is encoded as JPEG (at most 720 pixels high, quality 0.85) and the
// callback gets the bytes on the recorder's frame-processing queue. Storing
// replaces a callback that has not run; each callback runs at most once and a
// frame takes either nothing or one whole callback. A frame that cannot be
// encoded drops the callback without calling it.
class FrameCaptureSlot {
public:
    using Callback = std::function<void(const QByteArray& jpeg)>;

    static constexpr int kMaxHeight = 720;
    static constexpr double kQuality = 0.85;

    FrameCaptureSlot() = default;
    FrameCaptureSlot(const FrameCaptureSlot&) = delete;
    FrameCaptureSlot& operator=(const FrameCaptureSlot&) = delete;

    void store(Callback callback);
    bool isArmed() const;
    // Takes the callback out and clears the slot.
    Callback take();

    // For the recorder, once per processed frame; cheap when nothing is armed.
    void deliver(const VideoFrame& frame);

private:
    mutable std::mutex m_mutex;
    Callback m_callback;
};

}  // namespace corvallet
