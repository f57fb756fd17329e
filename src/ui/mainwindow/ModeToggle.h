#pragma once

#include "ModeToggleModel.h"

#include "ui/kit/Binding.h"

#include <array>
#include <chrono>

#include <QWidget>

namespace corvallet {

class AppState;
class Scheduler;
class Ticker;

// The toolbar's Live / Playback / Director switch. A click writes the
// segment's mode to the binding (also the mode already shown); what is drawn
// as selected is read back from the binding, so a refused switch leaves the
// selection where it was.
class ModeToggle : public QWidget {
    Q_OBJECT

public:
    // The fades of the selection and the hover run on `scheduler`.
    ModeToggle(Binding<AppMode> mode, Scheduler& scheduler, QWidget* parent = nullptr);
    // Bound to the application mode: reads modeState, writes through switchMode.
    explicit ModeToggle(AppState& appState, QWidget* parent = nullptr);

    // The two-way binding every mode control of the window shares.
    static Binding<AppMode> appModeBinding(AppState& appState);

    AppMode selected() const { return m_mode.value(); }
    const ModeToggleModel& model() const { return m_model; }
    // How far each segment (Live, Playback, Director) shows its selected and
    // its hovered look now, 0 ... 1, while the 0.12 s fades run.
    double selectedAmount(AppMode segment) const;
    double hoveredAmount(AppMode segment) const;
    bool isFading() const;
    QRect segmentRect(AppMode segment) const;
    // The segment under a point, as the hover and click see it.
    std::optional<AppMode> segmentAt(const QPoint& point) const;

    // What a click on the segment does: writes its mode to the binding. The
    // accessibility tree's press of a segment comes here too.
    void choose(AppMode segment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Fade {
        std::array<double, 3> selectedFrom{};
        std::array<double, 3> hoveredFrom{};
        std::array<double, 3> selectedTo{};
        std::array<double, 3> hoveredTo{};
        std::chrono::nanoseconds startedAt{0};
    };

    void pointerAt(std::optional<AppMode> segment);
    void startFade();
    double fadeProgress() const;
    double targetSelected(int index) const;
    double targetHovered(int index) const;

    Binding<AppMode> m_mode;
    ModeToggleModel m_model;
    std::optional<AppMode> m_pointer;
    Scheduler& m_scheduler;
    Ticker* m_ticker;
    Fade m_fade;
};

}  // namespace corvallet
