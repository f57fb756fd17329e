/*
 * Shows the state of the cue input and lets the user change it, with the OSC manager as the source
 * of what is displayed. User actions call the manager's setters and then restart or stop the
 * listener; the manager's signals come back through m_refresh to refresh(), which rereads the
 * whole state. Two tickers update the age texts and the console rows in between, since these
 * change with time even when no message arrives. Addresses and the port field follow a slower path
 * through showEvent(), and the guides are rebuilt when the address text or the stored port differs
 * from what they quote.
 */
#include "ui/preferences/OSCInLightingTab.h"

#include "foundation/TextFormat.h"
#include "osc/OSCManager.h"
#include "platform/net/NetworkInterfaces.h"
#include "ui/kit/DisclosureGroup.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/CardDivider.h"
#include "ui/preferences/ConsoleFireSettingsView.h"
#include "ui/preferences/OSCControlPreferencesTab.h"
#include "ui/preferences/PreferenceCard.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/SetupGuideSteps.h"
#include "ui/preferences/StatusDot.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <chrono>

namespace corvallet {

namespace {

using namespace std::chrono_literals;

// Used in the initializer list to bind the m_osc reference. A missing manager ends the program
// there, before any widget is built or any signal connected.
OSCManager& lightingTabManager(const Environment& env)
{
    if (!env.oscManager)
        qFatal("OSCInLightingTab needs the OSC manager in its environment");
    return *env.oscManager;
}

QLabel* lightingTabCaption(const QString& text, QWidget* parent)
{
    return PreferenceWidgets::caption(text, Typography::systemFont(13), 120, parent);
}

// The style rule selects this widget by its object name, so the tinted, rounded background does
// not spread to the icon and label inside it. Renaming the object means changing the selector too.
QWidget* lightingTabNotice(QWidget* parent)
{
    auto* notice = new QWidget(parent);
    notice->setObjectName(QStringLiteral("ma3Notice"));
    notice->setAttribute(Qt::WA_StyledBackground, true);
    notice->setStyleSheet(QStringLiteral("QWidget#ma3Notice { background: %1; border-radius: 6px; }")
                              .arg(Palette::cssRgba(Palette::withOpacity(Palette::green(), 0.08))));
    auto* row = new QHBoxLayout(notice);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    auto* seal = new PlainLabel(notice);
    seal->setPixmap(SymbolIcon::pixmap(QStringLiteral("checkmark.seal.fill"), 13, Palette::green()));
    row->addWidget(seal, 0, Qt::AlignTop);
    QLabel* text = PreferenceWidgets::label(
        QStringLiteral("No plugin required. GrandMA3's built-in OSC Command Feedback (steps below) sends cue GO events "
                       "directly to Corvallet."),
        Typography::systemFont(11, Typography::Weight::Medium), Palette::primary(), notice);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    return notice;
}

}  // namespace

OSCInLightingTab::OSCInLightingTab(const Environment& env, QWidget* parent) : OSCInLightingTab(env, Options{}, parent) {}

OSCInLightingTab::OSCInLightingTab(const Environment& env, Options options, QWidget* parent)
    : QWidget(parent), m_osc(lightingTabManager(env)), m_options(std::move(options))
{
    setObjectName(QStringLiteral("oscInLightingTab"));
    // Filling in the default here lets refreshAddresses() call the function without testing it.
    // The clock is treated differently: an empty one stays empty and now() falls back on each
    // call.
    if (!m_options.addresses)
        m_options.addresses = [] { return ipv4AddressSummary(); };
    const PreferenceWidgets::Page page = PreferenceWidgets::page(this, QMargins(20, 20, 20, 20), 14, true);
    m_scroll = page.scroll;
    QWidget* content = page.content;
    QVBoxLayout* column = page.column;

    // 1. The cue input card.
    auto* input = new PreferenceCard(12, 10, content);
    QVBoxLayout* items = input->column();
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    m_dot = new StatusDot(8, input);
    statusRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_status = PreferenceWidgets::label(QString(), Typography::systemFont(13, Typography::Weight::Semibold),
                                        Palette::primary(), input);
    statusRow->addWidget(m_status, 0, Qt::AlignVCenter);
    statusRow->addStretch(1);
    // This switch is created without a text of its own, so the accessible name is what tells a
    // screen reader its purpose.
    m_enable = new ToggleSwitch(input);
    m_enable->setAccessibleName(QStringLiteral("Cue input"));
    statusRow->addWidget(m_enable, 0, Qt::AlignVCenter);
    items->addLayout(statusRow);
    items->addWidget(new CardDivider(0.08, input));

    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(lightingTabCaption(QStringLiteral("This computer"), input));
    m_addresses = PreferenceWidgets::label(QString(), Typography::monospacedFont(12), Palette::primary(), input);
    m_addresses->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addressRow->addWidget(m_addresses, 1);
    items->addLayout(addressRow);

    auto* portRow = new QHBoxLayout;
    portRow->addWidget(lightingTabCaption(QStringLiteral("Cue Port"), input));
    m_port = new QLineEdit(input);
    m_port->setPlaceholderText(QStringLiteral("8000"));
    m_port->setMaximumWidth(110);
    portRow->addWidget(m_port);
    m_apply = new QPushButton(QStringLiteral("Apply"), input);
    m_apply->setFont(Typography::systemFont(11));
    portRow->addWidget(m_apply);
    portRow->addStretch(1);
    items->addLayout(portRow);

    auto* sequenceRow = new QHBoxLayout;
    sequenceRow->addWidget(lightingTabCaption(QStringLiteral("Sequence"), input));
    m_sequence = new QComboBox(input);
    m_sequence->setMaximumWidth(240);
    m_sequence->setAccessibleName(QStringLiteral("Sequence"));
    sequenceRow->addWidget(m_sequence);
    m_clear = new QPushButton(QStringLiteral("Clear"), input);
    m_clear->setFlat(true);
    m_clear->setFont(Typography::font(Typography::TextStyle::Caption));
    sequenceRow->addWidget(m_clear);
    sequenceRow->addStretch(1);
    items->addLayout(sequenceRow);

    m_problem = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption),
                                         Palette::accentBlue(), input);
    m_problem->setWordWrap(true);
    items->addWidget(m_problem);

    // The divider and the block are kept as members because refresh() hides both until a message
    // has arrived. Gathering the header, age and text in one widget lets a single call show or
    // hide them together.
    m_lastDivider = new CardDivider(0.08, input);
    items->addWidget(m_lastDivider);
    m_lastBlock = new QWidget(input);
    auto* last = new QVBoxLayout(m_lastBlock);
    last->setContentsMargins(0, 0, 0, 0);
    last->setSpacing(4);
    auto* lastHeader = new QHBoxLayout;
    lastHeader->addWidget(PreferenceWidgets::label(QStringLiteral("Last Received"),
                                                   Typography::font(Typography::TextStyle::Caption, Typography::Weight::Semibold),
                                                   Palette::secondary(), m_lastBlock));
    lastHeader->addStretch(1);
    m_lastAge = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption2), Palette::tertiary(),
                                         m_lastBlock);
    lastHeader->addWidget(m_lastAge);
    last->addLayout(lastHeader);
    m_lastText = PreferenceWidgets::label(QString(), Typography::monospacedFont(11), Palette::secondary(), m_lastBlock);
    m_lastText->setWordWrap(true);
    m_lastText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // At most three lines of the message.
    m_lastText->setMaximumHeight(QFontMetrics(m_lastText->font()).lineSpacing() * 3);
    last->addWidget(m_lastText);
    items->addWidget(m_lastBlock);
    column->addWidget(input);

    // 2. Which console family is sending.
    auto* consoles = new PreferenceCard(12, 10, content);
    consoles->column()->addWidget(PreferenceWidgets::title(QStringLiteral("Lighting Consoles"),
                                                           QStringLiteral("waveform.path.ecg"), Palette::primary(), consoles));
    m_rows[0] = addActivityRow(consoles, QStringLiteral("GrandMA3"), Palette::white(),
                               QStringLiteral("via OSC, grandMA3 plugin output"));
    m_rows[1] = addActivityRow(consoles, QStringLiteral("ETC Eos"), QColor::fromRgbF(0, 0.65f, 0.9f),
                               QStringLiteral("via OSC. Eos show control TX"));
    column->addWidget(consoles);

    // 3. The macro pack, onto a drive for the desk or into the onPC library.
    GrandMA3PackCard::Options pack = m_options.pack;
    // The pack's own feature object wins when it is given; otherwise the card shares the page's.
    // The change is made on a local copy, so m_options keeps the values the caller passed.
    if (!pack.features)
        pack.features = m_options.features;
    m_pack = new GrandMA3PackCard(std::move(pack), content);
    column->addWidget(m_pack);

    // 4. The console output, as a card of this page.
    m_fire = new ConsoleFireSettingsView(env, true, content, m_options.features);
    column->addWidget(m_fire);

    // 5. The connection guides, collapsed whenever the page is built.
    auto* guides = new QVBoxLayout;
    guides->setSpacing(8);
    // Each guide gets its own card and starts with a title only. Its content comes from
    // refreshGuides(), which refreshAddresses() calls at the end of the constructor, so both
    // groups must exist by then.
    auto makeGuide = [&](const QString& title) {
        auto* card = new PreferenceCard(12, 0, content);
        auto* guide = new DisclosureGroup(title, card);
        card->column()->addWidget(guide);
        guides->addWidget(card);
        return guide;
    };
    m_ma3Guide = makeGuide(QStringLiteral("How to connect GrandMA3"));
    m_eosGuide = makeGuide(QStringLiteral("How to connect ETC Eos"));
    column->addLayout(guides);
    column->addStretch(1);
    m_scroll->setWidget(content);

    connect(m_enable, &ToggleSwitch::toggled, this, &OSCInLightingTab::setEnabledByUser);
    connect(m_port, &QLineEdit::returnPressed, this, &OSCInLightingTab::applyPort);
    connect(m_apply, &QPushButton::clicked, this, &OSCInLightingTab::applyPort);
    // activated() is emitted for a user's choice and not when code changes the selection, so
    // rebuilding the list in refresh() does not write a filter back to the manager. The item's
    // data is stored rather than its text, which makes "All sequences" an empty string.
    connect(m_sequence, &QComboBox::activated, this,
            [this](int index) { m_osc.setActiveSequence(m_sequence->itemData(index).toString()); });
    connect(m_clear, &QPushButton::clicked, this, &OSCInLightingTab::clearSequences);

    // Once a second, because a recent message's age is read in seconds. This tick touches the age
    // label alone and leaves the rest of the page as it is.
    m_lastTicker = new Ticker(1s, [this](std::chrono::nanoseconds) { refreshAges(); }, m_options.scheduler, this);
    m_lastTicker->attach(m_lastBlock);
    m_lastTicker->start();
    // A slower tick is enough here, as the state turns on a five-minute limit: a row may go on
    // reading "Connected" for up to about ten seconds after that limit has passed.
    m_activityTicker = new Ticker(10s, [this](std::chrono::nanoseconds) { refreshActivity(); }, m_options.scheduler, this);
    m_activityTicker->attach(consoles);
    m_activityTicker->start();

    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(&m_osc, &OSCManager::settingsChanged);
    m_refresh->watch(&m_osc, &OSCManager::cueInputListeningChanged);
    m_refresh->watch(&m_osc, &OSCManager::statusMessagesChanged);
    m_refresh->watch(&m_osc, &OSCManager::lastMessagesChanged);
    m_refresh->watch(&m_osc, &OSCManager::detectedConsoleChanged);
    // Guides are not part of refresh(), so a changed port reaches them through this connection. It
    // reuses the address text already on the label instead of asking for the addresses again, and
    // refreshGuides() returns early when the setting that changed was a different one.
    connect(&m_osc, &OSCManager::settingsChanged, this, [this] { refreshGuides(m_addresses->text()); });
    // The addresses go first so that the label is filled before a later settingsChanged reads it
    // for the guides. The port field is still empty at this point; the first showEvent() fills it.
    refreshAddresses();
    refresh();
}

