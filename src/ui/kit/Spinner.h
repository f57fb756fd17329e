#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QTimer;

namespace corvallet {

// The progress view: an indeterminate spinner of twelve spokes, or a
// ring that fills with a known fraction. Spins only while shown and while
// Motion is on (a still spinner under tests).
class Spinner : public QWidget {
    Q_OBJECT

public:
    enum class Size { Mini = 12, Small = 16, Regular = 32 };

    explicit Spinner(QWidget* parent = nullptr);
    explicit Spinner(Size size, QWidget* parent = nullptr);

    void setControlSize(Size size);
    void setColor(const QColor& color);
    // A fraction 0...1 draws a ring; none spins.
    void setProgress(std::optional<double> fraction);
    std::optional<double> progress() const { return m_progress; }
    bool isSpinning() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();

    Size m_size = Size::Small;
    QColor m_color;
    std::optional<double> m_progress;
    QTimer* m_timer = nullptr;
    int m_step = 0;
};

}  // namespace corvallet
