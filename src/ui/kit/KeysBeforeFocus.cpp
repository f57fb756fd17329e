#include "ui/kit/KeysBeforeFocus.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstring>

namespace corvallet {

namespace {

xcb_connection_t* xcbConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

void KeysBeforeFocus::keep(QWidget& window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !xcbConnection())
        return;
    new KeysBeforeFocus(window);
}

KeysBeforeFocus::KeysBeforeFocus(QWidget& window) : QObject(&window), m_window(&window)
{
    window.installEventFilter(this);
}

KeysBeforeFocus::~KeysBeforeFocus()
{
    stop();
}

bool KeysBeforeFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::Show && !m_holding)
            start();
        else if (event->type() == QEvent::Hide)
            stop();
    }
    return false;
}

void KeysBeforeFocus::start()
{
    if (!m_window || !m_window->isWindow())
        return;
    m_windowId = quintptr(m_window->winId());
    m_holding = true;
    m_focused = QGuiApplication::focusWindow() == m_window->windowHandle();
    if (m_focused)
        return stop();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

void KeysBeforeFocus::stop()
{
    if (!m_holding)
        return;
    m_holding = false;
    m_held.clear();
    m_delivering = 0;
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool KeysBeforeFocus::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!m_holding || eventType != QByteArrayLiteral("xcb_generic_event_t"))
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    const bool sent = (event->response_type & 0x80) != 0;
    if (type == XCB_FOCUS_IN) {
        auto* focus = reinterpret_cast<xcb_focus_in_event_t*>(event);
        if (focus->event == m_windowId && focus->detail != XCB_NOTIFY_DETAIL_POINTER && !m_focused) {
            // The window has the keyboard once this event is through.
            m_focused = true;
            QTimer::singleShot(0, this, [this] { handOn(); });
        }
        return false;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    if (sent) {
        // One of ours coming back: through to the window.
        if (m_delivering > 0 && --m_delivering == 0 && m_focused && m_held.isEmpty())
            stop();
        return false;
    }
    // A key typed meanwhile: after those held, in its turn.
    QByteArray copy(reinterpret_cast<const char*>(event), sizeof(xcb_key_press_event_t));
    if (m_focused && m_held.isEmpty())
        deliver(std::move(copy));
    else
        m_held.append(std::move(copy));
    return true;
}

void KeysBeforeFocus::handOn()
{
    if (!m_holding)
        return;
    const QList<QByteArray> held = std::exchange(m_held, {});
    for (const QByteArray& event : held)
        deliver(event);
    if (m_delivering == 0)
        stop();
}

void KeysBeforeFocus::deliver(QByteArray event)
{
    xcb_connection_t* connection = xcbConnection();
    if (!connection)
        return;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event.data());
    key->event = xcb_window_t(m_windowId);
    key->child = XCB_WINDOW_NONE;
    ++m_delivering;
    xcb_send_event(connection, 0, xcb_window_t(m_windowId), XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE,
                   event.constData());
    xcb_flush(connection);
}

}  // namespace corvallet
