/*
 * Builds the trigger's rows once and then keeps them in step with the DMXRecordTrigger. Edits go
 * to the trigger through DMXCardRows::bind(), and its signals come back through the
 * RefreshCoalescer to refresh(), which reads all values anew. The card makes no decision about
 * recording: it only displays the level and the command the trigger reports. It refers to the
 * trigger, which must outlive it.
 */
#include "ui/preferences/DMXRecordTriggerCard.h"

#include "links/DMXRecordTrigger.h"
#include "ui/kit/LocaleNumberField.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/CardDivider.h"
#include "ui/preferences/DMXCardRows.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/StatusDot.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

DMXRecordTriggerCard::DMXRecordTriggerCard(DMXRecordTrigger& trigger, DMXInterfacePicker::Lister interfaces,
                                           QWidget* parent)
    : PreferenceCard(12, 10, parent), m_trigger(trigger)
{
    setObjectName(QStringLiteral("dmxRecordTriggerCard"));
    QVBoxLayout* items = column();
    m_enable = DMXCardRows::header(this, QStringLiteral("Record Trigger (DMX)"), QStringLiteral("record.circle"));
    items->addWidget(PreferenceWidgets::note(
        QStringLiteral("Roll the record from a lighting cue, using a control channel on the desk."), 11,
        Palette::secondary(), this));

    // Holds all rows below the note, so that switching the trigger off hides settings and status
    // in one step.
    m_details = new QWidget(this);
    auto* rows = new QVBoxLayout(m_details);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    items->addWidget(m_details);

    m_protocol = DMXCardRows::protocolPicker(m_details);
    rows->addWidget(m_protocol, 0, Qt::AlignLeading);
    auto* numbers = new QHBoxLayout;
    numbers->setSpacing(14);
    m_universe = DMXCardRows::numberField(numbers, QStringLiteral("Universe"), 70, m_details);
    m_channel = DMXCardRows::numberField(numbers, QStringLiteral("Channel"), 70, m_details);
    numbers->addStretch(1);
    rows->addLayout(numbers);
    // The binding ties the picker directly to the trigger's address, so DMXCardRows::bind() has
    // nothing to connect for it. The lister is moved from and is spent after this call.
    m_interface = new DMXInterfacePicker(QStringLiteral("Listen on"),
                                         Binding<QString>::property(&trigger, &DMXRecordTrigger::networkInterfaceIP,
                                                                    &DMXRecordTrigger::setNetworkInterfaceIP, &DMXRecordTrigger::settingsChanged),
                                         std::move(interfaces), m_details);
    rows->addWidget(m_interface);

    auto* rule = new QVBoxLayout;
    rule->setSpacing(3);
    // The levels here and the hold time in the next note are fixed text, not read from the
    // trigger, so they have to be kept in step with its rules by hand.
    rule->addWidget(PreferenceWidgets::note(
        QStringLiteral("Put the control channel to **full (255)** to start recording, and to **50% (126\u2013128)** to stop."),
        11, Palette::primary(), m_details));
    rule->addWidget(PreferenceWidgets::note(
        QStringLiteral("A command fires after the level holds for a second, so fades and parked levels are safe."), 11,
        Palette::tertiary(), m_details));
    rows->addLayout(rule);
    rows->addWidget(new CardDivider(0.3, m_details));

    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    m_dot = new StatusDot(8, m_details);
    status->addWidget(m_dot);
    m_status = PreferenceWidgets::label(QString(), Typography::systemFont(11), Palette::primary(), m_details);
    status->addWidget(m_status);
    m_level = PreferenceWidgets::label(QString(), Typography::monospacedFont(11), Palette::secondary(), m_details);
    // The level changes with every packet (44 or more a second): a label of
    // fixed size takes a new text without laying the whole tab out again.
    {
        const QFontMetrics mono(Typography::monospacedFont(11));
        const QFontMetrics text(Typography::systemFont(11));
        // Both texts are measured, each in the font refresh() gives it, and the larger width and
        // height win, with 2 pixels to spare. DMX levels end at 255, so three digits are the
        // longest number. A longer text or another font in refresh() must be measured here too, or
        // it would be cut off.
        m_level->setFixedSize(std::max(mono.horizontalAdvance(QStringLiteral("\u00B7 level 255")),
                                       text.horizontalAdvance(QStringLiteral("\u00B7 no data yet")))
                                  + 2,
                              std::max(mono.height(), text.height()));
    }
    status->addWidget(m_level);
    // Starts empty and is shown by refresh() only while there is a command to name.
    m_command = PreferenceWidgets::label(QString(), Typography::systemFont(9, Typography::Weight::Heavy), Palette::red(),
                                         m_details);
    status->addWidget(m_command);
    status->addStretch(1);
    rows->addLayout(status);
    m_error = PreferenceWidgets::label(QString(), Typography::systemFont(10), Palette::orange(), m_details);
    m_error->setWordWrap(true);
    rows->addWidget(m_error);
    m_note = PreferenceWidgets::label(QString(), Typography::systemFont(10), Palette::tertiary(), m_details);
    m_note->setWordWrap(true);
    rows->addWidget(m_note);

    // Positions must follow the fields of DMXCardRows::Shared: universe and channel are both
    // LocaleNumberField pointers, so the compiler would not notice them swapped.
    DMXCardRows::bind(this, {m_enable, m_details, m_protocol, m_universe, m_channel, m_interface}, m_trigger);

    // Made last, because refresh() uses every widget above. levelChanged is watched like the rest,
    // so a new level runs the whole refresh; work added there should stay cheap.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(&trigger, &DMXRecordTrigger::enabledChanged);
    m_refresh->watch(&trigger, &DMXRecordTrigger::settingsChanged);
    m_refresh->watch(&trigger, &DMXRecordTrigger::listeningChanged);
    m_refresh->watch(&trigger, &DMXRecordTrigger::levelChanged);
    m_refresh->watch(&trigger, &DMXRecordTrigger::errorChanged);
    // Fills the rows from the trigger's current state, as no signal may come for a while.
    refresh();
}

