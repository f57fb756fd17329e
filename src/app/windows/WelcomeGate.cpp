#include "app/windows/WelcomeGate.h"

#include "app/windows/MainWindowKeeper.h"
#include "foundation/MainThread.h"
#include "log/AppNotifications.h"
#include "project/ProjectManager.h"
#include "ui/kit/TransientWindows.h"
#include "ui/kit/WindowRegistry.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace corvallet {

namespace {

const QString kWelcome = QStringLiteral("welcome");

// Set by the first launch decision of the process, never cleared (but by
// the test programs).
bool s_launchDecided = false;

}  // namespace

WelcomeGate::WelcomeGate(QWidget& mainWindow, ProjectManager& project, WindowRegistry& registry,
                         MainWindowKeeper& keeper, QObject* parent)
    : QObject(parent), m_mainWindow(&mainWindow), m_project(&project), m_registry(&registry), m_keeper(keeper)
{
    m_mainWindowShown = mainWindow.isVisible();
    mainWindow.installEventFilter(this);
    connect(&AppNotifications::shared(), &AppNotifications::externalOpen, this, &WelcomeGate::externalOpen);
    connect(&registry, &WindowRegistry::windowOpened, this, &WelcomeGate::auxiliaryOpened);
    connect(&registry, &WindowRegistry::windowClosed, this, &WelcomeGate::auxiliaryClosed);
    // Shows open on the document queue: the launcher has closed by the time
    // its project is open, so the main window comes back then.
    connect(&project, &ProjectManager::showSplashChanged, this, [this] {
        if (m_project && !m_project->showSplash())
            afterAuxiliaryClosed(QString());
    });
}

bool WelcomeGate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_mainWindow && event->type() == QEvent::Show)
        m_mainWindowShown = true;
    return QObject::eventFilter(watched, event);
}

bool WelcomeGate::isAuxiliaryWindow(const QString& id)
{
    return id == kWelcome || id == QLatin1String("new-show") || id == QLatin1String("account")
           || id == QLatin1String("about");
}

bool WelcomeGate::launchDecided()
{
    return s_launchDecided;
}

void WelcomeGate::forgetLaunchDecisionForTests()
{
    s_launchDecided = false;
}

Scheduler& WelcomeGate::scheduler()
{
    return m_scheduler ? *m_scheduler : mainThreadScheduler();
}

void WelcomeGate::decideAtLaunch()
{
    if (!m_holding || s_launchDecided)
        return;
    s_launchDecided = true;
    QPointer<WelcomeGate> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->decide();
    });
}

void WelcomeGate::decide()
{
    m_holding = false;
    m_mainWindowShown = true;
    // A main window already brought up meanwhile (asked for by name) stays.
    const bool mainShown = m_mainWindow && m_mainWindow->isVisible();
    if (!mainShown && m_project && !m_project->projectURL() && m_project->showSplash() && !m_openedExternally
        && m_registry && m_registry->open(kWelcome)) {
        // The main window was never on screen: it stays hidden.
        QPointer<WelcomeGate> self(this);
        m_fallback.cancel();
        m_fallback = scheduler().schedule(kLauncherFallback, [self] {
            if (self)
                self->launcherFallback();
        });
        emit launchDecisionTaken(true);
        return;
    }
    showMainWindow();
    emit launchDecisionTaken(false);
}

void WelcomeGate::launcherFallback()
{
    if (!m_mainWindow || m_openedExternally)
        return;
    if (titledWindowShows())
        return;
    if (!m_mainWindow->isVisible())
        showMainWindow();
}

bool WelcomeGate::titledWindowShows(const QString& except) const
{
    QWidget* skip = except.isEmpty() || !m_registry ? nullptr : m_registry->window(except);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == m_mainWindow || window == skip || !window->isVisible())
            continue;
        if (TransientWindows::hasTitleBar(*window))
            return true;
    }
    return false;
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
    if (m_mainWindow && !m_mainWindow->isVisible() && !m_holding)
        showMainWindow();
    if (m_registry)
        m_registry->close(kWelcome);
}

void WelcomeGate::auxiliaryOpened(const QString& id)
{
    // Closing a launcher-type window never ends the application by
    // itself: what comes next is the gate's to say (below).
    if (!isAuxiliaryWindow(id) || !m_registry)
        return;
    if (QWidget* window = m_registry->window(id))
        window->setAttribute(Qt::WA_QuitOnClose, false);
}

void WelcomeGate::auxiliaryClosed(const QString& id)
{
    if (!m_mainWindow || !isAuxiliaryWindow(id))
        return;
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
        if (open != id && isAuxiliaryWindow(open) && window && window->isVisible())
            return;  // still in a launcher-type window
    }
    if (m_mainWindow->isVisible() || !m_mainWindowShown)
        return;
    if (!m_project->showSplash()) {
        showMainWindow();
        return;
    }
    if (id != kWelcome) {
        m_registry->open(kWelcome);
        return;
    }
    if (!id.isEmpty() && !titledWindowShows(id))
        emit noWindowLeft();
}

}  // namespace corvallet
