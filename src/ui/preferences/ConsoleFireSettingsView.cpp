/*
 * Edits the OSC manager's settings for firing cues on a lighting console, plus one setting kept in
 * the user defaults. User actions write straight to the manager or the defaults; their change
 * signals come back through m_refresh to refresh(), which sets the widgets from the stored state.
 * The port, sequence and cue list fields stand outside that loop: showEvent() loads them, and they
 * are stored on Return or Apply. This way a change arriving from elsewhere does not overwrite a
 * number being typed.
 */
#include "ui/preferences/ConsoleFireSettingsView.h"

#include "appstate/AppStateSettingsKeys.h"
#include "foundation/NumberText.h"
#include "foundation/UserDefaults.h"
#include "osc/OSCManager.h"
#include "ui/kit/DisclosureGroup.h"
#include "ui/kit/NewBadge.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/CardDivider.h"
#include "ui/preferences/NewFeatures.h"
#include "ui/preferences/OSCControlPreferencesTab.h"
#include "ui/preferences/PreferenceCard.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/SetupGuideSteps.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <limits>

namespace corvallet {

namespace {

// Runs in the constructor's initialiser list, before any widget exists. qFatal ends the program,
// so the dereference below it is reached only with a manager.
OSCManager& consoleFireManager(const Environment& env)
{
    if (!env.oscManager)
        qFatal("ConsoleFireSettingsView needs the OSC manager in its environment");
    return *env.oscManager;
}

QLabel* consoleFireCaption(const QString& text, QWidget* parent)
{
    return PreferenceWidgets::caption(text, Typography::systemFont(13), 120, parent);
}

QPushButton* consoleFireButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFont(Typography::systemFont(11));
    return button;
}

QLineEdit* consoleFireField(const QString& placeholder, int maxWidth, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setMaximumWidth(maxWidth);
    return field;
}

// setText() moves the cursor to the end and drops the selection even when the text is the same.
// The host is stored on every keystroke and refresh() writes it back, so without the comparison
// typing in the middle of the field would be disturbed.
void consoleFireSetText(QLineEdit* field, const QString& text)
{
    if (field->text() != text)
        field->setText(text);
}

// Hands the widgets of one fallback block back to the constructor. The pointers own nothing; the
// widgets belong to their Qt parents.
struct FallbackBlock {
    QWidget* widget = nullptr;
    QCheckBox* useDetected = nullptr;
    QLabel* status = nullptr;
    QLineEdit* field = nullptr;
    QPushButton* apply = nullptr;
};

// Builds the same two rows for either console and connects nothing: the caller wires the check
// box, the field and the button. The status label stays empty until refresh() fills it.
FallbackBlock consoleFireFallbackBlock(const QString& label, const QString& fallbackLabel, const QString& caption,
                                       QWidget* parent)
{
    FallbackBlock block;
    block.widget = new QWidget(parent);
    auto* rows = new QVBoxLayout(block.widget);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    auto* first = new QHBoxLayout;
    first->addWidget(consoleFireCaption(label, block.widget));
    block.useDetected = new QCheckBox(QStringLiteral("Use detected"), block.widget);
    first->addWidget(block.useDetected);
    block.status = PreferenceWidgets::label(QString(), Typography::systemFont(10), Palette::secondary(), block.widget);
    first->addWidget(block.status);
    first->addStretch(1);
    rows->addLayout(first);
    auto* second = new QHBoxLayout;
    second->addWidget(consoleFireCaption(fallbackLabel, block.widget));
    block.field = consoleFireField(QStringLiteral("1"), 90, block.widget);
    second->addWidget(block.field);
    block.apply = consoleFireButton(QStringLiteral("Apply"), block.widget);
    second->addWidget(block.apply);
    second->addWidget(PreferenceWidgets::label(caption, Typography::systemFont(10), Palette::tertiary(), block.widget));
    second->addStretch(1);
    rows->addLayout(second);
    return block;
}

}  // namespace

