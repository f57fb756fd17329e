#pragma once

#include "ui/kit/Motion.h"

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace corvallet {

// A disclosure mark: the symbol "chevron.right", turned a quarter (pointing
// down) while open. A change of state turns it over its animation (0.15 s,
// eased in and out); with motion off or reduced it turns at once.
class DisclosureChevron : public QWidget {
    Q_OBJECT

public:
    static Motion::Animation turnAnimation() { return Motion::easeInOut(0.15); }

    DisclosureChevron(int symbolSize, const QColor& tint, QWidget* parent = nullptr);

    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    // The turn drawn now, in degrees: 0 closed, 90 open.
    double turn() const { return m_turn; }

    // The chevron in `mark`, turned by `degrees` about its centre.
    static void paint(QPainter& painter, const QRectF& mark, double degrees, const QColor& tint);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_symbolSize;
    QColor m_tint;
    bool m_open = false;
    double m_turn = 0;
    QVariantAnimation* m_animation = nullptr;  // "chevronTurn" while turning
};

}  // namespace corvallet
