#pragma once

#include <QColor>
#include <QImage>
#include <QMutex>
#include <QPointF>
#include <QTransform>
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
    // Magnifies the picture as shown: `zoom` at or below 1 (or within 0.0001
    // of it) shows it whole; above, the window of 1/zoom of the view's size
    // centred on `center` (unit square, origin top left, over the picture as
    // displayed) fills the view, never showing anything outside the view's
    // own area.
    void setZoom(double zoom, QPointF center = QPointF(0.5, 0.5));
    double zoom() const { return m_zoom; }
    QPointF zoomCenter() const { return m_zoomCenter; }

    // The frame the next paint shows (a copy sharing the pixels).
    QImage currentImage() const;
    bool hasImage() const;
    // A frame was handed over and its repaint has not been queued on the
    // main thread yet (any thread): producers that convert frames skip one
    // while this holds, so they never outrun the main loop.
    bool hasFrameWaiting() const { return m_repaintQueued.load(); }
    // Frames handed over, and paints that drew a frame (tests check that
    // bursts coalesce).
    int framesReceived() const { return m_received.load(); }
    int framesPainted() const { return m_painted; }
    // Where the frame lands in the widget, before any zoom.
    QRectF imageRect() const;
    // Widget coordinates of the picture as shown to widget coordinates of
    // the picture as painted (mirror and zoom).
    QTransform displayTransform() const;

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
    double m_zoom = 1.0;
    QPointF m_zoomCenter{0.5, 0.5};
};

}  // namespace corvallet