// The manager, the defaults and the feature list are held by reference and must outlive the view.
// Without defaults or features passed in, the shared ones are used.
ConsoleFireSettingsView::ConsoleFireSettingsView(const Environment& env, bool embedded, QWidget* parent,
                                                 NewFeatures* features)
    : QWidget(parent), m_osc(consoleFireManager(env)),
      m_defaults(env.defaults ? *env.defaults : UserDefaults::standard()),
      m_features(features ? *features : NewFeatures::shared())
{
    setObjectName(QStringLiteral("consoleFireSettings"));
    auto* card = new PreferenceCard(12, 10, this);
    QVBoxLayout* column = card->column();
    // Embedded, the card fills this widget and the surrounding page does the scrolling. Otherwise
    // the view makes its own scrolling page and the card moves into that page's content.
    if (embedded) {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(card);
    } else {
        const PreferenceWidgets::Page page = PreferenceWidgets::page(this, QMargins(20, 20, 20, 20), 14, true);
        card->setParent(page.content);
        page.column->addWidget(card);
        page.column->addStretch(1);
        // Comes last because QScrollArea expects the content's layout to be in place when it is
        // handed over.
        page.scroll->setWidget(page.content);
    }

    // Row 1: the header with the output switch.
    auto* header = new QHBoxLayout;
    header->addWidget(PreferenceWidgets::title(QStringLiteral("Control (fire GO back to console)"),
                                               QStringLiteral("arrow.up.forward.circle"), Palette::primary(), card));
    header->addStretch(1);
    m_enable = new ToggleSwitch(card);
    m_enable->setAccessibleName(QStringLiteral("Control (fire GO back to console)"));
    header->addWidget(m_enable);
    column->addLayout(header);

    // Rows 2 to 12, only while the output is on.
    m_details = new QWidget(card);
    auto* rows = new QVBoxLayout(m_details);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    column->addWidget(m_details);
    rows->addWidget(new CardDivider(0.08, m_details));

    auto* consoleRow = new QHBoxLayout;
    consoleRow->addWidget(consoleFireCaption(QStringLiteral("Console"), m_details));
    m_console = new SegmentedControl(m_details);
    // The order matters: index 0 is MA3 and index 1 is Eos, both in the activated handler and in
    // refresh(). A segment added or moved here needs both changed.
    m_console->setSegments({SegmentedControl::Segment{rawValue(ConsoleType::ma3), {}, int(ConsoleType::ma3), {}, true},
                            SegmentedControl::Segment{rawValue(ConsoleType::eos), {}, int(ConsoleType::eos), {}, true}});
    m_console->setMaximumWidth(200);
    consoleRow->addWidget(m_console);
    consoleRow->addStretch(1);
    rows->addLayout(consoleRow);

    auto* hostRow = new QHBoxLayout;
    hostRow->addWidget(consoleFireCaption(QStringLiteral("Host"), m_details));
    m_host = consoleFireField(QStringLiteral("192.168.1.100"), 180, m_details);
    hostRow->addWidget(m_host);
    // Has no text yet; refresh() names the detected host on it, and hides it while there is none.
    m_useHost = consoleFireButton(QString(), m_details);
    m_useHost->setToolTip(QStringLiteral("Use the source IP from incoming OSC cue messages"));
    hostRow->addWidget(m_useHost);
    hostRow->addStretch(1);
    rows->addLayout(hostRow);

    auto* portRow = new QHBoxLayout;
    portRow->addWidget(consoleFireCaption(QStringLiteral("Port"), m_details));
    m_port = consoleFireField(QStringLiteral("8000"), 90, m_details);
    portRow->addWidget(m_port);
    auto* applyPort = consoleFireButton(QStringLiteral("Apply"), m_details);
    portRow->addWidget(applyPort);
    portRow->addStretch(1);
    rows->addLayout(portRow);

    auto* safetyRow = new QHBoxLayout;
    QLabel* safetyLabel = consoleFireCaption(QStringLiteral("Safety"), m_details);
    safetyLabel->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    safetyRow->addWidget(safetyLabel, 0, Qt::AlignTop);
    auto* safetyColumn = new QVBoxLayout;
    safetyColumn->setSpacing(3);
    m_safety = new QCheckBox(QStringLiteral("Block console output during Show recordings"), m_details);
    safetyColumn->addWidget(m_safety);
    safetyColumn->addWidget(PreferenceWidgets::label(QStringLiteral("Rehearsal recordings can still send console commands."),
                                                     Typography::systemFont(10), Palette::tertiary(), m_details));
    safetyRow->addLayout(safetyColumn);
    safetyRow->addStretch(1);
    rows->addLayout(safetyRow);

    auto* mainListRow = new QHBoxLayout;
    mainListRow->setSpacing(8);
    m_mainList = new QCheckBox(QStringLiteral("Ask which list is the main one after a take that used several"), m_details);
    m_mainList->setToolTip(plainToolTip(QStringLiteral("Off: the popup after Stop is not shown. Pick the main list in "
                                                       "Project Settings, Consoles, or over OSC with /corvallet/mainlist.")));
    mainListRow->addWidget(m_mainList);
    // Captures the feature list itself and not the view. The badge is told to look again by
    // refresh(), which also runs when the list reports seenChanged.
    m_badge = new NewBadge([features = &m_features] { return features->isNew(QStringLiteral("askMainListAfterTake")); },
                           m_details);
    mainListRow->addWidget(m_badge);
    mainListRow->addStretch(1);
    rows->addLayout(mainListRow);

    const FallbackBlock ma3 = consoleFireFallbackBlock(
        QStringLiteral("Sequence"), QStringLiteral("Fallback sequence"),
        QStringLiteral("used when a cue has no sequence of its own and none is detected"), m_details);
    m_ma3Block = ma3.widget;
    m_ma3Detected = ma3.useDetected;
    m_ma3Status = ma3.status;
    m_ma3Sequence = ma3.field;
    rows->addWidget(m_ma3Block);
    // Both blocks exist all the time and refresh() shows the one for the chosen console, so
    // switching consoles keeps what was typed in the other block.
    const FallbackBlock eos = consoleFireFallbackBlock(
        QStringLiteral("Cue List"), QStringLiteral("Fallback cue list"),
        QStringLiteral("used when a cue has no cue list of its own and none is detected"), m_details);
    m_eosBlock = eos.widget;
    m_eosDetected = eos.useDetected;
    m_eosStatus = eos.status;
    m_eosCueList = eos.field;
    rows->addWidget(m_eosBlock);

    m_preview1 = PreferenceWidgets::label(QString(), Typography::monospacedFont(11), Palette::secondary(), m_details);
    m_preview2 = PreferenceWidgets::label(QString(), Typography::monospacedFont(11), Palette::secondary(), m_details);
    rows->addWidget(m_preview1);
    rows->addWidget(m_preview2);
    rows->addWidget(new CardDivider(0.08, m_details));

    // Left empty here; refresh() puts in the steps for the current console.
    m_guide = new DisclosureGroup(QStringLiteral("Console Setup Guide"), m_details);
    rows->addWidget(m_guide);

    connect(m_enable, &ToggleSwitch::toggled, this, [this](bool on) { m_osc.setConsoleOutEnabled(on); });
    connect(m_console, &SegmentedControl::activated, this, [this](int index) {
        m_osc.setConsoleOutType(index == 1 ? ConsoleType::eos : ConsoleType::ma3);
    });
    // Bound to the manager: every keystroke is stored, untrimmed.
    connect(m_host, &QLineEdit::textEdited, this, [this](const QString& text) { m_osc.setConsoleOutHost(text); });
    connect(m_useHost, &QPushButton::clicked, this, &ConsoleFireSettingsView::useDetectedHost);
    connect(m_port, &QLineEdit::returnPressed, this, &ConsoleFireSettingsView::applyConsolePort);
    connect(applyPort, &QPushButton::clicked, this, &ConsoleFireSettingsView::applyConsolePort);
    // clicked, unlike toggled, is sent for user actions alone. refresh() can therefore call
    // setChecked() on these boxes without writing the value back to its source.
    connect(m_safety, &QCheckBox::clicked, this, [this](bool on) { m_osc.setBlockConsoleOutDuringShowRecording(on); });
    connect(m_mainList, &QCheckBox::clicked, this, [this](bool on) {
        m_defaults.set(QString::fromLatin1(AppStateSettingsKeys::askMainListAfterTake), on);
    });
    connect(m_ma3Detected, &QCheckBox::clicked, this, [this](bool on) { m_osc.setMa3UseDetectedSequence(on); });
    connect(m_eosDetected, &QCheckBox::clicked, this, [this](bool on) { m_osc.setEosUseDetectedCueList(on); });
    connect(m_ma3Sequence, &QLineEdit::returnPressed, this, &ConsoleFireSettingsView::applyMA3Sequence);
    connect(ma3.apply, &QPushButton::clicked, this, &ConsoleFireSettingsView::applyMA3Sequence);
    connect(m_eosCueList, &QLineEdit::returnPressed, this, &ConsoleFireSettingsView::applyEosCueList);
    connect(eos.apply, &QPushButton::clicked, this, &ConsoleFireSettingsView::applyEosCueList);

    // Signals ask for a refresh through this object instead of calling refresh() themselves. It
    // must exist before the defaults handler below can run, as that handler uses it.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(&m_osc, &OSCManager::settingsChanged);
    m_refresh->watch(&m_osc, &OSCManager::detectedConsoleHostChanged);
    m_refresh->watch(&m_osc, &OSCManager::detectedConsoleChanged);
    m_refresh->watch(&m_features, &NewFeatures::seenChanged);
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QStringList& keys) {
        // The defaults report changes to other keys too; just this one is shown here, so the rest
        // cause no refresh.
        if (keys.contains(QLatin1String(AppStateSettingsKeys::askMainListAfterTake)))
            m_refresh->schedule();
    });
    // Called directly, so the widgets show the stored state before the constructor returns.
    refresh();
}

