/*
 * Builds the timecode output card and keeps it in step with the output manager, which holds the
 * settings. The constructor creates the widgets once, connects them so that edits go straight to
 * the manager's setters, and registers the change signals that lead to refresh(). refresh() then
 * copies the manager's values back and decides which rows are visible, so the card keeps no copy
 * of a setting. The list of network interfaces is state shared by reference with the card's
 * creator. The environment must supply a timecode output, while the app state and the OSC manager
 * may be null.
 */
#include "ui/preferences/TimecodeOutputSection.h"
#include "ui/kit/PlainLabel.h"

#include "appstate/AppState.h"
#include "osc/OSCManager.h"
#include "timecode/TimecodeOutputManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/CardDivider.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/StatusDot.h"
#include "ui/preferences/TimecodePreferenceRules.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Builds one switch whose visible label doubles as its accessible name. It leaves the switch
// unchecked and unconnected: the constructor wires it up, and refresh() sets its state.
ToggleSwitch* protocolSwitch(const QString& label, QWidget* parent)
{
    auto* toggle = new ToggleSwitch(label, parent);
    toggle->setFont(Typography::systemFont(13));
    toggle->setAccessibleName(label);
    return toggle;
}

}  // namespace

// Keeps references to the environment and the interface state, so both must outlive the card. The
// interface lister is moved in and called when the refresh button is clicked, so it must hold a
// callable by then.
TimecodeOutputSection::TimecodeOutputSection(Environment& env, State<QList<NetworkInterfaceOption>>& interfaces,
                                             InterfaceLister listInterfaces, QWidget* parent)
    : PreferenceCard(16, 18, parent), m_env(env), m_interfaces(interfaces), m_listInterfaces(std::move(listInterfaces))
{
    // Used without a null check here and in refresh(), so a card needs an existing output manager.
    TimecodeOutputManager* output = m_env.timecodeOutput;
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // 1. Header and its status.
    auto* header = new QHBoxLayout;
    header->addWidget(PreferenceWidgets::title(QStringLiteral("Timecode Output"), QStringLiteral("dot.radiowaves.right"), Palette::accent()));
    header->addStretch(1);
    // The dot, "SENDING" and "Waiting for playback…" share one spot in the header. refresh() shows
    // the first two together or the third alone, or none of them when no protocol is on.
    m_sendingDot = new StatusDot(7, this);
    m_sendingDot->setColor(Palette::green());
    m_sending = PreferenceWidgets::label(QStringLiteral("SENDING"), Typography::monospacedFont(10, Typography::Weight::Bold), Palette::green(), this);
    m_sending->setObjectName(QStringLiteral("sending"));
    m_waiting = PreferenceWidgets::label(QStringLiteral("Waiting for playback…"), Typography::monospacedFont(10), Palette::secondary(), this);
    m_waiting->setObjectName(QStringLiteral("waiting"));
    auto* status = new QHBoxLayout;
    status->setSpacing(5);
    status->addWidget(m_sendingDot);
    status->addWidget(m_sending);
    status->addWidget(m_waiting);
    header->addLayout(status);
    column()->addLayout(header);

    // 2, 3.
    column()->addWidget(PreferenceWidgets::note(
        QStringLiteral("While a recording plays back, chase-drive consoles and media servers with its timecode. Playback only, "
                       "nothing is sent live."),
        11, Palette::secondary()));
    column()->addWidget(new CardDivider(0.3));

    // 4. Protocols.
    auto* protocols = new QVBoxLayout;
    protocols->setSpacing(14);
    m_artnet = protocolSwitch(QStringLiteral("Art-Net"), this);
    m_sacn = protocolSwitch(QStringLiteral("sACN (E1.31)"), this);
    m_mtc = protocolSwitch(QStringLiteral("MTC, virtual MIDI source “Corvallet Timecode”"), this);
    m_sendOnScrub = protocolSwitch(QStringLiteral("Send timecode when scrubbing"), this);
    for (ToggleSwitch* toggle : {m_artnet, m_sacn, m_mtc, m_sendOnScrub})
        protocols->addWidget(toggle, 0, Qt::AlignLeading);
    m_scrubFrames = new QSpinBox(this);
    m_scrubFrames->setObjectName(QStringLiteral("scrubFrames"));
    // The spin box enforces 1 to 30, for typed numbers as well as for steps, so the setter
    // connected below gets no count outside that range from here.
    m_scrubFrames->setRange(1, 30);
    m_scrubFrames->setSingleStep(1);
    m_scrubFrames->setPrefix(QStringLiteral("Frames sent per scrub: "));
    m_scrubFrames->setToolTip(
        QStringLiteral("How many frames of the new position are sent after a scrub or jump. Three suits most consoles."));
    m_scrubFrames->setFont(Typography::systemFont(13));
    protocols->addWidget(m_scrubFrames, 0, Qt::AlignLeading);
    // The icon and its text sit in one container so that refresh() can show or hide them together.
    // The text stays empty until refresh() finds a reason to warn.
    m_warning = new QWidget(this);
    m_warning->setObjectName(QStringLiteral("scrubWarning"));
    auto* warning = new QHBoxLayout(m_warning);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(6);
    auto* warningIcon = new PlainLabel(m_warning);
    const int px = SymbolIcon::boxSizeForPointSize(11);
    // The pixmap is drawn once, for the device pixel ratio at construction time, and refresh()
    // does not redraw it.
    warningIcon->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), px, Palette::orange(), devicePixelRatioF()));
    warning->addWidget(warningIcon, 0, Qt::AlignTop);
    m_warningText = PreferenceWidgets::label(QString(), Typography::systemFont(11), Palette::orange(), m_warning);
    m_warningText->setWordWrap(true);
    warning->addWidget(m_warningText, 1);
    protocols->addWidget(m_warning);
    protocols->addWidget(PreferenceWidgets::note(
        QStringLiteral("A scrub or jump while paused sends a short burst of frames (set above) of the new position to the "
                       "outputs above, then stops. Nothing fires, and nothing is sent while outputs are disarmed or Monitor "
                       "Only is on."),
        11, Palette::secondary()));
    column()->addLayout(protocols);

    // 5. Network.
    m_network = new QWidget(this);
    m_network->setObjectName(QStringLiteral("networkBlock"));
    auto* network = new QVBoxLayout(m_network);
    network->setContentsMargins(0, 0, 0, 0);
    network->setSpacing(18);
    network->addWidget(new CardDivider(0.3));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(14);
    m_destination = new SegmentedControl(m_network);
    m_destination->setObjectName(QStringLiteral("destination"));
    // Each segment's tag is the mode's enum value stored as an int. The activated handler and
    // refresh() use the same int form, so all three places must change together.
    m_destination->addSegment(QStringLiteral("Broadcast / Multicast"), QVariant::fromValue(static_cast<int>(TimecodeOutputManager::DestinationMode::broadcast)));
    m_destination->addSegment(QStringLiteral("Unicast to IP"), QVariant::fromValue(static_cast<int>(TimecodeOutputManager::DestinationMode::unicast)));
    m_destination->setMaximumWidth(340);
    rows->addWidget(namedRow(QStringLiteral("Destination"), m_destination));

    m_stream = new QComboBox(m_network);
    m_stream->setObjectName(QStringLiteral("outputStream"));
    m_stream->setMaximumWidth(160);
    // Fills the menu before the real stream is known. No entry has the value -1, since the entries
    // run from 0 to 16. The refresh at the end of the constructor passes the manager's stream.
    PreferenceWidgets::setEntries(m_stream, TimecodePreferenceRules::outputStreamEntries(), -1);
    // The row is kept as a member, not just the combo box, so that the caption and the note
    // disappear with the field when Art-Net is off.
    m_streamRow = namedRow(QStringLiteral("Art-Net stream"), m_stream,
                           PreferenceWidgets::note(QStringLiteral("Set this to the Stream ID on your console's timecode input. "
                                                                  "Leave it at 0 for anything else."),
                                                   11, Palette::secondary()));
    rows->addWidget(m_streamRow);

    m_ip = new QLineEdit(m_network);
    m_ip->setObjectName(QStringLiteral("unicastIP"));
    m_ip->setPlaceholderText(QStringLiteral("192.168.1.50"));
    m_ip->setMaximumWidth(200);
    m_ipRow = namedRow(QStringLiteral("IP"), m_ip);
    rows->addWidget(m_ipRow);

    m_interface = new QComboBox(m_network);
    m_interface->setObjectName(QStringLiteral("outputInterface"));
    m_interface->setMaximumWidth(320);
    m_interface->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    QToolButton* refreshList = PreferenceWidgets::refreshButton(m_network);
    refreshList->setObjectName(QStringLiteral("outputRefreshInterfaces"));
    rows->addWidget(namedRow(QStringLiteral("Interface"), m_interface, refreshList));

    m_universe = new QLineEdit(m_network);
    m_universe->setObjectName(QStringLiteral("outputUniverse"));
    m_universe->setPlaceholderText(QStringLiteral("1"));
    m_universe->setMaximumWidth(80);
    m_universeRow = namedRow(QStringLiteral("sACN universe"), m_universe);
    rows->addWidget(m_universeRow);
    network->addLayout(rows);
    column()->addWidget(m_network);

    // 6-8.
    m_statusMessage = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption), Palette::orange(), this);
    m_statusMessage->setObjectName(QStringLiteral("statusMessage"));
    m_statusMessage->setWordWrap(true);
    column()->addWidget(m_statusMessage);
    column()->addWidget(new CardDivider(0.3));
    column()->addWidget(PreferenceWidgets::note(
        QStringLiteral("Art-Net UDP 6454 · sACN UDP 5568 · MTC. Frame rates: 24, 25, 29.97 drop frame, 30. Broadcast reaches "
                       "every device on the network. Unicast sends to one device. If this computer has more than one network "
                       "connection, pick the one your console is on."),
        10, Palette::tertiary()));

    // The manager is the context object of these connections, so Qt drops them if it is destroyed
    // first. Where a lambda also captures this, the sender is a widget inside the card and goes
    // away with it.
    connect(m_artnet, &ToggleSwitch::clicked, output, [output](bool on) { output->setArtnetEnabled(on); });
    connect(m_sacn, &ToggleSwitch::clicked, output, [output](bool on) { output->setSacnEnabled(on); });
    connect(m_mtc, &ToggleSwitch::clicked, output, [output](bool on) { output->setMtcEnabled(on); });
    connect(m_sendOnScrub, &ToggleSwitch::clicked, output, [output](bool on) { output->setSendOnScrub(on); });
    // valueChanged also fires when code sets the value, unlike the combo boxes' activated signal.
    // That is why refresh() blocks this spin box's signals while it writes to it.
    connect(m_scrubFrames, &QSpinBox::valueChanged, output, [output](int count) { output->setScrubFrameCount(count); });
    // The signal's own argument is ignored. The mode is read from the current segment's tag, so
    // the order of the segments can change without breaking the mapping.
    connect(m_destination, &SegmentedControl::activated, output, [this, output](int) {
        output->setDestinationMode(static_cast<TimecodeOutputManager::DestinationMode>(m_destination->currentTag().toInt()));
    });
    connect(m_stream, &QComboBox::activated, output, [this, output](int index) { output->setArtnetStreamID(m_stream->itemData(index).toInt()); });
    // textEdited reports typing but not setText(), so the write in refresh() does not come back
    // here. The manager receives the text after each keystroke, including an address that is only
    // half typed.
    connect(m_ip, &QLineEdit::textEdited, output, [output](const QString& text) { output->setUnicastIP(text); });
    // The item data is the address itself, and the automatic entry carries an empty string.
    connect(m_interface, &QComboBox::activated, output,
            [this, output](int index) { output->setNetworkInterfaceIP(m_interface->itemData(index).toString()); });
    // Assigns the new list to the shared state and does not touch the menu. The state's changed
    // signal, watched below, brings the new list into the combo box through refresh().
    connect(refreshList, &QToolButton::clicked, this, [this] { m_interfaces = m_listInterfaces(); });
    // Unlike the IP field, the universe is committed on Return or when focus leaves. Typing 120
    // therefore does not pass through universes 1 and 12 on the way.
    connect(m_universe, &QLineEdit::editingFinished, this, &TimecodeOutputSection::commitUniverseText);

    // Whatever refresh() reads must have its change signal watched here, or the card goes stale.
    // Anyone adding a value to refresh() has to add its signal to this list too.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(output, &TimecodeOutputManager::artnetEnabledChanged);
    m_refresh->watch(output, &TimecodeOutputManager::sacnEnabledChanged);
    m_refresh->watch(output, &TimecodeOutputManager::mtcEnabledChanged);
    m_refresh->watch(output, &TimecodeOutputManager::destinationModeChanged);
    m_refresh->watch(output, &TimecodeOutputManager::unicastIPChanged);
    m_refresh->watch(output, &TimecodeOutputManager::sacnUniverseChanged);
    m_refresh->watch(output, &TimecodeOutputManager::artnetStreamIDChanged);
    m_refresh->watch(output, &TimecodeOutputManager::networkInterfaceIPChanged);
    m_refresh->watch(output, &TimecodeOutputManager::sendOnScrubChanged);
    m_refresh->watch(output, &TimecodeOutputManager::scrubFrameCountChanged);
    m_refresh->watch(output, &TimecodeOutputManager::isEmittingChanged);
    m_refresh->watch(output, &TimecodeOutputManager::statusMessageChanged);
    m_refresh->watch(&m_interfaces, &ValueNotifier::changed);
    if (AppState* app = m_env.appState) {
        // The output safety gate's block reason is a plain function of these
        // (OutputSafetyGate::forApplication).
        m_refresh->watch(app, &AppState::monitorOnlyChanged);
        m_refresh->watch(app, &AppState::timeshiftScrubbingChanged);
        m_refresh->watch(app, &AppState::outputsArmedChanged);
        m_refresh->watch(app, &AppState::isRecordingChanged);
        m_refresh->watch(app, &AppState::sessionTypeChanged);
    }
    // The OSC settings are watched because one of them takes part in the block reason shown in the
    // scrub warning.
    if (OSCManager* osc = m_env.oscManager)
        m_refresh->watch(osc, &OSCManager::settingsChanged);  // "block during show recordings"
    // Comes last because refresh() dereferences the widgets created above. Without it the card
    // would show empty fields and stray rows until the first change signal.
    m_refresh->refreshNow();
}

