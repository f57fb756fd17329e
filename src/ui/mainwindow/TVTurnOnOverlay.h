#pragma once

#include "foundation/Clock.h"
#include "ui/mainwindow/TVTurnOnFrame.h"

#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

namespace corvallet {

class Ticker;

// The television turn-on effect over the widget it is laid on (the mode
// area): it follows that widget's size, never takes a click, and is hidden
// between effects so it costs nothing while the picture plays. trigger()
// plays it once; a trigger while it plays is ignored, and the end re-arms it.
class TVTurnOnOverlay : public QWidget {
    Q_OBJECT

public:
    // `scheduler` none: the main thread's. Frames are drawn about 60 times a
    // second while the effect plays.
    explicit TVTurnOnOverlay(QWidget* over, Scheduler* scheduler = nullptr);
    ~TVTurnOnOverlay() override;

    void trigger();
    bool isActive() const { return m_active; }
    // The frame drawn now; none while idle.
    std::optional<TVTurnOnFrame> frame() const { return m_frame; }
    int playCount() const { return m_playCount; }

signals:
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void advance();
    void finish();

    Scheduler& m_scheduler;
    std::unique_ptr<Ticker> m_ticker;
    DelayedWork m_end;
    std::chrono::nanoseconds m_start{0};
    std::optional<TVTurnOnFrame> m_frame;
    bool m_active = false;
    int m_playCount = 0;
};

}  // namespace corvallet