std::optional<int> ConsoleFireSettingsView::parseListNumber(const QString& text)
{
    // Parsed as 64 bits and checked before narrowing: 3000000000 fits in qint64 but is above the
    // int limit of 2147483647, so it gives none and does not wrap round to a negative number. 0
    // and below give none as well, while 12 gives 12.
    const std::optional<qint64> value = parseInteger(text);
    if (!value || *value < 1 || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*value);
}

// Replaces whatever is in the three fields, so it is called when the view is shown and not from
// refresh().
void ConsoleFireSettingsView::loadEditTexts()
{
    m_port->setText(QString::number(m_osc.consoleOutPort()));
    m_eosCueList->setText(QString::number(m_osc.eosDefaultCueList()));
    m_ma3Sequence->setText(QString::number(m_osc.ma3SequenceNumber()));
}

void ConsoleFireSettingsView::applyConsolePort()
{
    const std::optional<quint16> port = OSCControlPreferencesTab::parsePort(m_port->text());
    // Port 0 is refused here in addition to what parsePort() rejects. The stored port then stays
    // as it was, and the typed text stays in the field.
    if (!port || *port == 0)
        return;
    m_osc.setConsoleOutPort(*port);
}

// Text that is not a number from 1 up changes nothing: the manager keeps its sequence and the
// field keeps the text.
void ConsoleFireSettingsView::applyMA3Sequence()
{
    if (const std::optional<int> sequence = parseListNumber(m_ma3Sequence->text()))
        m_osc.setMa3SequenceNumber(*sequence);
}

