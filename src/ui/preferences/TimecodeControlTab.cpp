/*
 * Builds the settings card for a TimecodeRecordTrigger and mirrors the state of that trigger. The
 * switch and the delay field write to the trigger, and its change signals lead through a
 * RefreshCoalescer to refresh(), which reads all the shown values back from it. The page keeps no
 * copy of the settings or the state. The trigger is held by reference, so it must outlive the
 * page.
 */
#include "ui/preferences/TimecodeControlTab.h"

#include "timecode/TimecodeRecordTrigger.h"
#include "ui/kit/LocaleNumberField.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceCard.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/StatusDot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvallet {

TimecodeControlTab::TimecodeControlTab(TimecodeRecordTrigger& trigger, QWidget* parent) : QWidget(parent), m_trigger(trigger)
{
    setObjectName(QStringLiteral("timecodeControlTab"));
    const PreferenceWidgets::Page page = PreferenceWidgets::page(this, QMargins(20, 20, 20, 20), 14, true);
    auto* card = new PreferenceCard(12, 10, page.content);
    QVBoxLayout* items = card->column();
    auto* header = new QHBoxLayout;
    header->addWidget(PreferenceWidgets::title(QStringLiteral("Record When Timecode Runs"), QStringLiteral("timer"),
                                               Palette::red(), card));
    header->addStretch(1);
    m_enable = new ToggleSwitch(card);
    m_enable->setAccessibleName(QStringLiteral("Record When Timecode Runs"));
    header->addWidget(m_enable);
    items->addLayout(header);
    items->addWidget(PreferenceWidgets::note(QStringLiteral("Starts recording as soon as timecode arrives. Only use it "
                                                            "for shows that run on timecode alone."),
                                             11, Palette::secondary(), card));

    // Everything below the header and its note sits in this one widget, so that refresh() can hide
    // it in a single step while the trigger is off.
    m_details = new QWidget(card);
    auto* rows = new QVBoxLayout(m_details);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    items->addWidget(m_details);
    auto* field = new QHBoxLayout;
    field->setSpacing(8);
    field->addWidget(PreferenceWidgets::label(QStringLiteral("Stop after timecode has been silent for"),
                                              Typography::systemFont(11), Palette::secondary(), m_details));
    m_delay = new LocaleNumberField(LocaleNumberField::Kind::decimal, m_details);
    m_delay->setFixedWidth(56);
    m_delay->setAccessibleName(QStringLiteral("Stop delay in seconds"));
    field->addWidget(m_delay);
    field->addWidget(PreferenceWidgets::label(QStringLiteral("seconds"), Typography::systemFont(11), Palette::secondary(),
                                              m_details));
    field->addStretch(1);
    rows->addLayout(field);
    rows->addWidget(PreferenceWidgets::note(QStringLiteral("Set this longer than any timecode gap inside your show."), 10,
                                            Palette::tertiary(), m_details));
    rows->addWidget(PreferenceWidgets::note(
        QStringLiteral("The trigger only stops a recording it started. It stops that take when timecode has stopped "
                       "changing for this long. A timecode source that keeps running (a free-running generator or a "
                       "console clock) keeps the take going. A take you start by hand is never stopped by timecode "
                       "silence."),
        10, Palette::tertiary(), m_details));
    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    m_dot = new StatusDot(8, m_details);
    status->addWidget(m_dot);
    m_status = PreferenceWidgets::label(QString(), Typography::systemFont(11), Palette::secondary(), m_details);
    status->addWidget(m_status);
    m_timecode = PreferenceWidgets::label(QString(), Typography::monospacedFont(11), Palette::tertiary(), m_details);
    status->addWidget(m_timecode);
    status->addStretch(1);
    rows->addLayout(status);
    m_refusal = PreferenceWidgets::label(QString(), Typography::systemFont(10), Palette::orange(), m_details);
    m_refusal->setWordWrap(true);
    rows->addWidget(m_refusal);

    page.column->addWidget(card);
    page.column->addStretch(1);
    // The content goes into the scroll area only after its layout has been filled.
    page.scroll->setWidget(page.content);

    // toggled may also follow a change made in code, which is why refresh() blocks the switch's
    // signals when it sets it.
    connect(m_enable, &ToggleSwitch::toggled, this, [this](bool on) { m_trigger.setEnabled(on); });
    connect(m_delay, &LocaleNumberField::committed, this, [this](double seconds) {
        m_trigger.setStopDelay(seconds);
        // Read back because the trigger has the last word on the delay. If it holds a value other
        // than the one typed, the field shows the value in force.
        m_delay->setValue(m_trigger.stopDelay());
    });

    // Each value that refresh() reads from the trigger needs its signal watched below, or the page
    // goes on showing the old one. ownsTake is among them because the colour of the dot depends on
    // it even when the state stays the same.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(&trigger, &TimecodeRecordTrigger::enabledChanged);
    m_refresh->watch(&trigger, &TimecodeRecordTrigger::stopDelayChanged);
    m_refresh->watch(&trigger, &TimecodeRecordTrigger::stateChanged);
    m_refresh->watch(&trigger, &TimecodeRecordTrigger::lastLTCChanged);
    m_refresh->watch(&trigger, &TimecodeRecordTrigger::stopRefusedReasonChanged);
    m_refresh->watch(&trigger, &TimecodeRecordTrigger::ownsTakeChanged);
    // Called directly, so that the controls hold the trigger's values before the page is first
    // shown.
    refresh();
}

// Static and based on the trigger alone, so the colour can be worked out without a page.
QColor TimecodeControlTab::dotColor(const TimecodeRecordTrigger& trigger)
{
    using State = TimecodeRecordTrigger::State;
    const State state = trigger.state();
    // Red needs both conditions. While timecode runs during a take that the trigger does not own,
    // neither test matches and the dot gets the secondary colour, the same as in the states not
    // named here.
    if (state == State::running && trigger.ownsTake())
        return Palette::red();
    // The two states of change and the refused stop share orange; the status text and the refusal
    // line tell them apart.
    if (state == State::starting || state == State::stopping || state == State::stopRefused)
        return Palette::orange();
    return Palette::secondary();
}

void TimecodeControlTab::refresh()
{
    {
        // Without the blocker, setting the switch here could send the value straight back to the
        // trigger through the toggled connection. The inner scope ends the blocking as soon as the
        // switch is set.
        const QSignalBlocker blocker(m_enable);
        m_enable->setChecked(m_trigger.enabled());
    }
    m_details->setVisible(m_trigger.enabled());
    m_delay->setValue(m_trigger.stopDelay());
    m_dot->setColor(dotColor(m_trigger));
    m_status->setText(m_trigger.statusText());
    const QString ltc = m_trigger.lastLTC();
    // Hidden when there is no LTC, since the text set next would otherwise leave a lone separator
    // dot. A value of "01:00:00:00" reads "· 01:00:00:00".
    m_timecode->setVisible(!ltc.isEmpty());
    m_timecode->setText(QStringLiteral("\u00B7 ") + ltc);
    const bool refused = m_trigger.state() == TimecodeRecordTrigger::State::stopRefused;
    // The state decides whether the reason shows, not the text. The label is filled either way but
    // stays hidden outside stopRefused, so a reason left from earlier would not appear.
    m_refusal->setVisible(refused);
    m_refusal->setText(m_trigger.stopRefusedReason());
}

}  // namespace corvallet
