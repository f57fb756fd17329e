#pragma once

#include "platform/media/VideoFrame.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace corvallet {

// The recorder's one-shot still capture (`captureNextFrame`): a caller on any
// thread stores a callback; the next frame the recorder processes takes it
// out, is encoded as JPEG (at most 720 pixels high, quality 0.85) and the
// callback gets the bytes on the recorder's frame-processing queue. Each
// callback runs at most once and a frame takes either nothing or whole
// callbacks. A frame that cannot be encoded drops its callbacks without
// calling them.
//
// A callback is stored under a key: storing replaces the callback of the same
// key that has not run, and leaves those of other keys (two phones' drafts
// asked within one frame each get that frame, the moment each was asked at).
// The callbacks of the null key are the plain store()/take() (the note
// sheet's; each other asker of the note frames has a key of its own). At most
// kMostArmed keys wait at once, each held by a device (a crew page's
// network; none for this computer's own): one more puts out the oldest key
// of the device holding the most (entryGivingWay), so a phone asking for
// frame after frame puts out only its own. A key put out so is told (its
// `givenWay`, run on the storing thread outside the lock): its asker takes
// the picture another way. Replaced by its own key, taken or cleared, it is
// not.
class FrameCaptureSlot {
public:
    using Callback = std::function<void(const QByteArray& jpeg)>;
    using GivenWay = std::function<void()>;

    static constexpr int kMaxHeight = 720;
    static constexpr double kQuality = 0.85;
    static constexpr int kMostArmed = 64;

    FrameCaptureSlot() = default;
    FrameCaptureSlot(const FrameCaptureSlot&) = delete;
    FrameCaptureSlot& operator=(const FrameCaptureSlot&) = delete;

    void store(Callback callback) { store(QUuid(), std::move(callback)); }
    void store(const QUuid& key, Callback callback, const QString& device = QString(), GivenWay givenWay = {});
    // Whether any callback waits.
    bool isArmed() const;
    bool isArmed(const QUuid& key) const;
    // Takes the callback of `key` out (the null key's by default).
    Callback take(const QUuid& key = QUuid());
    // Drops every waiting callback.
    void clear();

    // For the recorder, once per processed frame; cheap when nothing is armed.
    void deliver(const VideoFrame& frame);

private:
    mutable std::mutex m_mutex;
    struct Armed {
        QUuid key;
        QString device;
        Callback callback;
        GivenWay givenWay;
    };
    // Oldest first.
    std::vector<Armed> m_callbacks;
};

}  // namespace corvallet