// Same rule as applyMA3Sequence(), for the Eos list. Return in the field and its Apply button both
// lead here.
void ConsoleFireSettingsView::applyEosCueList()
{
    if (const std::optional<int> list = parseListNumber(m_eosCueList->text()))
        m_osc.setEosDefaultCueList(*list);
}

void ConsoleFireSettingsView::useDetectedHost()
{
    // Asks the manager again at the click instead of reading the button's text, which carries the
    // "Use " prefix. With nothing detected any more, the stored host stays.
    if (const std::optional<QString> host = m_osc.detectedConsoleHost())
        m_osc.setConsoleOutHost(*host);
}

QStringList ConsoleFireSettingsView::previewLines(bool eos, qint64 number)
{
    const QString n = QString::number(number);
    if (eos)
        return {QStringLiteral("Go sends: /eos/cue/%1/CUENUM/fire").arg(n),
                QStringLiteral("Go To Cue sends: /eos/newcmd \"Go_To_Cue %1 / CUENUM Enter\"").arg(n)};
    return {QStringLiteral("Go sends: /cmd and /gma3/cmd \"Go Sequence %1 Cue CUENUM\"").arg(n),
            QStringLiteral("Go To Cue sends: /cmd and /gma3/cmd \"Goto Sequence %1 Cue CUENUM\"").arg(n)};
}

