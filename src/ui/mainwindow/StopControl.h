#pragma once

#include "StopHoldModel.h"

#include "foundation/Clock.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace corvallet {

class AppState;
class Ticker;

// The toolbar's stop control: a red capsule "Stop", or in a show session
// "Hold to stop" with a fill that runs across while it is held. The fill is
// redrawn on a ticker that runs only while it moves; the completion of a hold
// is scheduled work that dies with the control.
class StopControl : public QWidget {
    Q_OBJECT

public:
    StopControl(bool holdToStop, std::function<void()> onStop, Scheduler& scheduler, QWidget* parent = nullptr);
    // The toolbar's control: hold to stop while the session type is a show
    // (following changes at once), and stopping files the toolbar's stop
    // request on the application state.
    explicit StopControl(AppState& appState, QWidget* parent = nullptr);
    ~StopControl() override;

    // The toolbar's stop action: a held-or-confirmed stop from "toolbar";
    // unless refused, the stop counts as manual.
    static void stopFromToolbar(AppState& appState);

    void setHoldToStop(bool hold);
    const StopHoldModel& model() const { return m_model; }
    double progress() const;
    bool fillTickerRunning() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The font of its words, and where they are drawn (right of the symbol,
    // inside the capsule's padding). Its width holds the longer of its two
    // labels, whichever it shows.
    static QFont textFont();
    static int longestTitleWidth();
    QRect textRect() const;
    // The words drawn: the behaviour's own, or "Stop" where the control is
    // narrower than those need, never words cut short.
    QString shownTitle() const;
    // What a press let go before the hold completed shows beside the control.
    static QString holdHint();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::chrono::nanoseconds now() const;
    // Where the symbol starts: the symbol and the words centred.
    int symbolLeft() const;
    void holdCompleted();
    void cancelHold();
    void syncTicker();

    StopHoldModel m_model;
    std::function<void()> m_onStop;
    Scheduler& m_scheduler;
    Ticker* m_ticker;
    DelayedWork m_completion;
    QPointF m_pressPoint;
    bool m_plainPressed = false;
};

}  // namespace corvallet
