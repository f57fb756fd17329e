#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace corvallet {

// The 9-point strip between the picture and the side panel: a hairline with
// a grip over it; dragging left widens the panel (which lies to its right),
// always within the allowed range.
class SideSplitHandle : public QWidget {
    Q_OBJECT

public:
    SideSplitHandle(std::function<double()> width, std::function<void(double)> setWidth, double lower, double upper,
                    QWidget* parent = nullptr);

    bool isHovering() const { return m_hovering; }
    // One drag step, `dx` the pointer's horizontal travel since the drag began.
    void dragChanged(double dx);
    void dragEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<double()> m_width;
    std::function<void(double)> m_setWidth;
    double m_lower;
    double m_upper;
    bool m_hovering = false;
    std::optional<double> m_startWidth;
    double m_pressX = 0;
};

}  // namespace corvallet
