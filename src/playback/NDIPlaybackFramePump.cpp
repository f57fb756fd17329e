/*
 * Feeds the NDI sender from a repeating timer on the playback clock queue, with the player's new
 * picture or a placeholder when nothing is loaded. The handler and the video output live in a
 * shared block under one mutex, which the setters write and each tick copies. The timer holds that
 * block weakly, so a tick never reaches the pump object itself. The placeholder is drawn on first
 * need and kept for the whole process under a mutex of its own.
 */
#include "playback/NDIPlaybackFramePump.h"

#include "foundation/Timer.h"

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <chrono>

namespace corvallet {

// Read on the clock queue, swapped on the main thread: under one small lock.
struct NDIPlaybackFramePump::Shared {
    std::mutex mutex;
    FrameHandler onFrame;
    VideoOutput output;
    bool hasItem = false;
};

namespace {

// A function-local static is built on first use, and C++ makes that construction thread-safe.
std::mutex& ndiPlaceholderMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<VideoFrame>& ndiPlaceholderKept()
{
    static std::optional<VideoFrame> kept;
    return kept;
}

}  // namespace

NDIPlaybackFramePump::NDIPlaybackFramePump(Scheduler& playbackClockQueue)
    : m_queue(playbackClockQueue), m_shared(std::make_shared<Shared>())
{
}

// A tick already running on the queue holds its own reference to the shared block, so the block
// outlives the pump until that tick ends.
NDIPlaybackFramePump::~NDIPlaybackFramePump()
{
    setNDIPlaybackPump(false);
}

void NDIPlaybackFramePump::setOnNDIPlaybackFrame(FrameHandler handler)
{
    const std::lock_guard lock(m_shared->mutex);
    m_shared->onFrame = std::move(handler);
}

void NDIPlaybackFramePump::setVideoOutput(VideoOutput output)
{
    const std::lock_guard lock(m_shared->mutex);
    // Must come before the move below, which leaves `output` in no state to be tested.
    m_shared->hasItem = output != nullptr;
    m_shared->output = std::move(output);
}

bool NDIPlaybackFramePump::hasItem() const
{
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->hasItem;
}

void NDIPlaybackFramePump::setNDIPlaybackPump(bool enabled)
{
    if (!enabled) {
        if (m_pumpTimer) {
            m_pumpTimer->cancel();
            m_pumpTimer.reset();
        }
        return;
    }
    // Switching on again must not replace the timer, or the rhythm of the ticks would restart.
    if (m_pumpTimer)
        return;
    m_pumpTimer = std::make_unique<Timer>(m_queue);
    // The tick holds the shared state only, never the pump itself.
    const std::weak_ptr<Shared> weak = m_shared;
    // The period is a whole number of nanoseconds: 1,000,000,000 / 30 gives 33,333,333.
    m_pumpTimer->scheduleRepeating(std::chrono::nanoseconds(0),
                                   std::chrono::nanoseconds(std::chrono::seconds(1)) / kFramesPerSecond, [weak] {
                                       if (const auto shared = weak.lock())
                                           pump(*shared);
                                   });
}

bool NDIPlaybackFramePump::isPumping() const
{
    return m_pumpTimer != nullptr;
}

void NDIPlaybackFramePump::pumpNDIPlaybackFrame()
{
    pump(*m_shared);
}

void NDIPlaybackFramePump::pump(Shared& shared)
{
    // Both functions are copied under the lock and called after it is released, so a slow decode
    // never blocks the setters and a handler may call them without deadlock. A handler swapped
    // during a tick can therefore still get that tick's frame.
    FrameHandler onFrame;
    VideoOutput output;
    bool hasItem = false;
    {
        const std::lock_guard lock(shared.mutex);
        onFrame = shared.onFrame;
        output = shared.output;
        hasItem = shared.hasItem;
    }
    if (!onFrame)
        return;
    if (hasItem && output) {
        // Nothing new (a paused player): nothing is sent.
        if (auto frame = output())
            onFrame(*frame);
        return;
    }
    if (auto placeholder = ndiPlaceholderFrame())
        onFrame(*placeholder);
}

std::optional<VideoFrame> NDIPlaybackFramePump::ndiPlaceholderFrame()
{
    // Held through the drawing as well, so two callers arriving together can't both paint the
    // picture.
    const std::lock_guard lock(ndiPlaceholderMutex());
    std::optional<VideoFrame>& kept = ndiPlaceholderKept();
    if (kept)
        return kept;
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, kPlaceholderWidth, kPlaceholderHeight);
    if (frame.isNull() || !frame.mutableData(0))
        return std::nullopt;
    // Premultiplied ARGB32 in memory on a little-endian machine is B, G, R, A:
    // the frame's own bytes are painted in place.
    QImage canvas(frame.mutableData(0), kPlaceholderWidth, kPlaceholderHeight, frame.bytesPerLine(0),
                  QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return std::nullopt;
    // The fill is opaque, so premultiplied and plain colour values are the same here.
    canvas.fill(QColor::fromRgbF(0.08f, 0.08f, 0.08f, 1.0f));
    // Fonts need the GUI application; without one (tools, tests of other
    // parts) the picture stays plain grey.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The painter lives in this inner scope so that it has finished with the canvas before the
        // frame is kept.
        QPainter painter(&canvas);
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(48);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(QColor::fromRgbF(0.7f, 0.7f, 0.7f, 1.0f));
        painter.drawText(QRect(0, 0, kPlaceholderWidth, kPlaceholderHeight), Qt::AlignCenter,
                         QString::fromLatin1(kPlaceholderText));
    }
    kept = frame;
    return kept;
}

}  // namespace corvallet
