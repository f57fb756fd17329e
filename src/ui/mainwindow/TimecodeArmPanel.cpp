/*
 * Keeps a switch, an explanation and a status line in step with the record trigger. The switch
 * writes to the trigger, and the trigger's signals lead back to refresh(), which rewrites all
 * three from the trigger's own state.
 */
#include "TimecodeArmPanel.h"
#include "ui/kit/PlainLabel.h"

#include "LTCChipText.h"
#include "timecode/TimecodeRecordTrigger.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvallet {

TimecodeArmPanel::TimecodeArmPanel(TimecodeRecordTrigger& trigger, QWidget* parent)
    : QWidget(parent),
      m_trigger(&trigger),
      m_switch(new ToggleSwitch(LTCChipText::armSwitchTitle(), this)),
      m_explanation(new PlainLabel(this)),
      m_status(new PlainLabel(this))
{
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_switch->setFont(Typography::systemFont(12, Typography::Weight::Semibold));
    m_explanation->setWordWrap(true);
    m_explanation->setFont(Typography::systemFont(11));
    QPalette secondary = m_explanation->palette();
    secondary.setColor(QPalette::WindowText, Palette::secondary());
    m_explanation->setPalette(secondary);
    m_status->setFont(Typography::monospacedFont(11));
    QPalette tertiary = m_status->palette();
    tertiary.setColor(QPalette::WindowText, Palette::tertiary());
    m_status->setPalette(tertiary);
    layout->addWidget(m_switch);
    layout->addWidget(m_explanation);
    layout->addWidget(m_status);

    connect(m_switch, &ToggleSwitch::toggled, this, [this](bool on) {
        // The comparison ends the loop between the two: a switch moved by refresh() already
        // matches the trigger and sets nothing.
        if (m_trigger && m_trigger->enabled() != on)
            m_trigger->setEnabled(on);
    });
    connect(&trigger, &TimecodeRecordTrigger::enabledChanged, this, [this] { refresh(); });
    connect(&trigger, &TimecodeRecordTrigger::stopDelayChanged, this, [this] { refresh(); });
    connect(&trigger, &TimecodeRecordTrigger::stateChanged, this, [this] { refresh(); });
    connect(&trigger, &TimecodeRecordTrigger::ownsTakeChanged, this, [this] { refresh(); });
    refresh();
}

QString TimecodeArmPanel::explanation() const
{
    return m_explanation->text();
}

QString TimecodeArmPanel::statusLine() const
{
    // Asks whether the label itself was hidden, not whether it is on screen, so the text can be
    // read before the panel is shown.
    return m_status->isHidden() ? QString() : m_status->text();
}

void TimecodeArmPanel::refresh()
{
    // The pointer becomes null when the trigger is destroyed; the panel then keeps its last texts.
    if (!m_trigger)
        return;
    const bool armed = m_trigger->enabled();
    if (m_switch->isChecked() != armed)
        m_switch->setChecked(armed);
    m_explanation->setText(LTCChipText::armExplanation(armed, m_trigger->stopDelay()));
    m_status->setText(m_trigger->statusText());
    m_status->setVisible(armed);
    // The explanation wraps and the status line comes and goes, so the height is fitted again
    // after each change.
    adjustSize();
}

}  // namespace corvallet
