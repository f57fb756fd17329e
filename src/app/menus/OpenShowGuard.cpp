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
// The windows of a session without a show, the launcher first.
const QString kLauncherTypeWindows[] = {kLauncherWindow, QStringLiteral("new-show"), QStringLiteral("account"),
                                        QStringLiteral("about")};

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
    if (m_parts.projectManager) {
        connect(m_parts.projectManager, &ProjectManager::showSplashChanged, this, &OpenShowGuard::showOpenChanged);
        connect(m_parts.projectManager, &ProjectManager::lastProjectReopenEnded, this,
                &OpenShowGuard::showOpenChanged);
    }
    // The live screen's request observers clear the flag and start the take;
    // connected first, this withdraws it before they see it.
    if (AppState* state = m_parts.appState)
        connect(state, &AppState::requestRecordChanged, this, [this, state] {
            if (!state->requestRecord() || state->isRecording() || !refusesRecord())
                return;
            state->setRequestRecord(false);
            state->endRecordStart();
            refuseRecord();
        });
}

bool OpenShowGuard::showOpen() const
{
    const bool launcherSession = m_launcherShown || (m_launcherSession && m_launcherSession());
    return !launcherSession || !m_parts.projectManager || !m_parts.projectManager->showSplash();
}

bool OpenShowGuard::refusesRecord() const
{
    return !showOpen() && !(m_parts.appState && m_parts.appState->showReopening());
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
    if (showOpen() || !main || !main->isVisible() || !m_parts.registry)
        return;
    // Without a show it shows nothing but black: the person is brought back
    // to the launcher-type window they were in, else to the launcher. While
    // the launch still decides, hidden again it leaves the launch to bring
    // the launcher up in its place.
    QWidget* way = nullptr;
    for (const QString& id : kLauncherTypeWindows) {
        QWidget* window = m_parts.registry->window(id);
        if (window && window->isVisible()) {
            way = window;
            break;
        }
    }
    const bool launchDeciding = m_launchDeciding && m_launchDeciding();
    if (!way && !launchDeciding)
        way = m_parts.registry->open(kLauncherWindow);
    if (!way && !launchDeciding)
        return;
    main->hide();
    if (way) {
        way->raise();
        way->activateWindow();
    }
}

}  // namespace corvallet
