#include "ui/kit/KeysBeforeFocus.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>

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
    // are given up here (a second window does not get them again). They
    // wait for the window that had the keyboard already, read as they were:
    // that window does not get them either (one the new window does not
    // block would take them as its key commands).
    QList<QByteArray> takeUndelivered(QWidget& window)
    {
        if (!m_delivered)
            return {};
        for (qsizetype i = m_read.size() - 1; i >= 0; --i) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(m_read.at(i).constData());
            if (Key::of(*key) == *m_delivered) {
                QList<QByteArray> after = m_read.mid(i + 1);
                m_read.remove(i + 1, m_read.size() - i - 1);
                for (const QByteArray& taken : after) {
                    if (m_withheld.size() == kKept)
                        m_withheld.removeFirst();
                    m_withheld.append(
                        {Key::of(*reinterpret_cast<const xcb_key_press_event_t*>(taken.constData())), &window});
                }
                return after;
            }
        }
        return {};
    }

    // The keys taken for `window` that have not come through are no longer
    // withheld (its keeping ended).
    void release(const QWidget& window)
    {
        m_withheld.removeIf([&](const Withheld& withheld) { return withheld.window == &window || !withheld.window; });
    }

    // Whether a person's key or click is being handled: a window shown now
    // is one they opened. (Until the main loop's next turn.)
    bool personActing() const { return m_acting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A key press is offered first as a shortcut override, which a key
        // command may take up (and open the window with) before the press
        // itself is delivered.
        const QEvent::Type type = event->type();
        const bool offered = type == QEvent::ShortcutOverride;
        const bool keyEvent = type == QEvent::KeyPress || type == QEvent::KeyRelease;
        if (offered || (keyEvent && event->spontaneous())) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            const Key delivered{type != QEvent::KeyRelease, key->nativeScanCode(), quint32(key->timestamp())};
            if (withhold(delivered, watched, !offered)) {
                // Taken for the new window: no key command of this one's.
                event->accept();
                return true;
            }
            m_delivered = delivered;
            if (type != QEvent::KeyRelease)
                acting();
        } else if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) && event->spontaneous()) {
            acting();
        }
        return false;
    }

private:
    using QObject::QObject;
    struct Key {
        bool press = false;
        quint32 code = 0;
        quint32 time = 0;
        static Key of(const xcb_key_press_event_t& key)
        {
            return {(key.response_type & 0x7f) == XCB_KEY_PRESS, key.detail, key.time};
        }
        bool operator==(const Key&) const = default;
    };
    struct Withheld {
        Key key;
        QPointer<QWidget> window;  // the window it was taken for
    };

    static const QWindow* windowOf(const QObject* receiver)
    {
        if (receiver && receiver->isWidgetType())
            return static_cast<const QWidget*>(receiver)->window()->windowHandle();
        return qobject_cast<const QWindow*>(receiver);
    }

    // A key taken for a window, on its way to another: held back. Through
    // (and no longer withheld once delivered) on its way to its own.
    bool withhold(const Key& key, const QObject* receiver, bool delivered)
    {
        for (qsizetype i = 0; i < m_withheld.size(); ++i) {
            const Withheld& withheld = m_withheld.at(i);
            if (withheld.key != key)
                continue;
            const bool elsewhere = !withheld.window || windowOf(receiver) != withheld.window->windowHandle();
            if (delivered)
                m_withheld.removeAt(i);
            return elsewhere;
        }
        return false;
    }

    void acting()
    {
        if (m_acting)
            return;
        m_acting = true;
        QMetaObject::invokeMethod(this, [this] { m_acting = false; }, Qt::QueuedConnection);
    }

    static inline KeyTrail* s_trail = nullptr;
    QList<QByteArray> m_read;
    std::optional<Key> m_delivered;
    QList<Withheld> m_withheld;
    bool m_acting = false;
};

}  // namespace

void KeysBeforeFocus::watchKeys()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !xcbConnection())
        return;
    KeyTrail::install();
}

void KeysBeforeFocus::keep(QWidget& window, Showings showings)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !xcbConnection())
        return;
    // One keeper a window (the dialogs' keeper calls this for every window
    // with a text field as it shows, the window's own code may have already).
    static const QString kKeeper = QStringLiteral("keysBeforeFocus");
    if (window.findChild<QObject*>(kKeeper, Qt::FindDirectChildrenOnly))
        return;
    (new KeysBeforeFocus(window, showings))->setObjectName(kKeeper);
}

