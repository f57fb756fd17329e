/*
 * Lays out the tally's rows once in the constructor and afterwards only updates them. What the
 * user changes goes straight to the DMXRecordTally; its signals reach refresh() through the
 * RefreshCoalescer, and refresh() reads the whole state again. The card stores no setting itself,
 * and it refers to the tally, which must outlive it.
 */
#include "ui/preferences/DMXRecordTallyCard.h"

#include "links/DMXRecordTally.h"
#include "ui/kit/LocaleNumberField.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/DMXCardRows.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/StatusDot.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvallet {

DMXRecordTallyCard::DMXRecordTallyCard(DMXRecordTally& tally, DMXInterfacePicker::Lister interfaces, QWidget* parent)
    : PreferenceCard(12, 10, parent), m_tally(tally)
{
    setObjectName(QStringLiteral("dmxRecordTallyCard"));
    QVBoxLayout* items = column();
    m_enable = DMXCardRows::header(this, QStringLiteral("Recording Tally Out (DMX)"), QStringLiteral("dot.radiowaves.right"));
    items->addWidget(PreferenceWidgets::note(QStringLiteral("Sends a channel the desk can map to a recording indicator. "
                                                            "Pulses (or holds 255) while recording, 0 when not."),
                                             11, Palette::secondary(), this));

    // Everything below the header and its note lives in this one widget, so DMXCardRows::show()
    // can hide it all in one step while the tally is off.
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
    m_mode = new QComboBox(m_details);
    m_mode->setAccessibleName(QStringLiteral("Tally form"));
    // The mode travels as item data and not as a position: a pick reads it back with itemData()
    // and refresh() looks it up with findData(), so the order of the entries is free to change.
    m_mode->addItem(DMXRecordTally::modeText(DMXRecordTally::Mode::steady), int(DMXRecordTally::Mode::steady));
    m_mode->addItem(DMXRecordTally::modeText(DMXRecordTally::Mode::pulse), int(DMXRecordTally::Mode::pulse));
    m_mode->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    numbers->addWidget(m_mode);
    numbers->addStretch(1);
    rows->addLayout(numbers);

    // The picker reads and writes the tally through this binding, which is why DMXCardRows::bind()
    // leaves it out. The lister is moved from here, so `interfaces` must not be used further down.
    m_interface = new DMXInterfacePicker(QStringLiteral("Send on"),
                                         Binding<QString>::property(&tally, &DMXRecordTally::networkInterfaceIP,
                                                                    &DMXRecordTally::setNetworkInterfaceIP, &DMXRecordTally::settingsChanged),
                                         std::move(interfaces), m_details);
    rows->addWidget(m_interface);
    // A widget of its own rather than a bare layout, so that field and hint can be hidden together
    // when the protocol is Art-Net.
    m_priorityRow = new QWidget(m_details);
    auto* priority = new QHBoxLayout(m_priorityRow);
    priority->setContentsMargins(0, 0, 0, 0);
    priority->setSpacing(8);
    m_priority = DMXCardRows::numberField(priority, QStringLiteral("sACN priority"), 50, m_priorityRow);
    priority->addWidget(PreferenceWidgets::label(
        QStringLiteral("1\u2013200. Desks default to 100. A low value gives way to other sources on a shared universe."),
        Typography::systemFont(10), Palette::tertiary(), m_priorityRow));
    priority->addStretch(1);
    rows->addWidget(m_priorityRow);
    rows->addWidget(PreferenceWidgets::note(QStringLiteral("Use a spare universe. Corvallet sends 0 on every other channel, "
                                                           "so other sources on that universe lose their levels."),
                                            10, Palette::tertiary(), m_details));

    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    m_dot = new StatusDot(8, m_details);
    status->addWidget(m_dot);
    m_status = PreferenceWidgets::label(QString(), Typography::monospacedFont(11), Palette::secondary(), m_details);
    status->addWidget(m_status);
    status->addStretch(1);
    m_test = new QPushButton(QStringLiteral("Test"), m_details);
    m_test->setFont(Typography::systemFont(11));
    // The length is plain text here, so it has to be changed together with testSeconds.
    m_test->setToolTip(QStringLiteral("Send 8 seconds of the recording tally without recording"));
    status->addWidget(m_test);
    rows->addLayout(status);
    m_error = PreferenceWidgets::label(QString(), Typography::systemFont(10), Palette::orange(), m_details);
    m_error->setWordWrap(true);
    rows->addWidget(m_error);

    // The braces fill DMXCardRows::Shared by position. Universe and channel have the same type, so
    // swapping them would compile and write each number to the wrong setting; refresh() repeats
    // the same order.
    DMXCardRows::bind(this, {m_enable, m_details, m_protocol, m_universe, m_channel, m_interface}, m_tally);
    // Priority is not among the shared rows, so it is bound here and shown separately in
    // refresh().
    DMXCardRows::bindWhole(m_priority, [this](int value) { m_tally.setPriority(value); }, [this] { return m_tally.priority(); });
    // QComboBox emits activated only for a user's choice, so the index set in refresh() does not
    // write the mode back.
    connect(m_mode, &QComboBox::activated, this,
            [this](int index) { m_tally.setMode(DMXRecordTally::Mode(m_mode->itemData(index).toInt())); });
    connect(m_test, &QPushButton::clicked, this, [this] { m_tally.runTest(testSeconds); });

    // Comes after all the rows, since refresh() touches every one of them. The call at the end
    // fills them from the tally's present state, before any signal has arrived.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(&tally, &DMXRecordTally::enabledChanged);
    m_refresh->watch(&tally, &DMXRecordTally::settingsChanged);
    m_refresh->watch(&tally, &DMXRecordTally::sendingChanged);
    m_refresh->watch(&tally, &DMXRecordTally::isTestingChanged);
    m_refresh->watch(&tally, &DMXRecordTally::currentLevelChanged);
    m_refresh->watch(&tally, &DMXRecordTally::errorChanged);
    refresh();
}

// Shows the complete state whichever signal led here, so the order in which signals arrive does
// not matter.
void DMXRecordTallyCard::refresh()
{
    const bool sacn = DMXCardRows::show({m_enable, m_details, m_protocol, m_universe, m_channel, m_interface}, m_tally);
    m_priority->setValue(m_tally.priority());
    {
        const QSignalBlocker blocker(m_mode);
        // findData() gives -1 for a mode that is not in the list, which leaves the box with no
        // choice.
        m_mode->setCurrentIndex(m_mode->findData(int(m_tally.mode())));
    }
    m_priorityRow->setVisible(sacn);

    const bool sending = m_tally.sending();
    const int level = m_tally.currentLevel();
    // Whether anything is sent is decided first, so a leftover level does not color the dot. While
    // sending, level 0 gives green and a level such as 1 or 255 gives red; a pulsing tally can
    // therefore change the dot as its level moves.
    m_dot->setColor(!sending ? Palette::secondary() : level < 1 ? Palette::green() : Palette::red());
    m_status->setText(sending ? QStringLiteral("Sending \u00B7 level ") + QString::number(level)
                              : QStringLiteral("Not sending"));
    m_test->setText(m_tally.isTesting() ? QStringLiteral("Testing\u2026") : QStringLiteral("Test"));
    // A test can be started only while the tally is sending and no other test runs. The button
    // comes back through isTestingChanged once the test is over.
    m_test->setEnabled(sending && !m_tally.isTesting());
    m_error->setText(m_tally.error());
    // Hidden when there is no message, so the empty label takes no room in the column.
    m_error->setVisible(!m_tally.error().isEmpty());
}

}  // namespace corvallet
