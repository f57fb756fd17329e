#include "WindowRegistry.h"

#include "FrameOnScreen.h"
#include "TransientWindows.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace corvallet {

WindowRegistry::WindowRegistry(QObject* parent) : QObject(parent) {}

WindowRegistry::~WindowRegistry()
{
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
        if (*it)
            (*it)->removeEventFilter(this);
    }
}

WindowRegistry& WindowRegistry::shared()
{
    static WindowRegistry* registry = new WindowRegistry;
    return *registry;
}

void WindowRegistry::registerWindow(const QString& id, Factory factory)
{
    m_factories.insert(id, std::move(factory));
}

QStringList WindowRegistry::registeredIds() const
{
    QStringList ids = m_factories.keys();
    ids.sort();
    return ids;
}

QWidget* WindowRegistry::open(const QString& id)
{
    QPointer<QWidget> w = m_windows.value(id);
    const bool fresh = !w;
    // The window the person opens it from, before the new one takes the
    // keyboard.
    QPointer<QWidget> opener = QApplication::activeWindow();
    if (!opener)
        opener = TransientWindows::parentFor(nullptr);
    if (!w) {
        const auto it = m_factories.constFind(id);
        if (it == m_factories.constEnd() || !*it) {
            qWarning("WindowRegistry: no window registered as \"%s\"", qPrintable(id));
            return nullptr;
        }
        w = (*it)();
        if (!w)
            return nullptr;
        w->setAttribute(Qt::WA_DeleteOnClose, true);
        w->setProperty("corvallet.windowId", id);
        w->installEventFilter(this);
        QWidget* raw = w;
        connect(w, &QObject::destroyed, this, [this, id, raw] { forget(id, raw); });
        m_windows.insert(id, w);
        // Its size and its parts are set before it first shows: a size
        // asked for once it is mapped can meet the window manager's answer
        // to the map, which leaves it at the older size on the screen.
        emit windowMade(id);
        if (!w)
            return nullptr;
        // Where it stood when last closed, else centred on the window it is
        // opened from; never where the window manager's placement would put
        // it (the screen's corner), and always on the screen's free area.
        const auto last = m_lastFrames.constFind(id);
        FrameOnScreen::keepOpeningAt(*w, opener && opener != w ? opener.data() : nullptr,
                                     last != m_lastFrames.constEnd() ? std::optional<QPoint>(*last) : std::nullopt);
    }
    if (w->isMinimized())
        w->showNormal();
    else
        w->show();
    w->raise();
    w->activateWindow();
    if (fresh)
        emit windowOpened(id);
    return w;
}

bool WindowRegistry::close(const QString& id)
{
    QPointer<QWidget> w = m_windows.value(id);
    if (!w)
        return true;
    if (!w->close())
        return false;
    forget(id, w);
    return true;
}

void WindowRegistry::closeAll()
{
    const QStringList ids = openIds();
    for (const QString& id : ids)
        close(id);
}

QWidget* WindowRegistry::window(const QString& id) const
{
    return m_windows.value(id);
}

bool WindowRegistry::isOpen(const QString& id) const
{
    const QPointer<QWidget> w = m_windows.value(id);
    return w && !w->isHidden();
}

QStringList WindowRegistry::openIds() const
{
    QStringList ids;
    for (auto it = m_windows.constBegin(); it != m_windows.constEnd(); ++it) {
        if (*it)
            ids.append(it.key());
    }
    ids.sort();
    return ids;
}

void WindowRegistry::forget(const QString& id, QWidget* widget)
{
    const auto it = m_windows.find(id);
    if (it == m_windows.end() || (it->data() != widget && *it))
        return;
    m_windows.erase(it);
    emit windowClosed(id);
}

bool WindowRegistry::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide) {
        // Where it stood, for the next time it opens.
        const QWidget* w = qobject_cast<QWidget*>(watched);
        const QString id = watched->property("corvallet.windowId").toString();
        if (w && !id.isEmpty() && w->testAttribute(Qt::WA_WState_Created) && !w->isMinimized())
            m_lastFrames.insert(id, FrameOnScreen::frameGeometry(*w).topLeft());
    }
    if (event->type() == QEvent::Close) {
        // Whether the window accepts the close is known only afterwards.
        QPointer<QWidget> w = qobject_cast<QWidget*>(watched);
        const QString id = watched->property("corvallet.windowId").toString();
        QMetaObject::invokeMethod(
            this,
            [this, w, id] {
                if (w && w->isHidden())
                    forget(id, w);
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace corvallet