OSCInLightingTab::~OSCInLightingTab() = default;

// Builds one console's line and returns pointers to the parts that refreshActivity() changes
// later; the name and detail stay fixed. The state and age texts are left empty until the first
// refresh.
OSCInLightingTab::ActivityRow OSCInLightingTab::addActivityRow(QWidget* card, const QString& name, const QColor& color,
                                                               const QString& detail)
{
    ActivityRow row;
    auto* block = new QVBoxLayout;
    block->setSpacing(3);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    QLabel* title = PreferenceWidgets::label(name, Typography::systemFont(12, Typography::Weight::Semibold), color, card);
    title->setFixedWidth(120);
    line->addWidget(title);
    row.dot = new StatusDot(7, card);
    line->addWidget(row.dot);
    row.state = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption), Palette::secondary(), card);
    line->addWidget(row.state);
    row.bullet = PreferenceWidgets::label(QStringLiteral("\u2022"), Typography::font(Typography::TextStyle::Caption),
                                          Palette::tertiary(), card);
    line->addWidget(row.bullet);
    row.age = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption), Palette::secondary(), card);
    line->addWidget(row.age);
    line->addStretch(1);
    block->addLayout(line);
    QLabel* detailLabel = PreferenceWidgets::label(detail, Typography::systemFont(10), Palette::tertiary(), card);
    // This left margin equals the fixed width of the name above, so the detail begins to the right
    // of the name column. Change the two together.
    detailLabel->setContentsMargins(120, 0, 0, 0);
    block->addWidget(detailLabel);
    // The cast is unchecked, so the widget passed as the card must really be a PreferenceCard.
    static_cast<PreferenceCard*>(card)->column()->addLayout(block);
    return row;
}

