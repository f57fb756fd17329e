#pragma once

#include <QAbstractButton>
#include <QColor>

class QVariantAnimation;

namespace corvallet {

// The switch-style toggle: a capsule track with a sliding knob,
// optionally with its label on the left (clicking the label toggles too).
// It is a checkable button, so toggled(bool) and setChecked work as usual.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    explicit ToggleSwitch(const QString& label, QWidget* parent = nullptr);

    // Track colour when on (the accent by default).
    void setTint(const QColor& color);
    QColor tint() const { return m_tint; }
    // Smaller track (the "mini"/"small" control sizes).
    void setCompact(bool compact);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Knob position 0 (off) ... 1 (on); runs ahead of isChecked while sliding.
    qreal knobPosition() const { return m_knob; }
    QRect trackRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void slideTo(bool on);

    QColor m_tint;
    bool m_compact = false;
    qreal m_knob = 0;
    QVariantAnimation* m_anim = nullptr;
};

}  // namespace corvallet
