#pragma once

#include "model/AnnotationShape.h"
#include "ui/kit/Binding.h"

#include <QImage>
#include <QList>
#include <QWidget>

#include <optional>

namespace corvallet {

// The surface on which a note's still is drawn on: the image fitted into the
// widget (black without one) with the shapes in red over it. A drag adds one
// shape when it ends: the stroke recogniser's clean line, arrow, ellipse or
// rectangle while snapping is on, else the freehand stroke. The host owns the
// shapes (through the binding), undo, clearing and the snapping switch.
class AnnotationDrawingCanvas : public QWidget {
    Q_OBJECT

public:
    explicit AnnotationDrawingCanvas(Binding<QList<AnnotationShape>> shapes, QWidget* parent = nullptr);

    void setImage(const std::optional<QImage>& image);
    const std::optional<QImage>& image() const { return m_image; }
    void setSnapEnabled(bool on) { m_snapEnabled = on; }
    // Rounds the canvas's corners (the capture sheet clips it at 6).
    void setCornerRadius(qreal radius);
    bool snapEnabled() const { return m_snapEnabled; }

    // The picture's rectangle inside the widget: the image's aspect fitted
    // and centred, or the whole widget without an image.
    QRectF drawingRect() const;
    // The stroke under way, in picture fractions.
    const QList<AnnotationPoint>& currentStroke() const { return m_current; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void addPoint(const QPointF& position);
    void finishStroke();

    Binding<QList<AnnotationShape>> m_shapes;
    std::optional<QImage> m_image;
    bool m_snapEnabled = true;
    qreal m_cornerRadius = 0;
    bool m_dragging = false;
    QList<AnnotationPoint> m_current;
};

}  // namespace corvallet