// Derives everything from the trigger's getters at the moment of the call and keeps nothing
// between calls.
void DMXRecordTriggerCard::refresh()
{
    const bool sacn = DMXCardRows::show({m_enable, m_details, m_protocol, m_universe, m_channel, m_interface}, m_trigger);

    const bool listening = m_trigger.listening();
    const DMXRecordTrigger::Command command = m_trigger.currentCommand();
    QColor dot = Palette::secondary();
    // Listening takes precedence: without it the dot keeps the secondary color whatever the
    // command. While listening, a record command gives red, a stop command orange, and no command
    // green.
    if (listening)
        dot = command == DMXRecordTrigger::Command::record ? Palette::red()
            : command == DMXRecordTrigger::Command::stop   ? Palette::orange()
                                                           : Palette::green();
    m_dot->setColor(dot);
    m_status->setText(listening ? QStringLiteral("Listening") : QStringLiteral("Not listening"));
    // An invalid time means no packet has come yet. Checking it keeps lastLevel() from being shown
    // as if it were a level the desk had sent.
    const bool received = m_trigger.lastPacketAt().isValid();
    if (!received) {
        m_level->setText(QStringLiteral("\u00B7 no data yet"));
        // Font and color change together with the text, so both branches set all three; otherwise
        // the first packet would leave the level in the placeholder's style.
        m_level->setFont(Typography::systemFont(11));
        PreferenceWidgets::setTextColor(m_level, Palette::tertiary());
    } else {
        m_level->setText(QStringLiteral("\u00B7 level ") + QString::number(m_trigger.lastLevel()));
        m_level->setFont(Typography::monospacedFont(11));
        PreferenceWidgets::setTextColor(m_level, Palette::secondary());
    }
    // Command::none has no word, and without a packet there is no level a command could rest on,
    // so either case hides the label. Its old text may stay, since it is set again before the
    // label is next of use.
    const bool word = received && command != DMXRecordTrigger::Command::none;
    m_command->setVisible(word);
    if (word) {
        const bool record = command == DMXRecordTrigger::Command::record;
        m_command->setText(record ? QStringLiteral("RECORD") : QStringLiteral("STOP"));
        // Same colors as the dot has for these commands, so the two agree while listening.
        PreferenceWidgets::setTextColor(m_command, record ? Palette::red() : Palette::orange());
    }
    m_error->setText(m_trigger.error());
    // An empty message hides the label, which closes the gap it would leave above the note.
    m_error->setVisible(!m_trigger.error().isEmpty());
    // Follows the protocol just shown. For sACN, HH and LL are the high and low byte of the
    // universe: universe 300 is 1 × 256 + 44, so HH is 1 and LL is 44.
    m_note->setText(sacn ? QStringLiteral("UDP 5568, multicast 239.255.HH.LL for the universe. Reads DMX levels (start code 0x00).")
                         : QStringLiteral("UDP 6454, ArtDmx (opcode 0x5000). Art-Net universes are numbered from 0."));
}

}  // namespace corvallet
