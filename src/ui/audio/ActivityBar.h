#pragma once

#include <QColor>
#include <QWidget>

namespace corvallet {

// A small horizontal bar of the processing readouts: a faint capsule over
// the whole space with a tinted capsule filling `value` (0 ... 1) of it from
// the leading edge. Any value above nothing shows at least 3 points.
class ActivityBar : public QWidget {
    Q_OBJECT

public:
    explicit ActivityBar(QWidget* parent = nullptr);

    float value() const { return m_value; }
    void setValue(float value);
    QColor tint() const { return m_tint; }
    void setTint(const QColor& tint);

    // The filled width in a space `width` wide; non-finite results are 0.
    static qreal fillWidth(qreal width, float value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_value = 0;
    QColor m_tint;
};

}  // namespace corvallet
