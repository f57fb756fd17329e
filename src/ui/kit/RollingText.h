#pragma once

#include "ui/kit/Motion.h"
#include "ui/kit/PlainLabel.h"

class QPainter;
class QRectF;
class QVariantAnimation;

namespace corvallet {

// Paints `now` on one line in `box` from its left edge, centred vertically in
// the painter's font and pen, while a change from `before` rolls upwards at
// `progress` (0 just changed, 1 done): each character that differs leaves
// upwards and fades as its successor comes up from below; the ones that
// stayed stand. Texts of different lengths roll as a whole.
void paintRollingText(QPainter& painter, const QRectF& box, const QString& before, const QString& now,
                      double progress);

// A plain label whose text changes by rolling the changed characters upwards
// (a number counting up) over `animation`. With motion off or reduced the new
// text lands at once.
class RollingTextLabel : public PlainLabel {
    Q_OBJECT

public:
    explicit RollingTextLabel(Motion::Animation animation, QWidget* parent = nullptr);

    // Sets the text, rolling from the one shown (the first text lands).
    void setRollingText(const QString& text);
    bool isRolling() const;
    QString previousText() const { return m_before; }
    QVariantAnimation* roll() const { return m_roll; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Motion::Animation m_animation;
    QString m_before;
    QVariantAnimation* m_roll = nullptr;
};

}  // namespace corvallet
