/*
 * Puts the watched window back on screen when it is hidden while a project is open and the user
 * did not close it. The window's events pass through eventFilter, which notes in userClosed how a
 * close came about, forgets it on a show, and after a hide queues a look that ends in
 * restoreIfNeeded.
 */
#include "app/windows/MainWindowKeeper.h"

#include "log/AppLog.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>

namespace corvallet {

MainWindowKeeper& MainWindowKeeper::shared()
{
    static MainWindowKeeper keeper;
    return keeper;
}

void MainWindowKeeper::attach(QWidget* window)
{
    // Returning before detach keeps userClosed as it is when the same window comes again; a null
    // window leaves the present watch in place.
    if (!window || m_window == window)
        return;
    detach();
    m_window = window;
    userClosed = false;
    window->installEventFilter(this);
}

void MainWindowKeeper::detach()
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = nullptr;
}

bool MainWindowKeeper::restoreIfNeeded(QWidget* window)
{
    if (!window || !m_projectLoaded || !m_projectLoaded())
        return false;
    if (userClosed || window->isMinimized())
        return false;
    if (QGuiApplication::applicationState() == Qt::ApplicationHidden)
        return false;
    if (window->isVisible())
        return false;
    window->setWindowOpacity(1.0);
    window->show();
    window->raise();
    window->activateWindow();
    const QString message = QStringLiteral("The main window was ordered out while a project is open; put it back");
    applog::warn(QStringLiteral("windows"), message, true);
    return true;
}

bool MainWindowKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    // A close made by code with no button or key held leaves userClosed false, so the hide that
    // follows it is undone.
    case QEvent::Close:
        // The window manager's close button arrives as a spontaneous event;
        // a shortcut or a click closes while a key or button is down.
        userClosed = event->spontaneous() || QGuiApplication::mouseButtons() != Qt::NoButton
                     || QGuiApplication::keyboardModifiers() != Qt::NoModifier;
        break;
    case QEvent::Show:
        userClosed = false;
        break;
    case QEvent::Hide: {
        // Looked at once the hide is over, as the window's state then says.
        QPointer<QWidget> window(m_window);
        // The watch may have ended or moved to another window before this runs, hence the
        // comparison with m_window.
        QTimer::singleShot(0, this, [this, window] {
            if (window && window == m_window)
                restoreIfNeeded(window);
        });
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace corvallet
