#pragma once

#include <QWidget>

#include <chrono>

namespace corvallet {

class Scheduler;
class Ticker;

// A toolbar chip that pulses for as long as it is on screen: its pulse starts
// off each time it appears and swings between its two looks every half
// period. It is redrawn about 30 times a second on an injected scheduler,
// only while shown, and only its own rectangle.
class ToolbarPulsingChip : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::nanoseconds kFrame{33'333'333};

    ToolbarPulsingChip(std::chrono::nanoseconds halfPeriod, Scheduler& scheduler, QWidget* parent = nullptr);

    // 0 (pulse off) ... 1 (pulse on).
    double pulse() const;
    bool isPulsing() const;
    int paintCount() const { return m_paintCount; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) final;
    virtual void paintChip(class QPainter& painter, double pulse) = 0;

private:
    std::chrono::nanoseconds m_halfPeriod;
    Scheduler& m_scheduler;
    Ticker* m_ticker;
    std::chrono::nanoseconds m_appearedAt{0};
    int m_paintCount = 0;
};

}  // namespace corvallet
