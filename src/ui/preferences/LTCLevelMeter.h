#pragma once

#include <QColor>
#include <QWidget>

namespace corvallet {

// The LTC input's level as a horizontal bar: the tint up to 0.7, yellow up
// to 0.85, red above.
class LTCLevelMeter : public QWidget {
    Q_OBJECT

public:
    explicit LTCLevelMeter(QWidget* parent = nullptr);

    void setLevel(float level);
    float level() const { return m_level; }
    void setTint(const QColor& tint);
    QColor tint() const { return m_tint; }

    static constexpr float kYellowFrom = 0.7f;
    static constexpr float kRedFrom = 0.85f;

    QSize sizeHint() const override { return {180, 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_level = 0;
    QColor m_tint;
};

}  // namespace corvallet