// The texts depend on the console type alone, which is why refresh() can keep the built steps
// until that type changes.
QStringList ConsoleFireSettingsView::setupSteps(bool eos)
{
    if (eos)
        return {QStringLiteral("ETC Eos accepts OSC commands on UDP port 3032 by default."),
                QStringLiteral("No additional configuration is required on the Eos desk. OSC is always enabled."),
                QStringLiteral("Set Corvallet Host above to the Eos desk IP address and Port to 3032."),
                QStringLiteral("Ensure this computer and the Eos desk are on the same network."),
                QStringLiteral("Use Go To Cue buttons in the Playback cue list to fire cues remotely.")};
    return {QStringLiteral("On the GrandMA3 desk, go to Menu \u2192 Setup \u2192 Network Protocols."),
            QStringLiteral("Enable OSC and set its incoming OSC port to match the Port field above (default 8000)."),
            QStringLiteral("Ensure the GrandMA3 is on the same network and subnet as this computer."),
            QStringLiteral("Set Corvallet Host above to the GrandMA3 desk IP address."),
            QStringLiteral("Use Go To Cue buttons in the Playback cue list to fire cues remotely.")};
}

bool ConsoleFireSettingsView::askMainList() const
{
    // Counts as on until a value has been stored, so the question after a take is asked by
    // default.
    return m_defaults.boolValue(QString::fromLatin1(AppStateSettingsKeys::askMainListAfterTake)).value_or(true);
}

void ConsoleFireSettingsView::refresh()
{
    const bool on = m_osc.consoleOutEnabled();
    const bool eos = m_osc.consoleOutType() == ConsoleType::eos;
    {
        // Blocked so that setting the switch from the manager's state does not send toggled and
        // store the same state again.
        const QSignalBlocker blocker(m_enable);
        m_enable->setChecked(on);
    }
    m_details->setVisible(on);
    m_console->setCurrentIndex(eos ? 1 : 0);
    consoleFireSetText(m_host, m_osc.consoleOutHost());
    const std::optional<QString> detectedHost = m_osc.detectedConsoleHost();
    m_useHost->setVisible(detectedHost.has_value());
    // With no detected host the old text stays on the button, which is hidden by then.
    if (detectedHost)
        m_useHost->setText(QStringLiteral("Use ") + *detectedHost);
    m_safety->setChecked(m_osc.blockConsoleOutDuringShowRecording());
    m_mainList->setChecked(askMainList());
    m_badge->refresh();

    m_ma3Block->setVisible(!eos);
    m_eosBlock->setVisible(eos);
    const std::optional<int> sequence = m_osc.detectedMA3SequenceNumber();
    // The tick shows the stored choice even when nothing is detected. The box is then disabled but
    // keeps its tick, and the choice counts again once a sequence arrives.
    m_ma3Detected->setChecked(m_osc.ma3UseDetectedSequence());
    m_ma3Detected->setEnabled(sequence.has_value());
    // A detected sequence 5 reads "5 from OSC". This is the detected number, which need not be the
    // one in the preview below.
    m_ma3Status->setText(sequence ? QString::number(*sequence) + QStringLiteral(" from OSC")
                                  : QStringLiteral("No detected sequence"));
    const std::optional<int> list = m_osc.detectedEosCueList();
    m_eosDetected->setChecked(m_osc.eosUseDetectedCueList());
    m_eosDetected->setEnabled(list.has_value());
    m_eosStatus->setText(list ? QString::number(*list) + QStringLiteral(" from OSC") : QStringLiteral("No detected list"));

    // Takes the number from the manager and not from the fallback field, so the preview follows an
    // applied number, not one still being typed.
    const QStringList lines = previewLines(eos, eos ? m_osc.effectiveEosCueList() : m_osc.effectiveMA3Sequence());
    m_preview1->setText(lines[0]);
    m_preview2->setText(lines[1]);
    // The steps are built on the first pass and when the console type changes. Other refreshes,
    // such as those after an edit of the host, leave the guide's content alone.
    if (!m_guideSteps || m_guideEos != eos) {
        m_guideEos = eos;
        m_guideSteps = SetupGuideSteps::numberedColumn(setupSteps(eos));
        m_guide->setContent(m_guideSteps);
    }
}

// A show that comes from within the program, such as opening this page, reloads the three number
// fields and drops text that was not applied. Spontaneous events come from the window system and
// skip the reload.
void ConsoleFireSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming back from a minimised window keeps what is being typed.
    if (!event->spontaneous())
        loadEditTexts();
}

}  // namespace corvallet