// The limit is in milliseconds and is exclusive: a cue 299,000 ms old still counts, one exactly
// 300,000 ms old does not. No cue at all gives false. A cue time later than now gives a negative
// difference, which is below the limit.
bool OSCInLightingTab::isActive(const std::optional<QDateTime>& lastCue, const QDateTime& now)
{
    return lastCue && lastCue->msecsTo(now) < 300'000;
}

// The fourth step is the one that varies: it quotes the address text as given and the port as
// plain digits, so port 8000 ends the sentence with "Port to 8000." The result depends on the
// arguments alone, and refreshGuides() relies on that when it skips a rebuild for unchanged
// values.
QStringList OSCInLightingTab::ma3GuideSteps(const QString& addresses, quint16 port)
{
    return {QStringLiteral("Open GrandMA3. Go to Menu \u2192 Setup \u2192 Network Protocols."),
            QStringLiteral("Ensure a Network Session is active. GrandMA3 only sends OSC output when a network session is "
                           "running."),
            QStringLiteral("Add a new OSC plugin output entry."),
            QStringLiteral("Set IP Address to ") + addresses + QStringLiteral("  and  Port to ") + QString::number(port)
                + QLatin1Char('.'),
            QStringLiteral("Enable Command Feedback in the plugin output so cue GO events are sent."),
            QStringLiteral("If you only want one sequence imported, choose it in Corvallet's Sequence filter after cues "
                           "start arriving."),
            QStringLiteral("Press GO on any cue. Corvallet will connect automatically.")};
}

