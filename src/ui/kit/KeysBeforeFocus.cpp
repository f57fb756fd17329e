#include "ui/kit/KeysBeforeFocus.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstring>
#include <optional>

namespace corvallet {

namespace {

xcb_connection_t* xcbConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The key events read from the window system (the last kKept) and the
// last one delivered: what was read after it waits to be delivered.
class KeyTrail : public QObject, public QAbstractNativeEventFilter {
public:
    static constexpr qsizetype kKept = 256;

    static KeyTrail* shared() { return s_trail; }
    static void install()
    {
        if (s_trail || !qApp)
            return;
        s_trail = new KeyTrail(qApp);
        qApp->installEventFilter(s_trail);
        qApp->installNativeEventFilter(s_trail);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != QByteArrayLiteral("xcb_generic_event_t"))
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const uint8_t type = event->response_type & 0x7f;
        if ((type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) || (event->response_type & 0x80) != 0)
            return false;
        if (m_read.size() == kKept)
            m_read.removeFirst();
        m_read.append(QByteArray(reinterpret_cast<const char*>(event), sizeof(xcb_key_press_event_t)));
        // First among the application's filters when this key is delivered
        // (a filter installed later runs earlier, and one that takes the
        // key, a key command's, would hide it from this one).
        qApp->installEventFilter(this);
        return false;
    }

    // The keys read after the last one delivered, in the order read; they
    // are given up here (a second window does not get them again).
    QList<QByteArray> takeUndelivered()
    {
        if (!m_delivered)
            return {};
        for (qsizetype i = m_read.size() - 1; i >= 0; --i) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(m_read.at(i).constData());
            const bool press = (key->response_type & 0x7f) == XCB_KEY_PRESS;
            if (press == m_delivered->press && key->detail == m_delivered->code && key->time == m_delivered->time) {
                QList<QByteArray> after = m_read.mid(i + 1);
                m_read.remove(i + 1, m_read.size() - i - 1);
                return after;
            }
        }
        return {};
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // A key press is offered first as a shortcut override, which a key
        // command may take up (and open the window with) before the press
        // itself is delivered.
        const bool offered = event->type() == QEvent::ShortcutOverride;
        const bool keyEvent = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
        if (offered || (keyEvent && event->spontaneous())) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            m_delivered = Delivered{event->type() != QEvent::KeyRelease, key->nativeScanCode(),
                                    quint32(key->timestamp())};
        }
        return false;
    }

private:
    using QObject::QObject;
    struct Delivered {
        bool press = false;
        quint32 code = 0;
        quint32 time = 0;
    };
    static inline KeyTrail* s_trail = nullptr;
    QList<QByteArray> m_read;
    std::optional<Delivered> m_delivered;
};

}  // namespace

void KeysBeforeFocus::watchKeys()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !xcbConnection())
        return;
    KeyTrail::install();
}

void KeysBeforeFocus::keep(QWidget& window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !xcbConnection())
        return;
    // One keeper a window (the dialogs' keeper calls this for every dialog
    // with a text field as it shows, the window's own code may have already).
    static const QString kKeeper = QStringLiteral("keysBeforeFocus");
    if (window.findChild<QObject*>(kKeeper, Qt::FindDirectChildrenOnly))
        return;
    (new KeysBeforeFocus(window))->setObjectName(kKeeper);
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
    // Keys read with the one that opened this window, not delivered yet:
    // the window they were typed at is blocked now, so they come here first.
    if (KeyTrail* trail = KeyTrail::shared())
        m_held = trail->takeUndelivered();
    m_focused = QGuiApplication::focusWindow() == m_window->windowHandle();
    if (m_focused && m_held.isEmpty())
        return stop();
    QCoreApplication::instance()->installNativeEventFilter(this);
    if (m_focused)
        handOn();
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