bool KeysBeforeFocus::firstFocusTakesText(const QWidget& window)
{
    const auto takesText = [](const QWidget* widget) {
        if (const auto* line = qobject_cast<const QLineEdit*>(widget))
            return !line->isReadOnly();
        if (const auto* text = qobject_cast<const QTextEdit*>(widget))
            return !text->isReadOnly();
        if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
            return !plain->isReadOnly();
        return false;
    };
    if (const QWidget* focused = window.focusWidget())
        return takesText(focused);
    // As the toolkit chooses it when the window first gets the keyboard.
    for (const QWidget* next = window.nextInFocusChain(); next && next != &window; next = next->nextInFocusChain()) {
        if (next->window() != &window || !(next->focusPolicy() & Qt::TabFocus) || !next->isEnabled()
            || !next->isVisibleTo(&window))
            continue;
        const QWidget* proxied = next;
        while (proxied->focusProxy())
            proxied = proxied->focusProxy();
        return takesText(proxied);
    }
    return false;
}

KeysBeforeFocus::KeysBeforeFocus(QWidget& window, Showings showings)
    : QObject(&window), m_window(&window), m_showings(showings), m_bound(new QTimer(this))
{
    m_bound->setSingleShot(true);
    m_bound->setInterval(kUnfocusedHoldMs);
    connect(m_bound, &QTimer::timeout, this, [this] {
        if (m_holding && !m_focused)
            letGo("the window manager did not give it the keyboard");
    });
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
        else if (event->type() == QEvent::Hide && !m_held.isEmpty())
            letGo("it closed before it had the keyboard");
        else if (event->type() == QEvent::Hide)
            stop();
    }
    return false;
}

bool KeysBeforeFocus::holdsThisShowing() const
{
    if (m_showings == Showings::every || m_window->windowModality() != Qt::NonModal)
        return true;
    const KeyTrail* trail = KeyTrail::shared();
    return trail && trail->personActing() && firstFocusTakesText(*m_window);
}

void KeysBeforeFocus::start()
{
    if (!m_window || !m_window->isWindow() || !holdsThisShowing())
        return;
    m_windowId = quintptr(m_window->winId());
    m_holding = true;
    // Keys read with the one that opened this window, not delivered yet:
    // typed at it, so they come here first.
    if (KeyTrail* trail = KeyTrail::shared())
        m_held = trail->takeUndelivered(*m_window);
    m_focused = QGuiApplication::focusWindow() == m_window->windowHandle();
    if (m_focused && m_held.isEmpty())
        return stop();
    QCoreApplication::instance()->installNativeEventFilter(this);
    // The window typed at takes keys meanwhile: it gets none back, and
    // holds none for long.
    m_bounded = m_window->windowModality() == Qt::NonModal;
    if (m_bounded && !m_focused)
        m_bound->start();
    if (m_focused)
        handOn();
}

void KeysBeforeFocus::letGo(const char* why)
{
    qWarning("KeysBeforeFocus: %d key events typed as \"%s\" opened let go: %s", int(m_held.size()),
             qPrintable(m_window ? m_window->windowTitle() : QString()), why);
    stop();
}

void KeysBeforeFocus::stop()
{
    if (!m_holding)
        return;
    m_holding = false;
    m_bounded = false;
    m_bound->stop();
    m_held.clear();
    m_delivering = 0;
    if (KeyTrail* trail = KeyTrail::shared(); trail && m_window)
        trail->release(*m_window);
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
            m_bound->stop();
            QTimer::singleShot(0, this, [this] { handOn(); });
        } else if (focus->event != m_windowId && m_bounded && !m_focused && !sent
                   && (focus->mode == XCB_NOTIFY_MODE_NORMAL || focus->mode == XCB_NOTIFY_MODE_WHILE_GRABBED)
                   && focus->detail != XCB_NOTIFY_DETAIL_POINTER && focus->detail != XCB_NOTIFY_DETAIL_POINTER_ROOT
                   && focus->detail != XCB_NOTIFY_DETAIL_NONE) {
            // Another window of ours has the keyboard (a window opened after
            // this one, the main window given it back): keys typed from now
            // on are that window's. Let go now, before a key read in the
            // same go is held here.
            const QWidget* at = QWidget::find(WId(focus->event));
            if (at && at->window() != m_window)
                letGo("another window got the keyboard");
        }
        return false;
    }
    if (type == XCB_BUTTON_PRESS && m_bounded && !m_focused && !sent) {
        // The person clicked elsewhere: they are not typing at this window.
        // Let go now, not on the main loop's next turn: a key read in the
        // same go after the click (the main window's Stop) is the clicked
        // window's, never held here.
        const QWidget* at = QWidget::find(WId(reinterpret_cast<xcb_button_press_event_t*>(event)->event));
        if (!at || at->window() != m_window)
            letGo("a click went elsewhere");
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
