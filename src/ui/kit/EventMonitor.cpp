#include "EventMonitor.h"

#include "KeyMap.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

#include <vector>

namespace corvallet {

namespace {

class MonitorFilter;

struct Monitor {
    std::uint64_t id;
    EventMonitor::Masks mask;
    EventMonitor::Handler handler;
};

// What identifies one input event across Qt's propagation, where parents get
// copies of a mouse or wheel event.
struct Signature {
    QEvent::Type type = QEvent::None;
    quint64 timestamp = 0;
    int keyOrButton = 0;
    int modifiers = 0;
    QPointF global;
    bool operator==(const Signature&) const = default;
};

class MonitorFilter : public QObject {
public:
    static MonitorFilter& instance()
    {
        static MonitorFilter* filter = new MonitorFilter;
        return *filter;
    }

    std::uint64_t add(EventMonitor::Masks mask, EventMonitor::Handler handler)
    {
        const std::uint64_t id = ++m_nextId;
        m_monitors.push_back({id, mask, std::move(handler)});
        if (!m_installed && QCoreApplication::instance()) {
            QCoreApplication::instance()->installEventFilter(this);
            m_installed = true;
        }
        return id;
    }

    void remove(std::uint64_t id)
    {
        for (auto it = m_monitors.begin(); it != m_monitors.end(); ++it) {
            if (it->id == id) {
                // A handler may remove its own monitor while it runs: clear the
                // slot now, compact after dispatch.
                if (m_dispatching)
                    it->handler = nullptr;
                else
                    m_monitors.erase(it);
                break;
            }
        }
        if (activeCount() == 0 && m_installed && !m_dispatching && QCoreApplication::instance()) {
            QCoreApplication::instance()->removeEventFilter(this);
            m_installed = false;
        }
    }

    int activeCount() const
    {
        int n = 0;
        for (const Monitor& m : m_monitors)
            n += m.handler ? 1 : 0;
        return n;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        EventMonitor::Type type;
        if (!classify(event, type))
            return false;
        // The window that backs a widget tree hands each input event on to a
        // widget; the monitors see it there.
        if (watched->inherits("QWidgetWindow"))
            return false;
        const Signature sig = signatureOf(event);
        if (m_hasLast && sig == m_last && isPropagation(watched)) {
            // Qt offers an event the receiver ignored to its parents.
            m_lastReceiver = watched;
            if (event->type() == QEvent::ShortcutOverride && m_lastSwallowed)
                event->accept();
            return m_lastSwallowed;
        }
        if (event->type() == QEvent::KeyPress && m_hasOverride) {
            Signature asOverride = sig;
            asOverride.type = QEvent::ShortcutOverride;
            if (asOverride == m_override) {
                // The key press that follows an override already offered.
                m_hasOverride = false;
                m_last = sig;
                m_lastReceiver = watched;
                return m_overrideSwallowed;
            }
        }
        const bool swallowed = dispatch(type, watched, event);
        m_last = sig;
        m_hasLast = true;
        m_lastReceiver = watched;
        m_lastSwallowed = swallowed;
        if (event->type() == QEvent::ShortcutOverride) {
            m_override = sig;
            m_hasOverride = true;
            m_overrideSwallowed = swallowed;
            // An accepted override keeps the key from every shortcut; the key
            // press that follows is swallowed above.
            if (swallowed)
                event->accept();
        }
        scheduleForget();
        return swallowed;
    }

private:
    static bool isModifierKey(int key)
    {
        return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta
            || key == Qt::Key_CapsLock || key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
    }