// Follows the same pattern as the grandMA3 steps, with the address and port again in the fourth
// step. A further value quoted here would also have to go into the key in refreshGuides(), or the
// guide would keep showing the old one.
QStringList OSCInLightingTab::eosGuideSteps(const QString& addresses, quint16 port)
{
    return {QStringLiteral("In the ECU, go to Settings \u2192 Network \u2192 Interface Protocols and enable UDP Strings & "
                           "OSC on the interface Eos uses."),
            QStringLiteral("Open Eos. Go to Setup \u2192 System \u2192 Show Control \u2192 OSC."),
            QStringLiteral("Enable OSC TX."),
            QStringLiteral("Set OSC UDP TX IP Address to ") + addresses + QStringLiteral("  and  OSC UDP TX Port to ")
                + QString::number(port) + QLatin1Char('.'),
            QStringLiteral("Press GO on any cue. Corvallet will connect automatically.")};
}

void OSCInLightingTab::applyPort()
{
    const QString text = m_port->text();
    if (text.isEmpty())
        return;
    // The remote-control page's parser is shared, so both port fields accept the same spellings,
    // such as "+8000" for 8000. It lets zero through, hence the extra test below.
    const std::optional<quint16> port = OSCControlPreferencesTab::parsePort(text);
    if (!port || *port == 0)
        return;
    // Stored before the restart, which is not handed the port. The field keeps the text as typed
    // until the page is next shown.
    m_osc.setCueInputPort(*port);
    m_osc.restartCueListener(true);
}

