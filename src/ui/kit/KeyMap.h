#pragma once

#include <QKeySequence>
#include <QString>
#include <Qt>

#include <cstdint>

class QKeyEvent;

namespace corvallet {

// Keyboard translation between macOS terms and Qt: Command is
// Ctrl, Option is Alt, Control is Meta, Shift is Shift. Also the macOS virtual
// key codes (ANSI layout) and "characters ignoring modifiers" that macOS
// event handlers test, so ported handlers read the same here.
class KeyMap {
public:
    // NSEvent modifier flag bits, so masks can be written as macOS code writes them.
    enum MacModifier : std::uint32_t {
        Shift = 1u << 17,
        Control = 1u << 18,
        Option = 1u << 19,
        Command = 1u << 20,
    };
    using MacModifiers = std::uint32_t;

    static Qt::KeyboardModifiers toQt(MacModifiers modifiers);
    // Keypad and group-switch bits are dropped.
    static MacModifiers fromQt(Qt::KeyboardModifiers modifiers);

    // A key equivalent ("r", "," or a named key: "return", "escape", "delete",
    // "deleteForward", "space", "tab", "upArrow", "downArrow", "leftArrow",
    // "rightArrow", "home", "end", "pageUp", "pageDown", "f1" ... "f12", or the
    // characters "\r", "\x1b", "\t", "\x7f") with macOS modifiers as a Qt
    // shortcut. An empty sequence for an unknown key.
    static QKeySequence shortcut(const QString& keyEquivalent, MacModifiers modifiers = Command);
    static int qtKeyForEquivalent(const QString& keyEquivalent);

    // The macOS virtual key code of a Qt key event (ANSI layout), -1 when
    // the key has none.
    static int macKeyCode(const QKeyEvent& event);
    static int macKeyCode(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // The Qt key for a macOS virtual key code, Qt::Key_unknown if none.
    static int qtKeyForMacKeyCode(int code);

    // The text the key produces with no modifier except Shift: lower-case
    // letters without Shift, "\r" for Return, "\x1b" for Escape, "\x7f" for
    // Backspace, U+F700... for the arrow and function keys.
    static QString charactersIgnoringModifiers(const QKeyEvent& event);
    static QString charactersIgnoringModifiers(int qtKey, Qt::KeyboardModifiers modifiers);

    // Common codes.
    static constexpr int kVKReturn = 36;
    static constexpr int kVKTab = 48;
    static constexpr int kVKSpace = 49;
    static constexpr int kVKDelete = 51;
    static constexpr int kVKEscape = 53;
    static constexpr int kVKForwardDelete = 117;
    static constexpr int kVKLeftArrow = 123;
    static constexpr int kVKRightArrow = 124;
    static constexpr int kVKDownArrow = 125;
    static constexpr int kVKUpArrow = 126;
};

}  // namespace corvallet
