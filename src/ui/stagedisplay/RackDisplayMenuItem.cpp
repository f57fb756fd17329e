/*
 * Adds its entries to a menu and keeps them in step with the detector. Choices go out to the
 * window callback or the detector's takeover setting, and the detector's change signal comes back
 * to rewrite the labels, the check mark and the enabled state.
 */
#include "ui/stagedisplay/RackDisplayMenuItem.h"

#include "stagedisplay/RackDisplayDetector.h"

#include <QAction>
#include <QMenu>

namespace corvallet {

RackDisplayMenuItem::RackDisplayMenuItem(QMenu& menu, RackDisplayDetector& detector, std::function<void()> openWindow,
                                         QObject* parent)
    : QObject(parent), m_detector(detector)
{
    m_show = menu.addAction(QString());
    connect(m_show, &QAction::triggered, this, [openWindow = std::move(openWindow)] {
        if (openWindow)
            openWindow();
    });
    m_takeover = menu.addAction(QStringLiteral("Take Over the Rack Panel Automatically"));
    m_takeover->setCheckable(true);
    connect(m_takeover, &QAction::toggled, this, [this](bool on) {
        // Setting the check mark from the detector's value also fires this signal; the comparison
        // stops that echo from being written back.
        if (on != m_detector.autoTakeover())
            m_detector.setAutoTakeover(on);
    });
    menu.addSeparator();
    m_status = menu.addAction(QString());
    m_status->setEnabled(false);
    connect(&m_detector, &RackDisplayDetector::changed, this, &RackDisplayMenuItem::update);
    // Fills the two texts that were created empty, without waiting for a first change.
    update();
}

void RackDisplayMenuItem::update()
{
    // The menu owns the actions and may be deleted before this object, which leaves these pointers
    // null.
    if (!m_show || !m_takeover || !m_status)
        return;
    const bool connected = m_detector.isConnected();
    m_show->setText(connected ? QStringLiteral("Show Rack Display") : QStringLiteral("Show Rack Display (Preview)\u2026"));
    m_takeover->setChecked(m_detector.autoTakeover());
    m_takeover->setEnabled(connected);
    const auto screen = m_detector.rackScreen();
    m_status->setText(screen ? QStringLiteral("Panel: ") + RackDisplayDetector::screenLabel(*screen)
                             : QStringLiteral("No rack panel detected"));
}

}  // namespace corvallet
