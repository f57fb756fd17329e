#include "app/menus/OpenShowGuard.h"

#include "appstate/AppState.h"
#include "log/AlertCenter.h"
#include "log/AppLogManager.h"
#include "project/ProjectManager.h"
#include "ui/kit/WindowRegistry.h"

#include <QTimer>

namespace corvallet {

namespace {

const QString kLauncherWindow = QStringLiteral("welcome");

}  // namespace

OpenShowGuard::OpenShowGuard(Parts parts, QObject* parent) : QObject(parent), m_parts(std::move(parts))
{
    m_launcherShown = m_parts.registry && m_parts.registry->isOpen(kLauncherWindow);
    if (m_parts.registry)
        connect(m_parts.registry, &WindowRegistry::windowOpened, this, [this](const QString& id) {
            if (id != kLauncherWindow || m_launcherShown)
                return;
            m_launcherShown = true;
            emit showOpenChanged();
        });
    if (m_parts.projectManager)
        connect(m_parts.projectManager, &ProjectManager::showSplashChanged, this, &OpenShowGuard::showOpenChanged);
    // The live screen's request observers clear the flag and start the take;
    // connected first, this withdraws it before they see it.
    if (AppState* state = m_parts.appState)
        connect(state, &AppState::requestRecordChanged, this, [this, state] {
            if (!state->requestRecord() || state->isRecording() || showOpen())
                return;
            state->setRequestRecord(false);
            refuseRecord();
        });
}

bool OpenShowGuard::showOpen() const
{
    const bool launcherSession = m_launcherShown || (m_launcherSession && m_launcherSession());
    return !launcherSession || !m_parts.projectManager || !m_parts.projectManager->showSplash();
}

void OpenShowGuard::refuseRecord()
{
    if (m_parts.log)
        m_parts.log->warn(QStringLiteral("recording"),
                          QStringLiteral("Record refused: no show is open (open or create a show to record)"));
    if (m_parts.alerts) {
        AppNotice notice;
        notice.title = refusalTitle();
        notice.message = refusalText();
        notice.style = AppNotice::Style::card;
        notice.isWarning = true;
        notice.key = QStringLiteral("record-without-show");
        m_parts.alerts->post(notice);
    }
    // A Record asked for while the main window was closed brings it up
    // first, and it may come up right after this, on the same turn.
    QPointer<OpenShowGuard> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->putAwayEmptyMainWindow();
    });
}

void OpenShowGuard::putAwayEmptyMainWindow()
{
    QWidget* main = m_parts.mainWindow;
    QWidget* launcher = m_parts.registry ? m_parts.registry->window(kLauncherWindow) : nullptr;
    if (showOpen() || !main || !main->isVisible() || !launcher || !launcher->isVisible())
        return;
    // Without a show it shows nothing but black; the launcher is the way on.
    main->hide();
    launcher->raise();
    launcher->activateWindow();
}

}  // namespace corvallet
