#pragma once

#include "ui/timeline/TimelineViewport.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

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
    std::function<void(double x, double width)> onDrag;
    QSize sizeHint() const override { return {120, 18}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    TimelineViewport m_viewport;
};

// The last row of the timeline: zoom, the overview strip with the playhead
// read-out, and the loop controls. Holds no state: the scrubber hands it the
// window and reads its actions back through the hooks.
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

    std::function<void()> onZoomOut;
    std::function<void()> onFit;
    std::function<void()> onZoomIn;
    std::function<void(double x, double width)> onStripDrag;
    // The seven loop commands, in the bar's order.
    std::function<void()> onSetLoopIn;
    std::function<void()> onSetLoopOut;
    std::function<void()> onGoToLoopIn;
    std::function<void()> onGoToLoopOut;
    std::function<void()> onToggleLoop;
    std::function<void()> onStopLoop;
    std::function<void()> onClearLoop;

    TimelineTileButton* button(const QString& symbolOrText) const;
    TimelineOverviewStrip* strip() const { return m_strip; }
    QLabel* readout() const { return m_readout; }

protected:
    void paintEvent(QPaintEvent*) override;
    // Presses outside the controls go on to the timeline's seeking.
    void mousePressEvent(QMouseEvent* e) override;

private:
    TimelineTileButton* addTile(const QString& symbol, const QString& help, std::function<void()>* hook);
    QList<TimelineTileButton*> m_buttons;
    TimelineTileButton* m_loopToggle = nullptr;
    TimelineOverviewStrip* m_strip = nullptr;
    QLabel* m_readout = nullptr;
};

}  // namespace corvallet
