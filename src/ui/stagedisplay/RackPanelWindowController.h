#pragma once

#include "stagedisplay/DisplayScreens.h"
#include "ui/stagedisplay/RackPanelWindow.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace corvallet {


// Takes the rack's front panel over: switches it to its 1280 by 400 mode
// when it can, covers it with the borderless panel window showing the live
// status, and logs what it did ("rack"). Showing again refits the same
// window to the (possibly new) screen. Main thread.
class RackPanelWindowController : public QObject {
    Q_OBJECT
public:
    using ContentFactory = std::function<QWidget*()>;

    RackPanelWindowController(DisplayScreens& screens, ContentFactory content, QObject* parent = nullptr);
    ~RackPanelWindowController() override;

    // The mode switch tried before showing (RackPanelMode by default; unset:
    // none).
    void setPanelModeSwitch(std::function<void(const QString& connector)> ensurePanelMode)
    {
        m_ensurePanelMode = std::move(ensurePanelMode);
    }

    void show(const DisplayScreens::Screen& screen);
    void close();

    RackPanelWindow* window() const { return m_window; }
    // Linux does not slow a background application down, so nothing more
    // than the record of it is needed while the panel shows.
    bool holdsActivity() const { return m_activity; }

    // Same display number, or both without one.
    static bool isSameDisplay(const DisplayScreens::Screen& a, const DisplayScreens::Screen& b);

private:
    DisplayScreens& m_screens;
    ContentFactory m_content;
    std::function<void(const QString& connector)> m_ensurePanelMode;
    QPointer<RackPanelWindow> m_window;
    bool m_activity = false;
};

}  // namespace corvallet