    static bool classify(QEvent* event, EventMonitor::Type& type)
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            type = isModifierKey(key->key()) ? EventMonitor::Type::FlagsChanged : EventMonitor::Type::KeyDown;
            // Modifier changes come as key presses only.
            return !(event->type() == QEvent::ShortcutOverride && type == EventMonitor::Type::FlagsChanged);
        }
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            type = isModifierKey(key->key()) ? EventMonitor::Type::FlagsChanged : EventMonitor::Type::KeyUp;
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* m = static_cast<QMouseEvent*>(event);
            type = m->button() == Qt::LeftButton ? EventMonitor::Type::LeftMouseDown
                : m->button() == Qt::RightButton ? EventMonitor::Type::RightMouseDown
                                                  : EventMonitor::Type::OtherMouseDown;
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(event);
            type = m->button() == Qt::LeftButton ? EventMonitor::Type::LeftMouseUp
                : m->button() == Qt::RightButton ? EventMonitor::Type::RightMouseUp
                                                  : EventMonitor::Type::OtherMouseUp;
            return true;
        }
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(event);
            type = m->buttons() & Qt::LeftButton ? EventMonitor::Type::LeftMouseDragged
                : m->buttons() & Qt::RightButton ? EventMonitor::Type::RightMouseDragged
                                                  : EventMonitor::Type::MouseMoved;
            return true;
        }
        case QEvent::Wheel:
            type = EventMonitor::Type::ScrollWheel;
            return true;
        default:
            return false;
        }
    }

    static EventMonitor::Masks maskOf(EventMonitor::Type type)
    {
        switch (type) {
        case EventMonitor::Type::LeftMouseDown: return EventMonitor::LeftMouseDown;
        case EventMonitor::Type::LeftMouseUp: return EventMonitor::LeftMouseUp;
        case EventMonitor::Type::RightMouseDown: return EventMonitor::RightMouseDown;
        case EventMonitor::Type::RightMouseUp: return EventMonitor::RightMouseUp;
        case EventMonitor::Type::OtherMouseDown: return EventMonitor::OtherMouseDown;
        case EventMonitor::Type::OtherMouseUp: return EventMonitor::OtherMouseUp;
        case EventMonitor::Type::MouseMoved: return EventMonitor::MouseMoved;
        case EventMonitor::Type::LeftMouseDragged: return EventMonitor::LeftMouseDragged;
        case EventMonitor::Type::RightMouseDragged: return EventMonitor::RightMouseDragged;
        case EventMonitor::Type::KeyDown: return EventMonitor::KeyDown;
        case EventMonitor::Type::KeyUp: return EventMonitor::KeyUp;
        case EventMonitor::Type::FlagsChanged: return EventMonitor::FlagsChanged;
        case EventMonitor::Type::ScrollWheel: return EventMonitor::ScrollWheel;
        }
        return 0;
    }

    static Signature signatureOf(QEvent* event)
    {
        Signature s;
        s.type = event->type();
        if (event->type() == QEvent::MouseButtonDblClick)
            s.type = QEvent::MouseButtonPress;
        if (auto* in = dynamic_cast<QInputEvent*>(event)) {
            s.timestamp = in->timestamp();
            s.modifiers = static_cast<int>(in->modifiers());
        }
        if (auto* key = dynamic_cast<QKeyEvent*>(event)) {
            s.keyOrButton = key->key();
        } else if (auto* m = dynamic_cast<QMouseEvent*>(event)) {
            s.keyOrButton = static_cast<int>(m->button());
            s.global = m->globalPosition();
        } else if (auto* w = dynamic_cast<QWheelEvent*>(event)) {
            s.global = w->globalPosition();
            s.keyOrButton = w->angleDelta().y() * 65536 + w->angleDelta().x();
        }
        return s;
    }

    bool dispatch(EventMonitor::Type type, QObject* receiver, QEvent* event)
    {
        EventMonitor::Event e;
        e.type = type;
        e.event = event;
        e.receiver = receiver;
        if (auto* widget = qobject_cast<QWidget*>(receiver))
            e.window = widget->window();
        if (auto* key = dynamic_cast<QKeyEvent*>(event)) {
            e.key = key->key();
            e.macKeyCode = KeyMap::macKeyCode(*key);
            e.modifiers = key->modifiers();
            e.isRepeat = key->isAutoRepeat();
        } else if (auto* m = dynamic_cast<QMouseEvent*>(event)) {
            e.globalPosition = m->globalPosition();
            e.modifiers = m->modifiers();
            e.locationInWindow = e.window ? QPointF(e.window->mapFromGlobal(m->globalPosition())) : m->scenePosition();
        } else if (auto* w = dynamic_cast<QWheelEvent*>(event)) {
            e.globalPosition = w->globalPosition();
            e.modifiers = w->modifiers();
            e.locationInWindow = e.window ? QPointF(e.window->mapFromGlobal(w->globalPosition())) : w->scenePosition();
        }
        const EventMonitor::Masks bit = maskOf(type);
        bool swallowed = false;
        m_dispatching = true;
        // Monitors added by a handler see the next event, not this one.
        const std::size_t count = m_monitors.size();
        for (std::size_t i = 0; i < count && !swallowed; ++i) {
            if (!(m_monitors[i].mask & bit) || !m_monitors[i].handler)
                continue;
            const EventMonitor::Handler handler = m_monitors[i].handler;  // survives its own removal
            swallowed = handler(e);
        }
        m_dispatching = false;
        std::erase_if(m_monitors, [](const Monitor& m) { return !m.handler; });
        if (m_monitors.empty() && m_installed && QCoreApplication::instance()) {
            QCoreApplication::instance()->removeEventFilter(this);
            m_installed = false;
        }
        return swallowed;
    }

    bool isPropagation(QObject* receiver) const
    {
        auto* to = qobject_cast<QWidget*>(receiver);
        auto* from = qobject_cast<QWidget*>(m_lastReceiver.data());
        return to && from && to != from && to->isAncestorOf(from);
    }

    void scheduleForget()
    {
        if (m_forgetPending)
            return;
        m_forgetPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_forgetPending = false;
                m_hasLast = false;
                m_hasOverride = false;
            },
            Qt::QueuedConnection);
    }

    std::vector<Monitor> m_monitors;
    std::uint64_t m_nextId = 0;
    bool m_installed = false;
    bool m_dispatching = false;
    Signature m_last;
    QPointer<QObject> m_lastReceiver;
    bool m_hasLast = false;
    bool m_lastSwallowed = false;
    Signature m_override;
    bool m_hasOverride = false;
    bool m_overrideSwallowed = false;
    bool m_forgetPending = false;
};

}  // namespace

EventMonitor::Token EventMonitor::addLocalMonitor(Masks mask, Handler handler)
{
    return Token(MonitorFilter::instance().add(mask, std::move(handler)));
}

int EventMonitor::activeMonitorCount()
{
    return MonitorFilter::instance().activeCount();
}

EventMonitor::Token::~Token()
{
    remove();
}

EventMonitor::Token::Token(Token&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {}

EventMonitor::Token& EventMonitor::Token::operator=(Token&& other) noexcept
{
    if (this != &other) {
        remove();
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void EventMonitor::Token::remove()
{
    if (m_id == 0)
        return;
    MonitorFilter::instance().remove(m_id);
    m_id = 0;
}

}  // namespace corvallet
