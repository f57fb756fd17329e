#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace corvallet {

// The floating panel of a hover popover (meter details, the timecode arm
// switch). A tool-tip window: it never grabs the pointer or the keyboard, so
// the pointer can move between the anchor and the panel and both keep
// receiving their enter and leave events. It opens below its anchor, or above
// it when the screen has no room there, and reports the pointer entering and
// leaving it. It is a child of the anchor's window, so it never outlives it.
class HoverPanel : public QWidget {
public:
    // Takes ownership of `content`.
    HoverPanel(QWidget* anchor, QWidget* content, std::function<void(bool inside)> hovered);

    // Shows the panel next to the anchor's rectangle `anchorRect` (in the
    // anchor's coordinates; the whole anchor when empty).
    void openAt(const QRect& anchorRect = {});
    QWidget* content() const { return m_content; }
    QWidget* anchor() const { return m_anchor; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_anchor;
    QWidget* m_content;
    std::function<void(bool)> m_hovered;
};

}  // namespace corvallet
