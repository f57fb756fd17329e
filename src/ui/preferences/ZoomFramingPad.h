#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace corvallet {

// The pad on which the operator places the recorded crop over a picture of
// the whole source: the source dimmed, the crop undimmed inside an accent
// outline. Dragging moves the box relative to where it was when the drag
// began, a double click re-centres it, and the arrow keys nudge it by 0.02 of
// its range. Every change is reported through centreChanged; the pad shows
// the centre it is given (setCentre), so its owner stays the one source of
// the values.
class ZoomFramingPad : public QWidget {
    Q_OBJECT

public:
    explicit ZoomFramingPad(QWidget* parent = nullptr);

    void setZoom(double zoom);
    void setCentre(double centerX, double centerY);
    // Width ÷ height of the source; sizes the pad (at least 0.2).
    void setAspect(double aspect);
    void setPadWidth(double width);
    // The source picture, drawn to fill the pad (aspect-fill).
    void setPreview(const QImage& image);

    double zoom() const { return m_zoom; }
    double centerX() const { return m_centerX; }
    double centerY() const { return m_centerY; }
    double aspect() const { return m_aspect; }
    QSizeF padSize() const;
    // The crop box in pad coordinates.
    QRectF boxRect() const;
    const std::optional<QPointF>& dragStart() const { return m_dragStart; }
    bool hasPreview() const { return !m_preview.isNull(); }

    // The input rules, public so they can be driven without events.
    void dragChanged(QPointF translation);
    void dragEnded() { m_dragStart.reset(); }
    void recentre();
    // Moves the crop by 0.02 of its range per press; false for other keys.
    bool nudge(int key);

    QSize sizeHint() const override;

signals:
    void centreChanged(double centerX, double centerY);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void change(double centerX, double centerY);
    void updateSize();

    double m_zoom = 1;
    double m_centerX = 0.5;
    double m_centerY = 0.5;
    double m_aspect = 16.0 / 9.0;
    double m_padWidth = 320;
    QImage m_preview;
    std::optional<QPointF> m_dragStart;
    QPointF m_pressPoint;
};

}  // namespace corvallet
