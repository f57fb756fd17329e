#pragma once

#include <QColor>
#include <QWidget>

namespace corvallet {

// A filled circle in a status colour, optionally with a soft glow of the
// same colour around it (painted, no effect).
class StatusDot : public QWidget {
    Q_OBJECT

public:
    explicit StatusDot(int diameter, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    // Glow in the colour at `opacity`, `radius` wide.
    void setGlow(qreal opacity, qreal radius);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_diameter;
    QColor m_color;
    qreal m_glowOpacity = 0;
    qreal m_glowRadius = 0;
};

}  // namespace corvallet
