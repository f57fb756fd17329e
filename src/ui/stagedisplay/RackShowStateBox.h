#pragma once

#include "model/ShowStateDisplay.h"

#include <QWidget>

#include <functional>

namespace corvallet {

class Scheduler;
class Ticker;

// The show-state widget on the rack's front panel: a 150 by 72 point box
// with 16 points around it, read again once a second (the countdown to the
// curtain, the act or interval running, the total at the end). Nothing
// shows while the display is hidden.
class RackShowStateBox : public QWidget {
    Q_OBJECT
public:
    using Source = std::function<ShowStateDisplay()>;

    // `scheduler`: where the one-second tick runs; the main thread's when null.
    explicit RackShowStateBox(Source source, Scheduler* scheduler = nullptr, QWidget* parent = nullptr);

    const ShowStateDisplay& display() const { return m_display; }
    // Reads the source again (the tick does this every second).
    void refresh();

    QSize sizeHint() const override { return {150 + 32, 72 + 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Source m_source;
    ShowStateDisplay m_display;
    Ticker* m_ticker = nullptr;
};

}  // namespace corvallet
