/*
 * Turns mouse drags over a fitted picture into annotation shapes, and paints the picture, the
 * finished shapes and the stroke under way. Press and move collect points in m_current as
 * fractions of drawingRect(), so a stroke keeps its place on the picture when the widget is
 * resized. The release turns the points into one shape and writes the longer list to the binding.
 * Painting and point capture share drawingRect(), which keeps the ink under the cursor.
 */
#include "ui/notes/AnnotationDrawingCanvas.h"

#include "project/StrokeRecognition.h"
#include "ui/notes/AnnotationDrawing.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace corvallet {

AnnotationDrawingCanvas::AnnotationDrawingCanvas(Binding<QList<AnnotationShape>> shapes, QWidget* parent)
    : QWidget(parent), m_shapes(std::move(shapes))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    // With a binding that cannot be observed, changes made by the host bring no repaint; only the
    // canvas's own update() calls do.
    if (m_shapes.isObservable())
        m_shapes.observe(this, [this] { update(); });
}

void AnnotationDrawingCanvas::setImage(const std::optional<QImage>& image)
{
    m_image = image;
    update();
}

void AnnotationDrawingCanvas::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    // Rounded corners leave pixels outside the clip unpainted, so the widget may claim opaque
    // painting only without a radius; otherwise the parent's background would not be drawn there.
    setAttribute(Qt::WA_OpaquePaintEvent, radius <= 0);
    update();
}

QRectF AnnotationDrawingCanvas::drawingRect() const
{
    const double sw = width();
    const double sh = height();
    QSizeF size(sw, sh);
    if (m_image && m_image->width() > 0 && m_image->height() > 0) {
        const double aspect = double(m_image->width()) / double(m_image->height());
        // A 1920 x 1080 image in a 420 x 250 widget needs a height of 236.25, which is less than
        // 250, so the width rules: 420 x 236.25, with 6.875 left above and below.
        size = sh < sw / aspect ? QSizeF(sh * aspect, sh) : QSizeF(sw, sw / aspect);
    }
    return QRectF(QPointF((sw - size.width()) / 2, (sh - size.height()) / 2), size);
}

void AnnotationDrawingCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_cornerRadius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(this->rect()), m_cornerRadius, m_cornerRadius);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipPath(clip);
    }
    const QRectF rect = drawingRect();
    // Every host shows the canvas on black, also around a fitted picture.
    p.fillRect(this->rect(), Qt::black);
    if (m_image && !m_image->isNull())
        p.drawImage(rect, *m_image);
    QList<AnnotationShape> shapes = m_shapes.isValid() ? m_shapes.value() : QList<AnnotationShape>{};
    // The stroke under way shows from its second point, the same threshold at which finishStroke()
    // keeps it.
    if (m_current.size() >= 2)
        shapes.append(AnnotationShape::freehand(m_current));
    // The drawing's own coordinates start at the picture's corner.
    p.translate(rect.topLeft());
    drawAnnotationShapes(shapes, p, QRectF(QPointF(0, 0), rect.size()));
}

void AnnotationDrawingCanvas::addPoint(const QPointF& position)
{
    const QRectF rect = drawingRect();
    const QPointF local = position - rect.topLeft();
    // The tests avoid a division by zero when the widget has no width or height.
    m_current.append(AnnotationPoint{rect.width() > 0 ? local.x() / rect.width() : 0.0,
                                     rect.height() > 0 ? local.y() / rect.height() : 0.0});
    update();
}

void AnnotationDrawingCanvas::finishStroke()
{
    m_dragging = false;
    // Emptying m_current before the binding is set keeps a repaint caused by the change from
    // drawing the stroke twice.
    const QList<AnnotationPoint> stroke = std::exchange(m_current, {});
    if (stroke.size() > 1) {
        QList<AnnotationShape> shapes = m_shapes.value();
        shapes.append(m_snapEnabled ? recognizeStroke(stroke) : AnnotationShape::freehand(stroke));
        m_shapes.set(shapes);
    }
    update();
}

void AnnotationDrawingCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    m_current.clear();
    addPoint(event->position());
}

void AnnotationDrawingCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        addPoint(event->position());
}

void AnnotationDrawingCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    // The end of a drag adds no point of its own: a tap stays one point and
    // draws nothing.
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    finishStroke();
}

}  // namespace corvallet