// Emptying the list alone would leave the filter on a name the picker no longer offers. Resetting
// it to the empty string selects "All sequences", so cues are not held to a sequence the user has
// just cleared.
void OSCInLightingTab::clearSequences()
{
    m_osc.clearSeenSequences();
    m_osc.setActiveSequence(QString());
    m_refresh->schedule();
}

// The new setting is stored first, then the listener is restarted or stopped to match. The refresh
// scheduled at the end brings the dot, the status text and the switch back in line with what the
// manager reports, even if the listener did not come up.
void OSCInLightingTab::setEnabledByUser(bool on)
{
    m_osc.setCueInputEnabled(on);
    if (on)
        m_osc.restartCueListener(true);
    else
        m_osc.stopCueInput();
    m_refresh->schedule();
}

// Ages and activity are both measured from here, so a clock supplied in the options governs every
// time shown on the page. The fallback is in UTC, which does not affect the differences because
// QDateTime compares moments, not wall-clock readings.
QDateTime OSCInLightingTab::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

// Rereads everything instead of tracking which signal came, so it can run at any time and in any
// number. The port field and the addresses are left out on purpose: a message arriving must not
// disturb typing.
void OSCInLightingTab::refresh()
{
    const bool listening = m_osc.isCueInputListening();
    m_dot->setColor(listening ? Palette::green() : Palette::orange());
    m_dot->setGlow(listening ? 0.7 : 0, listening ? 3 : 0);
    m_status->setText(listening ? QStringLiteral("Cue input online") : QStringLiteral("Cue input offline"));
    {
        // Without the blocker, setChecked() could emit toggled() and run setEnabledByUser(), so
        // merely displaying the setting would restart or stop the listener.
        const QSignalBlocker blocker(m_enable);
        m_enable->setChecked(m_osc.cueInputEnabled());
    }

    // The picker: "All sequences", then every sequence seen, in order.
    const QStringList seen = m_osc.seenSequences();
    // Each entry pairs the text shown with the data stored on selection. With sequences "A" and
    // "B" seen, the picker holds three entries, whose data are the empty string, "A" and "B".
    QList<MenuEntry> entries{{QStringLiteral("All sequences"), QString()}};
    for (const QString& name : seen)
        entries.append({name, name});
    PreferenceWidgets::setEntries(m_sequence, entries, QVariant(m_osc.activeSequence()));
    m_clear->setVisible(!seen.isEmpty());

    const QString problem = m_osc.cueInputStatusMessage();
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());

    // The text decides whether the block is visible, while the age label inside depends on the
    // time; a message without a time is shown with no age.
    const QString lastMessage = m_osc.lastCueMessage();
    m_lastDivider->setVisible(!lastMessage.isEmpty());
    m_lastBlock->setVisible(!lastMessage.isEmpty());
    m_lastText->setText(lastMessage);
    // Called here as well as from the tickers, so a new message or cue shows its age at once
    // instead of at the next tick.
    refreshAges();
    refreshActivity();
}

