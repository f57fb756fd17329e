#pragma once

#include <QPointF>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QEvent;
class QObject;
class QWidget;

namespace corvallet {

// Application-local event monitors: a handler sees every key-down, mouse-down,
// scroll-wheel ... event of the application before the widget it is aimed at,
// and may swallow it. One application event filter serves all monitors.
//
// Key-down monitors also take the ShortcutOverride that precedes a key press,
// so they see keys that a menu shortcut would otherwise consume (as macOS
// local monitors see key equivalents first); a swallowed key then reaches
// neither the shortcut nor the focused widget. An event is offered to the
// monitors once, even when Qt propagates it up the widget tree.
class EventMonitor {
public:
    // The NSEvent mask bits, so masks read as macOS code writes them
    // (left and right mouse down is 10).
    enum Mask : std::uint64_t {
        LeftMouseDown = 1ull << 1,
        LeftMouseUp = 1ull << 2,
        RightMouseDown = 1ull << 3,
        RightMouseUp = 1ull << 4,
        MouseMoved = 1ull << 5,
        LeftMouseDragged = 1ull << 6,
        RightMouseDragged = 1ull << 7,
        KeyDown = 1ull << 10,
        KeyUp = 1ull << 11,
        FlagsChanged = 1ull << 12,
        ScrollWheel = 1ull << 22,
        OtherMouseDown = 1ull << 25,
        OtherMouseUp = 1ull << 26,
    };
    using Masks = std::uint64_t;

    enum class Type { LeftMouseDown, LeftMouseUp, RightMouseDown, RightMouseUp, OtherMouseDown, OtherMouseUp,
                      MouseMoved, LeftMouseDragged, RightMouseDragged, KeyDown, KeyUp, FlagsChanged, ScrollWheel };

    // What a handler sees. `event` is the Qt event itself (QKeyEvent,
    // QMouseEvent or QWheelEvent; for key-downs possibly the ShortcutOverride).
    struct Event {
        Type type;
        QEvent* event = nullptr;
        QObject* receiver = nullptr;
        QWidget* window = nullptr;      // top-level widget of the receiver, if any
        QPointF locationInWindow;        // top-left origin, for mouse and wheel events
        QPointF globalPosition;
        int key = 0;                     // Qt key, for key events
        int macKeyCode = -1;
        Qt::KeyboardModifiers modifiers;
        bool isRepeat = false;
    };

    // Return true to swallow the event (a macOS monitor's "return nil").
    using Handler = std::function<bool(const Event& event)>;

    // Keeps a monitor installed; destroying or remove()-ing it uninstalls.
    class Token {
    public:
        Token() = default;
        ~Token();
        Token(Token&& other) noexcept;
        Token& operator=(Token&& other) noexcept;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;

        void remove();
        bool isActive() const { return m_id != 0; }
        explicit operator bool() const { return isActive(); }

    private:
        friend class EventMonitor;
        explicit Token(std::uint64_t id) : m_id(id) {}
        std::uint64_t m_id = 0;
    };

    // Main thread; needs a QApplication.
    [[nodiscard]] static Token addLocalMonitor(Masks mask, Handler handler);
    static void removeMonitor(Token& token) { token.remove(); }
    static int activeMonitorCount();
};

}  // namespace corvallet
