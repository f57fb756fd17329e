/*
 * Builds a preference card with an on/off switch, an explanatory note and one status row for NDI
 * timecode. The card keeps no timecode state of its own: a click goes to the
 * NetworkTimecodeManager, and the manager's change signals lead back to refresh(), which reads
 * everything again.
 */
#include "ui/preferences/NDITimecodeCard.h"

#include "timecode/NetworkTimecodeManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/SourceStatusRow.h"
#include "ui/preferences/TimecodePreferenceRules.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvallet {

NDITimecodeCard::NDITimecodeCard(Environment& env, QWidget* parent) : PreferenceCard(12, 10, parent), m_env(env)
{
    NetworkTimecodeManager* manager = m_env.networkTimecode;
    m_switch = addTitleWithSwitch(QStringLiteral("NDI timecode, if the sender provides it"), QStringLiteral("timecode"), Palette::teal());
    column()->addWidget(PreferenceWidgets::note(
        QStringLiteral("Reads the timecode that the NDI sender writes into each video frame. Most senders write none, so this "
                       "often shows nothing. Followed when no source above it in Source Priority is live."),
        11, Palette::secondary(), this));
    m_status = new SourceStatusRow(this);
    m_status->setObjectName(QStringLiteral("ndiStatus"));
    column()->addWidget(m_status);

    // The manager is the context object, so Qt drops this connection when either the switch or the
    // manager is destroyed.
    connect(m_switch, &ToggleSwitch::clicked, manager, [manager](bool on) { manager->setNdiEnabled(on); });

    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(manager, &NetworkTimecodeManager::ndiEnabledChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::ndiReceivingChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::ndiNoteChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::ndiTimecodeChanged);
    // The signals report later changes only; this first pass shows the state the manager already
    // has.
    m_refresh->refreshNow();
}

void NDITimecodeCard::refresh()
{
    const NetworkTimecodeManager& manager = *m_env.networkTimecode;
    m_switch->setChecked(manager.ndiEnabled());
    m_status->setVisible(manager.ndiEnabled());
    const StatusWord status = TimecodePreferenceRules::ndiStatus(manager.ndiReceiving(), manager.ndiNote());
    m_status->setStatus(status.text, status.color);
    // While nothing is received the row gets no timecode at all, whatever value ndiTimecode()
    // would still return.
    m_status->setTimecode(manager.ndiReceiving() ? std::optional<QString>(manager.ndiTimecode()) : std::nullopt);
}

}  // namespace corvallet
