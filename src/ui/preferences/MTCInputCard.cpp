#include "ui/preferences/MTCInputCard.h"

#include "timecode/NetworkTimecodeManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/CardDivider.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/SourceStatusRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvallet {

MTCInputCard::MTCInputCard(Environment& env, QWidget* parent) : PreferenceCard(12, 10, parent), m_env(env)
{
    NetworkTimecodeManager* manager = m_env.networkTimecode;
    auto* header = new QHBoxLayout;
    header->addWidget(PreferenceWidgets::title(QStringLiteral("MIDI Timecode (MTC)"), QStringLiteral("pianokeys"), Palette::purple()));
    header->addStretch(1);
    m_switch = new ToggleSwitch(this);
    m_switch->setAccessibleName(QStringLiteral("MIDI Timecode (MTC)"));
    header->addWidget(m_switch);
    column()->addLayout(header);

    m_details = new QWidget(this);
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(10);
    details->addWidget(new CardDivider(0.3));
    m_status = new SourceStatusRow(m_details);
    m_status->setObjectName(QStringLiteral("mtcStatus"));
    details->addWidget(m_status);
    details->addWidget(PreferenceWidgets::note(
        QStringLiteral("Receives MTC from any MIDI source on this Mac. Network MIDI sessions work with no extra setup."), 10,
        Palette::tertiary()));
    column()->addWidget(m_details);

    connect(m_switch, &ToggleSwitch::clicked, manager, [manager](bool on) { manager->setMtcEnabled(on); });

    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(manager, &NetworkTimecodeManager::mtcEnabledChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::mtcReceivingChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::mtcTimecodeChanged);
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
    m_status->setTimecode(receiving ? std::optional<QString>(manager.mtcTimecode()) : std::nullopt);
}

}  // namespace corvallet
