#pragma once

#include <QColor>
#include <QImage>
#include <QMutex>
#include <QWidget>

#include <atomic>

namespace corvallet {

// The one video view: shows the newest frame it was given, scaled to fit (or
// to fill) once per paint, on a black background. Frames may be handed over
// from any thread; a newer frame replaces one not yet painted (newest wins),
// and many frames between two paints cost one repaint.
//
// Frames arrive as QImage for now. The media layer's VideoFrame will get an
// overload setFrame(const VideoFrame&) that converts (or wraps) it into the
// same slot; nothing else here depends on the frame's type.
class VideoView : public QWidget {
    Q_OBJECT

public:
    enum class ContentMode { Fit, Fill };

    explicit VideoView(QWidget* parent = nullptr);

    // Any thread.
    void setImage(const QImage& frame);
    void clear();

    void setContentMode(ContentMode mode);
    ContentMode contentMode() const { return m_mode; }
    void setBackgroundColor(const QColor& color);
    void setMirrored(bool horizontally);

    // The frame the next paint shows (a copy sharing the pixels).
    QImage currentImage() const;
    bool hasImage() const;
    // Frames handed over, and paints that drew a frame (tests check that
    // bursts coalesce).
    int framesReceived() const { return m_received.load(); }
    int framesPainted() const { return m_painted; }
    // Where the frame lands in the widget.
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void requestRepaint();

    mutable QMutex m_mutex;
    QImage m_image;
    std::atomic<bool> m_repaintQueued{false};
    std::atomic<int> m_received{0};
    int m_painted = 0;
    ContentMode m_mode = ContentMode::Fit;
    QColor m_background = Qt::black;
    bool m_mirrored = false;
};

}  // namespace corvallet
