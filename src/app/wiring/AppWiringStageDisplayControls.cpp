// What the stage display server shows beyond its own sockets: the page
// full-screen on a second display of this computer (driven by the chosen
// display and the server's settings), the rack's front panel taken over
// while it is attached, the crew connection guide for the live notes page,
// and the menu items for all three.

#include "app/wiring/AppWiringStageDisplayControls.h"

#include "app/menus/AppCommands.h"
#include "app/managers/AppManagers.h"
#include "app/menus/AppMenuBar.h"
#include "app/wiring/AppWiringRackDisplay.h"
#include "app/links/MakeOverlayState.h"
#include "app/links/StageDisplayLinks.h"
#include "appstate/AppState.h"
#include "foundation/TrailingDebouncer.h"
#include "log/AppLogManager.h"
#include "notesserver/NotesServer.h"
#include "project/ProjectManager.h"
#include "recording/SystemMonitor.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "stagedisplay/LiveDisplayController.h"
#include "stagedisplay/LiveDisplaySelection.h"
#include "stagedisplay/RackDisplayDetector.h"
#include "ui/stagedisplay/ConnectionGuideSheet.h"
#include "ui/stagedisplay/RackPanelWindowController.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>

#include <tuple>

namespace corvallet {

namespace {

// The settings the live display window's page depends on; a new
// combination reloads or moves the window.
using LiveDisplayInputs = std::tuple<std::uint32_t, bool, int, QString, QString>;

}  // namespace

StageDisplayControlsWiring::StageDisplayControlsWiring(AppManagers& managers, QObject* parent)
    : QObject(parent), m_managers(managers)
{
}

StageDisplayControlsWiring::~StageDisplayControlsWiring() = default;

void StageDisplayControlsWiring::wireStageDisplayControls()
{
    CorvalletLiveServer& server = m_managers.stageDisplay();
    LiveDisplaySelection& selection = m_managers.liveDisplaySelection();
    LiveDisplayController& live = m_managers.liveDisplay();
    QPointer<CorvalletLiveServer> liveServer(&server);
    QPointer<LiveDisplaySelection> chosen(&selection);
    QPointer<LiveDisplayController> window(&live);

    // A display that goes away is forgotten, so it is not covered again
    // when it returns until the operator chooses it.
    QObject::connect(&live, &LiveDisplayController::screenLost, &selection, [chosen] {
        if (chosen)
            chosen->setSecondaryDisplayID(0);
    });
    // Most desktops here make no sound for a beep: the window says it too.
    QPointer<AppState> state(&m_managers.appState());
    QObject::connect(&selection, &LiveDisplaySelection::noSecondaryDisplay, &selection, [state] {
        QApplication::beep();
        if (state)
            state->showSafetyToast(QStringLiteral("No second display found. Connect one to show the stage display on it."));
    });
    // A page that did not load within its minute is asked for again; the log
    // keeps the attempt (the address carries the PIN, so only its port).
    QObject::connect(&live, &LiveDisplayController::pageLoadTimedOut, &m_managers.log(),
                     [log = &m_managers.log()](const QUrl& url) {
                         log->log(QStringLiteral("WARN"), QStringLiteral("stagedisplay"),
                                  QStringLiteral("Live display page did not load within a minute (port %1); loading it again")
                                      .arg(url.port()));
                     });

    m_liveDisplayDebounce = std::make_unique<TrailingDebouncer>(std::chrono::milliseconds(200), m_managers.mainScheduler());
    auto lastInputs = std::make_shared<std::optional<LiveDisplayInputs>>();
    const auto inputs = [liveServer, chosen]() -> LiveDisplayInputs {
        // While listening, the port the server really has (a setting of 0
        // means any free port).
        const int port = liveServer->boundPort() ? int(*liveServer->boundPort()) : liveServer->port();
        return {chosen->secondaryDisplayID(), liveServer->enabled(), port, liveServer->pin(), liveServer->hostAddress()};
    };
    TrailingDebouncer* debounce = m_liveDisplayDebounce.get();
    const auto drive = [liveServer, chosen, window, inputs, lastInputs, debounce] {
        if (!liveServer || !chosen || !window)
            return;
        const LiveDisplayInputs now = inputs();
        if (*lastInputs == now)
            return;
        *lastInputs = now;
        debounce->schedule(window.data(), [window, now] {
            if (!window)
                return;
            const auto& [displayID, enabled, port, pin, host] = now;
            const bool portFits = port > 0 && port <= 65535;
            window->update(displayID, portFits ? StageDisplayLinks::liveDisplayURL(displayID, enabled,
                                                                                  std::uint16_t(port), pin, host)
                                               : std::nullopt);
        });
    };
    QObject::connect(&server, &CorvalletLiveServer::changed, &live, drive);
    QObject::connect(&selection, &LiveDisplaySelection::secondaryDisplayIDChanged, &live, drive);
    drive();

    // The screens' picture rate follows this computer's load.
    QPointer<SystemMonitor> monitor(&m_managers.systemMonitor());
    server.startQualityTimer([monitor]() -> std::optional<double> {
        if (!monitor)
            return std::nullopt;
        return monitor->cpuPercent();
    });

    // The rack's front panel: taken over while attached and wanted.
    RackDisplayDetector& rack = m_managers.rackDisplay();
    QPointer<StageDisplayControlsWiring> self(this);
    const auto followRack = [self] {
        if (!self)
            return;
        RackDisplayDetector& detector = self->m_managers.rackDisplay();
        const auto screen = detector.rackScreen();
        const bool wanted = screen && detector.autoTakeover();
        if (!self->m_rackPanel) {
            if (!wanted)
                return;
            AppManagers* managers = &self->m_managers;
            self->m_rackPanel = std::make_unique<RackPanelWindowController>(
                self->m_managers.displayScreens(), [managers] { return makeScaledRackDisplay(*managers, false); });
        }
        if (wanted)
            self->m_rackPanel->show(*screen);
        else
            self->m_rackPanel->close();
    };
    QObject::connect(&rack, &RackDisplayDetector::changed, this, followRack);
    followRack();
}

void StageDisplayControlsWiring::hookStageDisplayMenus(AppCommands* commands)
{
    AppMenuBar* menus = commands ? commands->menuBar() : nullptr;
    if (!menus)
        return;
    QPointer<StageDisplayControlsWiring> self(this);
    if (QAction* toggle = menus->action(QStringLiteral("View"), QStringLiteral("Toggle Stage Display"))) {
        toggle->setEnabled(true);
        QObject::connect(toggle, &QAction::triggered, this, [self] {
            if (self)
                self->m_managers.liveDisplaySelection().toggleSecondaryDisplay(self->m_managers.stageDisplay());
        });
        if (QMenu* view = menus->menu(QStringLiteral("View"))) {
            auto* guide = new QAction(QStringLiteral("Crew Connection Guide\u2026"), view);
            view->insertAction(toggle, guide);
            QObject::connect(guide, &QAction::triggered, this, [self] {
                if (self)
                    self->openConnectionGuide(QApplication::activeWindow());
            });
        }
    }
    if (QMenu* rack = menus->menu(QStringLiteral("Rack"))) {
        const QPointer<AppMenuBar> bar(menus);
        fillRackMenu(*rack, m_managers, [bar] {
            if (bar)
                bar->openWindow(QStringLiteral("rack-display"));
        });
    }
}

void StageDisplayControlsWiring::openConnectionGuide(QWidget* parent)
{
    if (ConnectionGuideSheet* open = connectionGuide()) {
        open->raise();
        open->activateWindow();
        return;
    }
    const NotesServer& notes = m_managers.notesServer();
    const int port = notes.port();
    auto* sheet = new ConnectionGuideSheet(m_managers.appState().showName(),
                                           std::uint16_t(port > 0 && port <= 65535 ? port : 0), notes.pin(),
                                           notes.hostAddress(), ConnectionGuideSheet::systemSources(), parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_connectionGuide = sheet;
    sheet->open();
}

ConnectionGuideSheet* StageDisplayControlsWiring::connectionGuide() const
{
    return qobject_cast<ConnectionGuideSheet*>(m_connectionGuide.data());
}

}  // namespace corvallet
