#pragma once

#include "ui/timeline/TimelineViewport.h"

#include <QAbstractButton>
#include <QWidget>


class QLabel;

namespace corvallet {

// One button of the control bar: a symbol tile or the "Fit" capsule.
class TimelineTileButton : public QAbstractButton {
    Q_OBJECT
public:
    TimelineTileButton(QString symbol, QString help, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return m_symbol; }
    void setCapsuleText(const QString& text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
    QString m_capsule;
};

// The overview strip: the whole take with a thumb for the visible window.
class TimelineOverviewStrip : public QWidget {
    Q_OBJECT
public:
    explicit TimelineOverviewStrip(QWidget* parent = nullptr);
    void setViewport(const TimelineViewport& viewport);
    QSize sizeHint() const override { return {120, 18}; }

signals:
    // A press or a drag at `x` of the strip's `width` while the take is
    // wider than the window.
    void dragged(double x, double width);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    TimelineViewport m_viewport;
};

// The last row of the timeline: zoom, the overview strip with the playhead
// read-out, and the loop controls. Holds no state: the scrubber hands it the
// window and hears its actions through its signals.
class TimelineControlBar : public QWidget {
    Q_OBJECT
public:
    explicit TimelineControlBar(QWidget* parent = nullptr);

    struct State {
        TimelineViewport viewport;
        QString readout;
        bool scrubbing = false;  // the read-out shows the drag in the primary style
        bool isLooping = false;
    };
    void refresh(const State& state);

    TimelineTileButton* button(const QString& symbolOrText) const;
    TimelineOverviewStrip* strip() const { return m_strip; }
    QLabel* readout() const { return m_readout; }

signals:
    void zoomOutRequested();
    void fitRequested();
    void zoomInRequested();
    void stripDragged(double x, double width);
    // The seven loop commands, in the bar's order.
    void setLoopInRequested();
    void setLoopOutRequested();
    void goToLoopInRequested();
    void goToLoopOutRequested();
    void toggleLoopRequested();
    void stopLoopRequested();
    void clearLoopRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    // Presses outside the controls go on to the timeline's seeking.
    void mousePressEvent(QMouseEvent* e) override;

private:
    using Command = void (TimelineControlBar::*)();
    TimelineTileButton* addTile(const QString& symbol, const QString& help, Command command);
    QList<TimelineTileButton*> m_buttons;
    TimelineTileButton* m_loopToggle = nullptr;
    TimelineOverviewStrip* m_strip = nullptr;
    QLabel* m_readout = nullptr;
};

}  // namespace corvallet
