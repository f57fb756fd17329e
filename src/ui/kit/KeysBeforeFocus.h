#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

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
    // Lives as the window's child, watching each showing; one a window (a
    // later call does nothing).
    static void keep(QWidget& window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    explicit KeysBeforeFocus(QWidget& window);
    ~KeysBeforeFocus() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void start();
    void stop();
    void deliver(QByteArray event);
    void handOn();

    QPointer<QWidget> m_window;
    quintptr m_windowId = 0;
    bool m_holding = false;
    bool m_focused = false;
    int m_delivering = 0;
    QList<QByteArray> m_held;
};

}  // namespace corvallet
