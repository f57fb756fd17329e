#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace corvallet {

// An invisible layer behind the toolbar: pressing and dragging it moves the
// window (the window system's own move, so the first click into an inactive
// window already drags), and a double click maximises, minimises or does
// nothing as the desktop's title-bar preference says. A third click of a
// triple click is a press again, so it drags.
class WindowDragHandle : public QWidget {
    Q_OBJECT

public:
    enum class DoubleClickAction { Zoom, Minimize, None };

    explicit WindowDragHandle(QWidget* parent = nullptr);

    // The desktop's double-click preference as text ("Minimize", "None",
    // anything else or empty zooms); read on each double click. Without one
    // a double click zooms.
    void setDoubleClickPreference(std::function<QString()> preference) { m_preference = std::move(preference); }
    static DoubleClickAction actionFor(const QString& preference);

    int dragsStarted() const { return m_dragsStarted; }

signals:
    // The double click's action, after it was carried out.
    void doubleClicked(corvallet::WindowDragHandle::DoubleClickAction action);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::function<QString()> m_preference;
    int m_dragsStarted = 0;
};

}  // namespace corvallet
