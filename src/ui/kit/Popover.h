#pragma once

#include "Binding.h"
#include "Surface.h"

#include <QObject>
#include <QPointer>

class QMouseEvent;
class QTimer;
class QWidget;

namespace corvallet {

// A popover anchored to a widget: a small floating window with the popover
// material, placed on the preferred side of its anchor (flipped when the
// screen has no room there). Opened by a click on the anchor, by hovering it
// (it stays open while the pointer is over the anchor or the popover), from
// code, or bound to a flag. A click outside closes a click popover (one on the
// anchor of another click popover opens that one in its place, as the menus
// of a menu bar do). An open
// popover whose content changes size takes the new size, and one whose anchor
// moves (its row refitting, its window resized) stands again at its anchor.
class Popover : public QObject {
    Q_OBJECT

public:
    enum class Trigger { Click, Hover, Manual };
    enum class Edge { Bottom, Top, Leading, Trailing };

    // Takes ownership of `content`.
    Popover(QWidget* anchor, QWidget* content, Trigger trigger = Trigger::Click, QObject* parent = nullptr);
    ~Popover() override;

    void setPreferredEdge(Edge edge) { m_edge = edge; }
    Edge preferredEdge() const { return m_edge; }
    // Hover popovers: wait before opening and before closing after the pointer
    // left (0 acts at once).
    void setHoverDelays(int openMs, int closeMs);
    void setSurfaceStyle(const Surface::Style& style);
    void setGap(int points) { m_gap = points; }

    // Two-way: true opens, closing resets it.
    void bind(Binding<bool> isPresented);

    bool isOpen() const;
    QWidget* anchor() const { return m_anchor; }
    QWidget* content() const { return m_content; }
    QWidget* frame() const { return m_frame; }
    // The edge it opened on (after flipping).
    Edge openedEdge() const { return m_openedEdge; }

public slots:
    void open();
    void close();
    void toggle() { isOpen() ? close() : open(); }

signals:
    void opened();
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void frameHidden();
    void pointerEntered();
    void pointerLeft();
    // While open: stands again at its anchor as the anchor or a widget it
    // lies in moves or changes size (a row refitting, the window resized).
    void followAnchor(bool follow);
    // The open popup's press outside it, which closes it.
    void pressedOutside(const QMouseEvent& press);
    // A button's event that reached the closed popup's window, handed to
    // the window under its point.
    void handOn(const QMouseEvent& event);
    // The click popovers alive (on the main thread), and the one whose
    // anchor lies under a point of the screen.
    static QList<Popover*>& clickPopovers();
    // Counts the presses on click popovers' anchors and their openings (on
    // the main thread): a panel a press on its anchor asked to open opens
    // only if the count is still the one of that press.
    static quint64& clickTurn();
    Popover* clickPopoverAt(const QPoint& global) const;

    QPointer<QWidget> m_anchor;
    QList<QPointer<QWidget>> m_followed;
    QPointer<QWidget> m_content;
    QWidget* m_frame = nullptr;
    Trigger m_trigger;
    Edge m_edge = Edge::Bottom;
    Edge m_openedEdge = Edge::Bottom;
    int m_gap = 6;
    int m_openDelay = 350;
    int m_closeDelay = 200;
    QTimer* m_openTimer = nullptr;
    QTimer* m_closeTimer = nullptr;
    Binding<bool> m_binding;
    bool m_overAnchor = false;
    bool m_overFrame = false;
    // The press that closed the popup was on the anchor: the release that
    // follows it is no click of the anchor's (an anchor that is no button).
    bool m_closedByAnchorPress = false;
};

}  // namespace corvallet