void OSCInLightingTab::refreshAges()
{
    const std::optional<QDateTime> time = m_osc.lastCueMessageTime();
    // With no time the label is hidden and its old text left alone; the text is set again before
    // it matters, as soon as a time exists.
    m_lastAge->setVisible(time.has_value());
    if (time)
        m_lastAge->setText(relativeAgoText(now(), *time));
}

// The order of the times must match the rows built in the constructor: grandMA3 first, Eos second.
// One reading of the clock serves both rows, so they are judged against the same moment.
void OSCInLightingTab::refreshActivity()
{
    const QDateTime tick = now();
    const std::optional<QDateTime> times[2] = {m_osc.lastLXCueTime(), m_osc.lastEosCueTime()};
    for (int i = 0; i < 2; ++i) {
        const bool active = isActive(times[i], tick);
        ActivityRow& row = m_rows[i];
        row.dot->setColor(active ? Palette::green() : Palette::withOpacity(Palette::gray(), 0.4));
        row.state->setText(active ? QStringLiteral("Connected") : QStringLiteral("Waiting for cues\u2026"));
        PreferenceWidgets::setTextColor(row.state, active ? Palette::green() : Palette::secondary());
        // The bullet and age depend on whether a cue was ever recorded, not on whether it is
        // recent. A console silent for ten minutes therefore reads "Waiting for cues…" and still
        // shows how long ago its last cue came.
        row.bullet->setVisible(times[i].has_value());
        row.age->setVisible(times[i].has_value());
        if (times[i])
            row.age->setText(QStringLiteral("Last cue ") + relativeAgoText(tick, *times[i]));
    }
}

void OSCInLightingTab::refreshAddresses()
{
    // Read when the page comes on screen and when the port changes, not
    // for every message that arrives.
    const QString addresses = m_options.addresses();
    m_addresses->setText(addresses);
    refreshGuides(addresses);
}

void OSCInLightingTab::refreshGuides(const QString& addresses)
{
    // Composed from the stored port, not the text being typed.
    const quint16 port = m_osc.cueInputPort();
    // The key holds the two values the steps quote, for example "X|8000" for address text "X" and
    // port 8000. Equal keys mean equal guides, so the existing widgets stay. m_guideKey starts out
    // empty while a key contains at least the bar and a number, so the first call gets past the
    // test and builds both guides.
    const QString key = addresses + QLatin1Char('|') + QString::number(port);
    if (key == m_guideKey)
        return;
    m_guideKey = key;
    auto* ma3 = new QWidget;
    auto* ma3Column = new QVBoxLayout(ma3);
    ma3Column->setContentsMargins(0, 8, 0, 0);
    ma3Column->setSpacing(8);
    QWidget* notice = lightingTabNotice(ma3);
    ma3Column->addWidget(notice);
    ma3Column->addSpacing(2);
    ma3Column->addWidget(SetupGuideSteps::badgeColumn(ma3GuideSteps(addresses, port), 8, ma3));
    // The content is complete before it is handed over, so the group receives the notice and the
    // steps in one go. The notice belongs to the grandMA3 guide; the Eos guide below has steps
    // only.
    m_ma3Guide->setContent(ma3);
    auto* eos = new QWidget;
    auto* eosColumn = new QVBoxLayout(eos);
    eosColumn->setContentsMargins(0, 8, 0, 0);
    eosColumn->addWidget(SetupGuideSteps::badgeColumn(eosGuideSteps(addresses, port), 8, eos));
    m_eosGuide->setContent(eos);
}

void OSCInLightingTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from the dock keeps what is being typed.
    if (!event->spontaneous()) {
        // A show made by the program, such as switching to this page, discards text that was not
        // applied and returns to the stored port. The addresses are read again at the same time,
        // since the network may have changed while the page was hidden.
        m_port->setText(QString::number(m_osc.cueInputPort()));
        refreshAddresses();
        m_refresh->schedule();
    }
}

}  // namespace corvallet
