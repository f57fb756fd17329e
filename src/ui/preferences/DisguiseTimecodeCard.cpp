/*
 * Shows whether disguise's timecode is used as a source and lets the user switch it. A click goes
 * to the network timecode manager, whose signals come back through the coalescer to refresh, which
 * sets every widget from the current state. The environment is kept by reference and must outlive
 * the card, and its network timecode manager must be set, since refresh dereferences it.
 */
#include "ui/preferences/DisguiseTimecodeCard.h"

#include "timecode/NetworkTimecodeManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/SourceStatusRow.h"
#include "ui/preferences/TimecodeInputPeers.h"
#include "ui/preferences/TimecodePreferenceRules.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvallet {

DisguiseTimecodeCard::DisguiseTimecodeCard(Environment& env, QWidget* parent) : PreferenceCard(12, 10, parent), m_env(env)
{
    NetworkTimecodeManager* manager = m_env.networkTimecode;
    m_switch = addTitleWithSwitch(QStringLiteral("disguise (d3) Timecode"), QStringLiteral("timecode"), Palette::white());

    m_linkedNote = PreferenceWidgets::note(
        QStringLiteral("Uses disguise's `timecodeposition` feedback. Followed when no source above it in Source Priority is "
                       "live (default order: LTC → sACN → ArtNet → MTC → disguise → NDI)."),
        11, Palette::secondary(), this);
    m_linkedNote->setObjectName(QStringLiteral("disguiseLinkedNote"));
    column()->addWidget(m_linkedNote);
    m_status = new SourceStatusRow(this);
    m_status->setObjectName(QStringLiteral("disguiseStatus"));
    column()->addWidget(m_status);
    m_unlinkedNote = PreferenceWidgets::note(
        QStringLiteral("Enable disguise first in **Media Servers → disguise**, then this uses its `timecodeposition` feedback "
                       "as a timecode source."),
        11, Palette::secondary(), this);
    m_unlinkedNote->setObjectName(QStringLiteral("disguiseUnlinkedNote"));
    column()->addWidget(m_unlinkedNote);

    // The manager is the context object, so the connection ends with it as well as with the
    // switch.
    connect(m_switch, &ToggleSwitch::clicked, manager, [manager](bool on) { manager->setDisguiseEnabled(on); });

    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(manager, &NetworkTimecodeManager::disguiseEnabledChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::disguiseReceivingChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::disguiseTimecodeChanged);
    if (m_env.timecodeInputPeers)
        m_refresh->watch(m_env.timecodeInputPeers, &TimecodeInputPeers::disguiseLinkEnabledChanged);
    m_refresh->refreshNow();
}

void DisguiseTimecodeCard::refresh()
{
    const NetworkTimecodeManager& manager = *m_env.networkTimecode;
    // Without peers the link counts as off. With the link off and the source enabled, the switch
    // stays on but greyed out, the unlinked note replaces the linked one and the status row is
    // hidden; the manager's setting is not touched.
    const bool linked = m_env.timecodeInputPeers && m_env.timecodeInputPeers->disguiseLinkEnabled();
    m_switch->setChecked(manager.disguiseEnabled());
    m_switch->setEnabled(linked);
    m_linkedNote->setVisible(linked);
    m_unlinkedNote->setVisible(!linked);
    m_status->setVisible(linked && manager.disguiseEnabled());
    const StatusWord status = TimecodePreferenceRules::disguiseStatus(manager.disguiseReceiving());
    m_status->setStatus(status.text, status.color);
    // Passes no timecode while nothing is received, so the last one does not stay on display.
    m_status->setTimecode(manager.disguiseReceiving() ? std::optional<QString>(manager.disguiseTimecode()) : std::nullopt);
}

}  // namespace corvallet
