/*
 * Holds the newest frame in a slot guarded by a mutex and draws it with a single transform that
 * combines mirror and zoom. A frame from any thread is stored first, then an atomic flag lets one
 * queued call through to update() on the widget's thread. The display settings have no lock and
 * belong to that thread.
 */
#include "VideoView.h"

#include <QMetaObject>
#include <QPainter>
#include <QPointer>

namespace corvallet {

VideoView::VideoView(QWidget* parent) : QWidget(parent)
{
    // Qt no longer erases the background, so paintEvent() has to fill the whole widget itself,
    // even without a frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(16, 9);
}

void VideoView::setImage(const QImage& frame)
{
    {
        QMutexLocker lock(&m_mutex);
        m_image = frame;
    }
    ++m_received;
    requestRepaint();
}

void VideoView::clear()
{
    {
        QMutexLocker lock(&m_mutex);
        m_image = QImage();
    }
    requestRepaint();
}

void VideoView::requestRepaint()
{
    // One queued update however many frames arrive before it runs.
    if (m_repaintQueued.exchange(true))
        return;
    QPointer<VideoView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            // Cleared before update(), so a frame arriving from here on queues its own repaint.
            // One that found the flag set was already in the slot and is picked up by the coming
            // paint.
            self->m_repaintQueued = false;
            self->update();
        },
        Qt::QueuedConnection);
}

void VideoView::setContentMode(ContentMode mode)
{
    m_mode = mode;
    update();
}

void VideoView::setBackgroundColor(const QColor& color)
{
    m_background = color;
    update();
}

void VideoView::setMirrored(bool horizontally)
{
    m_mirrored = horizontally;
    update();
}

void VideoView::setZoom(double zoom, QPointF center)
{
    // Not-a-number compares false both ways; it counts as no zoom.
    const double limited = zoom > 1.0 ? zoom : 1.0;
    const QPointF centre(qBound(0.0, center.x(), 1.0), qBound(0.0, center.y(), 1.0));
    if (limited == m_zoom && centre == m_zoomCenter)
        return;
    m_zoom = limited;
    m_zoomCenter = centre;
    update();
}

QTransform VideoView::displayTransform() const
{
    const double w = width();
    const double h = height();
    QTransform t;
    t.translate(w / 2.0, h / 2.0);
    if (m_mirrored)
        t.scale(-1, 1);
    if (m_zoom > 1.0001) {
        // The window's centre is moved over the picture as displayed, so a
        // mirrored picture moves its offset the other way.
        const double reach = 1.0 - 1.0 / m_zoom;
        // With w = 400 and zoom 2, reach is 0.5: centre 0 gives tx = 100 and shows 0 to 200,
        // centre 1 gives -100 and shows 200 to 400, so the window stops at the edges.
        double tx = reach * (0.5 - m_zoomCenter.x()) * w;
        const double ty = reach * (0.5 - m_zoomCenter.y()) * h;
        if (m_mirrored)
            tx = -tx;
        t.scale(m_zoom, m_zoom);
        t.translate(tx, ty);
    }
    t.translate(-w / 2.0, -h / 2.0);
    return t;
}

QImage VideoView::currentImage() const
{
    QMutexLocker lock(&m_mutex);
    return m_image;
}

bool VideoView::hasImage() const
{
    QMutexLocker lock(&m_mutex);
    return !m_image.isNull();
}

// A 1920 × 1080 frame in a 400 × 400 view gives 400 × 225 at y = 87.5 for Fit, and about 711 × 400
// at x = -155.6 for Fill. Without a frame the rectangle is empty.
QRectF VideoView::imageRect() const
{
    QSize source;
    {
        QMutexLocker lock(&m_mutex);
        source = m_image.size();
    }
    if (source.isEmpty())
        return {};
    const QSizeF target = QSizeF(source).scaled(QSizeF(size()), m_mode == ContentMode::Fit ? Qt::KeepAspectRatio
                                                                                            : Qt::KeepAspectRatioByExpanding);
    return QRectF(QPointF((width() - target.width()) / 2.0, (height() - target.height()) / 2.0), target);
}

void VideoView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_background);
    const QImage frame = currentImage();
    if (frame.isNull())
        return;
    const QRectF target = imageRect();
    // The painter scales straight from the frame into the target: one
    // scaling per paint, no intermediate copies.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Set before the transform, so the clip is in plain widget coordinates and is not mirrored or
    // zoomed with the picture.
    p.setClipRect(rect());
    p.setTransform(displayTransform());
    p.drawImage(target, frame);
    ++m_painted;
}

}  // namespace corvallet
