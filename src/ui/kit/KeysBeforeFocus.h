#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace corvallet {

// Keys typed the moment a window shows, before the window manager has given
// it the keyboard, reach the window rather than nothing. Under X the keys go
// on to the window that had the keyboard; a sheet's parent is blocked by the
// sheet, so they would be dropped. From the window's showing until the keys
// held back are through, every key event is held, and once the window has
// the keyboard they are delivered to it again, in the order typed. Where the
// window manager never gives it the keyboard they go with the window. Other
// platforms give a new window the keyboard as it shows: nothing to do there.
//
// The key that opens the window is often read together with those typed
// right after it (a busy main thread reads what waited in one go): those
// were read from the window system already and wait for the window that had
// the keyboard, which the new window then blocks. So the keys read are
// followed (watchKeys): as a window shows, the keys read after the last one
// delivered are held for it too, ahead of those typed later. Main thread.
class KeysBeforeFocus : public QObject, public QAbstractNativeEventFilter {
public:
    // Once, after the application object is made (main() calls it; later
    // calls do nothing): follows the keys read from the window system and
    // those delivered, for keep()'s windows.
    static void watchKeys();
    // Which showings hold the keys.
    enum class Showings {
        // Every one (the window's own code knows it is typed at as it opens).
        every,
        // The dialogs' keeper's rule: a window that blocks the one typed at
        // (modal) at every showing; one that does not only when a person's
        // key or click opens it with a text field first to take the keyboard,
        // and then for a bounded moment (kUnfocusedHold): until the window
        // manager gives it the keyboard, the person clicks elsewhere, another
        // window of ours gets the keyboard or it hides. What is held for one the window manager keeps in the
        // background is let go (said in the log), never handed to the window
        // that had the keyboard (its Space and Return are Record and Stop).
        asOpened,
    };
    static constexpr int kUnfocusedHoldMs = 5000;

    // Lives as the window's child, watching each showing; one a window (a
    // later call does nothing).
    static void keep(QWidget& window, Showings showings = Showings::every);
    // Whether a window's first focus (its focus widget, else the first in
    // its tab chain) takes text.
    static bool firstFocusTakesText(const QWidget& window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    KeysBeforeFocus(QWidget& window, Showings showings);
    ~KeysBeforeFocus() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool holdsThisShowing() const;
    void start();
    void letGo(const char* why);
    void stop();
    void deliver(QByteArray event);
    void handOn();

    QPointer<QWidget> m_window;
    Showings m_showings = Showings::every;
    quintptr m_windowId = 0;
    bool m_bounded = false;
    QTimer* m_bound = nullptr;
    bool m_holding = false;
    bool m_focused = false;
    int m_delivering = 0;
    QList<QByteArray> m_held;
};

}  // namespace corvallet
