/*
 * Shows MIDI timecode reception on a card with an on/off switch and a status row. A click only
 * tells the timecode manager; the details open or close when its change signal leads back to
 * refresh(), so the manager's state decides what is shown. The environment must already hold the
 * manager when the card is built, since it is used without a null test.
 */
#include "ui/preferences/MTCInputCard.h"

#include "timecode/NetworkTimecodeManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/SourceStatusRow.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvallet {

MTCInputCard::MTCInputCard(Environment& env, QWidget* parent) : PreferenceCard(12, 10, parent), m_env(env)
{
    NetworkTimecodeManager* manager = m_env.networkTimecode;
    m_switch = addTitleWithSwitch(QStringLiteral("MIDI Timecode (MTC)"), QStringLiteral("pianokeys"), Palette::purple());

    const Details block = addDetails();
    m_details = block.widget;
    QVBoxLayout* details = block.rows;
    m_status = new SourceStatusRow(m_details);
    m_status->setObjectName(QStringLiteral("mtcStatus"));
    details->addWidget(m_status);
    details->addWidget(PreferenceWidgets::note(
        QStringLiteral("Receives MTC from any MIDI source on this computer. Network MIDI sessions work with no extra setup."), 10,
        Palette::tertiary()));

    // The manager is the context object, so the connection ends when either it or the switch is
    // destroyed.
    connect(m_switch, &ToggleSwitch::clicked, manager, [manager](bool on) { manager->setMtcEnabled(on); });

    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(manager, &NetworkTimecodeManager::mtcEnabledChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::mtcReceivingChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::mtcTimecodeChanged);
    // Brings the card to the manager's current state before any signal has come.
    m_refresh->refreshNow();
}

void MTCInputCard::refresh()
{
    const NetworkTimecodeManager& manager = *m_env.networkTimecode;
    m_switch->setChecked(manager.mtcEnabled());
    m_details->setVisible(manager.mtcEnabled());
    const bool receiving = manager.mtcReceiving();
    if (receiving)
        m_status->setStatus(QStringLiteral("Receiving"), Palette::purple());
    else
        m_status->setStatus(QStringLiteral("Waiting for MTC quarter frames…"), Palette::secondary(),
                            Palette::withOpacity(Palette::secondary(), 0.4));
    // Without reception no timecode is passed on, so the last value received is not shown as if it
    // were current.
    m_status->setTimecode(receiving ? std::optional<QString>(manager.mtcTimecode()) : std::nullopt);
}

}  // namespace corvallet
