#pragma once

#include "ui/kit/PlainLabel.h"
#include <QLabel>

#include <functional>

namespace corvallet {

class Scheduler;
class Ticker;

// A small monospaced time label that reads its clock four times a second
// and shows the formatted text unchanged, however often the clock moves in
// between, while it is on screen. Ticks on the given Scheduler (the main
// thread's by default).
class PlayheadLabel : public PlainLabel {
    Q_OBJECT

public:
    PlayheadLabel(std::function<double()> now, std::function<QString(double)> format, Scheduler* scheduler = nullptr,
                  QWidget* parent = nullptr);

    // Reads the clock now (also done on every tick).
    void tick();

private:
    std::function<double()> m_now;
    std::function<QString(double)> m_format;
    Ticker* m_ticker = nullptr;
};

}  // namespace corvallet
