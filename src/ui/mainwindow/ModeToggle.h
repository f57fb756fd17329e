#pragma once

#include "ModeToggleModel.h"

#include "ui/kit/Binding.h"

#include <QWidget>

namespace corvallet {

class AppState;

// The toolbar's Live / Playback / Director switch. A click writes the
// segment's mode to the binding (also the mode already shown); what is drawn
// as selected is read back from the binding, so a refused switch leaves the
// selection where it was.
class ModeToggle : public QWidget {
public:
    ModeToggle(Binding<AppMode> mode, QWidget* parent = nullptr);
    // Bound to the application mode: reads modeState, writes through switchMode.
    explicit ModeToggle(AppState& appState, QWidget* parent = nullptr);

    // The two-way binding every mode control of the window shares.
    static Binding<AppMode> appModeBinding(AppState& appState);

    AppMode selected() const { return m_mode.value(); }
    const ModeToggleModel& model() const { return m_model; }
    QRect segmentRect(AppMode segment) const;
    // The segment under a point, as the hover and click see it.
    std::optional<AppMode> segmentAt(const QPoint& point) const;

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
    void pointerAt(std::optional<AppMode> segment);

    Binding<AppMode> m_mode;
    ModeToggleModel m_model;
    std::optional<AppMode> m_pointer;
};

}  // namespace corvallet
