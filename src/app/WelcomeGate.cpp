/*
 * Decides which window is on screen when a launcher-type window closes, a project opens or
 * something is opened from outside. Closings reported by the registry and the project's splash
 * signal both end in afterAuxiliaryClosed(), the one place that chooses between the main window
 * and the launcher. Closings get there on a later event loop turn, the splash signal directly. An
 * event filter on the main window records whether it has ever been shown, and until then that
 * choice is not made.
 */
#include "app/WelcomeGate.h"

#include "app/MainWindowKeeper.h"
#include "log/AppNotifications.h"
#include "project/ProjectManager.h"
#include "ui/kit/WindowRegistry.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace corvallet {

namespace {

const QString kWelcome = QStringLiteral("welcome");

}  // namespace

WelcomeGate::WelcomeGate(QWidget& mainWindow, ProjectManager& project, WindowRegistry& registry,
                         MainWindowKeeper& keeper, QObject* parent)
    : QObject(parent), m_mainWindow(&mainWindow), m_project(&project), m_registry(&registry), m_keeper(keeper)
{
    // Covers a window that is already visible, since the filter only sees Show events from here
    // on.
    m_mainWindowShown = mainWindow.isVisible();
    mainWindow.installEventFilter(this);
    connect(&AppNotifications::shared(), &AppNotifications::externalOpen, this, &WelcomeGate::externalOpen);
    connect(&registry, &WindowRegistry::windowClosed, this, &WelcomeGate::auxiliaryClosed);
    // Shows open on the document queue: the launcher has closed by the time
    // its project is open, so the main window comes back then.
    connect(&project, &ProjectManager::showSplashChanged, this, [this] {
        // The empty id matches no window, so every open launcher-type window still counts in the
        // check.
        if (m_project && !m_project->showSplash())
            afterAuxiliaryClosed(QString());
    });
}

bool WelcomeGate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_mainWindow && event->type() == QEvent::Show)
        m_mainWindowShown = true;
    // The filter only watches; the event goes on to the window.
    return QObject::eventFilter(watched, event);
}

bool WelcomeGate::isAuxiliaryWindow(const QString& id)
{
    return id == kWelcome || id == QLatin1String("new-show") || id == QLatin1String("account")
           || id == QLatin1String("about");
}

void WelcomeGate::showMainWindow()
{
    if (!m_mainWindow)
        return;
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void WelcomeGate::externalOpen()
{
    m_openedExternally = true;
    // Shown before the launcher is closed: when that closing reaches afterAuxiliaryClosed(), the
    // main window is already visible and nothing more happens.
    if (m_mainWindow && !m_mainWindow->isVisible())
        showMainWindow();
    if (m_registry)
        m_registry->close(kWelcome);
}

void WelcomeGate::auxiliaryClosed(const QString& id)
{
    if (!m_mainWindow || !isAuxiliaryWindow(id))
        return;
    // Closing "welcome" or "new-show" goes on even when the user has closed the main window.
    if ((id == QLatin1String("about") || id == QLatin1String("account")) && m_keeper.userClosed)
        return;
    // On a later turn: the window is gone by then, and a window the closing
    // one opened on its way out has shown.
    QPointer<WelcomeGate> self(this);
    QTimer::singleShot(0, this, [self, id] {
        if (self)
            self->afterAuxiliaryClosed(id);
    });
}

void WelcomeGate::afterAuxiliaryClosed(const QString& id)
{
    if (!m_mainWindow || !m_registry || !m_project)
        return;
    for (const QString& open : m_registry->openIds()) {
        QWidget* window = m_registry->window(open);
        // The window that just closed may still be listed, so its id is skipped; windows that are
        // registered but hidden do not count either.
        if (open != id && isAuxiliaryWindow(open) && window && window->isVisible())
            return;  // still in a launcher-type window
    }
    if (m_mainWindow->isVisible() || !m_mainWindowShown)
        return;
    // No splash means a project is open, so the main window is the one to return to.
    if (!m_project->showSplash()) {
        showMainWindow();
        return;
    }
    // Closing "new-show" without a project leads back to the launcher. Closing the launcher itself
    // opens nothing, or the user could never dismiss it.
    if (id != kWelcome)
        m_registry->open(kWelcome);
}

}  // namespace corvallet