// Lays out a caption, a field and an optional trailing widget in a row, and names the field for
// assistive technology after the caption. Adding a widget to the layout makes the row its parent,
// so hiding the returned row hides its contents. The field must not be null.
QWidget* TimecodeOutputSection::namedRow(const QString& name, QWidget* content, QWidget* trailing)
{
    auto* row = new QWidget(m_network);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(PreferenceWidgets::caption(name, Typography::font(Typography::TextStyle::Body), 100, row));
    content->setAccessibleName(name);
    layout->addWidget(content);
    // A label is taken to be a note and receives the spare width, which gives its text room to
    // wrap. Any other trailing widget, such as the refresh button, keeps its size and a stretch
    // fills the rest. qobject_cast gives null for a null trailing widget, so that case lands in
    // the else branch.
    if (auto* note = qobject_cast<QLabel*>(trailing)) {
        layout->addWidget(note, 1);
    } else {
        if (trailing)
            layout->addWidget(trailing);
        layout->addStretch(1);
    }
    return row;
}

// Copies the manager's state into the widgets and sets what is visible. It runs while the user may
// be editing, so it must neither trigger the edit handlers nor disturb a field being typed in.
void TimecodeOutputSection::refresh()
{
    const TimecodeOutputManager& output = *m_env.timecodeOutput;
    const bool anyProtocol = output.artnetEnabled() || output.sacnEnabled() || output.mtcEnabled();
    m_sendingDot->setVisible(output.isEmitting());
    m_sending->setVisible(output.isEmitting());
    // Waiting is shown only if something could be sent. With all three protocols off, the header
    // shows no status at all.
    m_waiting->setVisible(!output.isEmitting() && anyProtocol);

    m_artnet->setChecked(output.artnetEnabled());
    m_sacn->setChecked(output.sacnEnabled());
    m_mtc->setChecked(output.mtcEnabled());
    m_sendOnScrub->setChecked(output.sendOnScrub());
    {
        // Without the blocker, setValue() would emit valueChanged and write back to the manager.
        // If the manager held 40, the box would clamp it to 30 and that 30 would overwrite the
        // setting just by being displayed.
        const QSignalBlocker blocker(m_scrubFrames);
        m_scrubFrames->setValue(output.scrubFrameCount());
    }
    m_scrubFrames->setVisible(output.sendOnScrub());
    // Without an app state there is no block reason, so the warning stays hidden.
    const std::optional<QString> reason =
        m_env.appState ? m_env.appState->outputBlockReason() : std::nullopt;
    const QString warning = TimecodePreferenceRules::scrubWarning(output.sendOnScrub(), reason);
    m_warningText->setText(warning);
    m_warning->setVisible(!warning.isEmpty());

    // MTC goes out as MIDI and needs no destination. With MTC as the only protocol on, the whole
    // network block is hidden.
    m_network->setVisible(output.artnetEnabled() || output.sacnEnabled());
    m_destination->setCurrentTag(QVariant::fromValue(static_cast<int>(output.destinationMode())));
    m_streamRow->setVisible(output.artnetEnabled());
    PreferenceWidgets::setEntries(m_stream, TimecodePreferenceRules::outputStreamEntries(), QVariant(output.artnetStreamID()));
    m_ipRow->setVisible(output.destinationMode() == TimecodeOutputManager::DestinationMode::unicast);
    // setText() moves the cursor to the end, so it is skipped when the text already matches.
    // Otherwise, correcting a digit in the middle of an address would throw the cursor to the end
    // after each keystroke.
    if (m_ip->text() != output.unicastIP())
        m_ip->setText(output.unicastIP());
    // The menu is rebuilt from the list and the stored address together, so a chosen interface
    // that has vanished keeps an entry that can be selected.
    PreferenceWidgets::setEntries(m_interface,
                                  TimecodePreferenceRules::interfaceEntries(m_interfaces.value(), output.networkInterfaceIP()),
                                  QVariant(output.networkInterfaceIP()));
    m_universeRow->setVisible(output.sacnEnabled());
    // While the field has focus its text may be half typed and not yet committed, so it is left
    // alone. commitUniverseText() rewrites it when editing finishes.
    if (!m_universe->hasFocus())
        m_universe->setText(QLocale().toString(output.sacnUniverse()));

    m_statusMessage->setText(output.statusMessage());
    m_statusMessage->setVisible(!output.statusMessage().isEmpty());
}

void TimecodeOutputSection::commitUniverseText()
{
    // A whole number as the user's locale writes it; anything that is not an
    // unsigned 16-bit number leaves the universe alone.
    bool ok = false;
    // The default locale decides what counts as a number: with US English, "1,234" reads as 1234.
    // "abc", "-1" and an empty field make ok false, and 70000 parses but fails the limit in the
    // next check.
    const uint value = QLocale().toUInt(m_universe->text().trimmed(), &ok);
    if (ok && value <= 65535)
        m_env.timecodeOutput->setSacnUniverse(static_cast<int>(value));
    // The field is rewritten from the manager whether or not the text was accepted. Rejected text
    // is thus replaced by the universe in force, and accepted text shows what the manager actually
    // holds.
    m_universe->setText(QLocale().toString(m_env.timecodeOutput->sacnUniverse()));
}

}  // namespace corvallet
