/*
 * Puts the rack panel's window on a given screen and takes it away again. show() requests the
 * connector's panel mode, builds the window if there is none, then places and raises it. close()
 * destroys the window with its content, so the next show() calls the content factory afresh.
 */
#include "ui/stagedisplay/RackPanelWindowController.h"

#include "log/AppLog.h"
#include "stagedisplay/RackDisplayDetector.h"
#include "stagedisplay/RackPanelMode.h"
#include "ui/stagedisplay/RackHostingView.h"
#include "ui/stagedisplay/RackPanelWindow.h"

#include <QVBoxLayout>

namespace corvallet {

RackPanelWindowController::RackPanelWindowController(DisplayScreens& screens, ContentFactory content, QObject* parent)
    : QObject(parent), m_screens(screens), m_content(std::move(content))
{
    // The result is ignored: show() places the window without waiting to learn whether the mode
    // was set.
    m_ensurePanelMode = [this](const QString& connector) {
        RackPanelMode::ensurePanelMode(connector, this, [](bool) {});
    };
}

RackPanelWindowController::~RackPanelWindowController()
{
    delete m_window.data();
}

// Only the ID counts, so an entry whose frame has changed still matches.
bool RackPanelWindowController::isSameDisplay(const DisplayScreens::Screen& a, const DisplayScreens::Screen& b)
{
    return a.displayID == b.displayID;
}

void RackPanelWindowController::show(const DisplayScreens::Screen& screen)
{
    if (screen.displayID && !screen.connector.isEmpty() && m_ensurePanelMode)
        m_ensurePanelMode(screen.connector);

    if (!m_window) {
        m_window = new RackPanelWindow;
        auto* layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new RackHostingView(m_content ? m_content() : nullptr));
    }

    // The caller's copy may be out of date, so the current entry with the same ID wins: passed as
    // 1920 by 1080 but now listed as 1280 by 400, the window gets 1280 by 400. With no match, the
    // passed screen is used.
    DisplayScreens::Screen target = screen;
    for (const DisplayScreens::Screen& current : m_screens.screens()) {
        if (isSameDisplay(current, screen)) {
            target = current;
            break;
        }
    }
    if (target.screen)
        m_window->setScreen(target.screen);
    m_window->setGeometry(target.frame);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_activity = true;

    const QRect frame = m_window->geometry();
    applog::info(QStringLiteral("rack"), QStringLiteral("Panel window on ") + RackDisplayDetector::screenLabel(target)
                                             + QStringLiteral(", %1\u00D7%2 at %3,%4")
                                                   .arg(frame.width())
                                                   .arg(frame.height())
                                                   .arg(frame.x())
                                                   .arg(frame.y()));
}

void RackPanelWindowController::close()
{
    // Cleared before the early return, so it ends even when the window is already gone.
    m_activity = false;
    if (!m_window)
        return;
    m_window->hide();
    delete m_window.data();
    applog::info(QStringLiteral("rack"), QStringLiteral("Panel window closed"));
}

}  // namespace corvallet
