/*
 * Lays out the settings page for the SRT listener and keeps it in step with the manager. The
 * constructor builds the widgets once, wires them and ends with refresh(), which redraws what
 * depends on the manager or on the stored port. Start, stop and codec edits go to the manager,
 * whose change signals bring refresh() back; a typed port goes to the setting instead and calls
 * refresh() directly. The tab keeps no copy of the listener's state, so a new way of changing it
 * must also end in refresh().
 */
#include "ui/streaming/SRTStreamingPreferencesTab.h"

#include "foundation/UserDefaults.h"
#include "streaming/SRTStreamingManager.h"
#include "streaming/StreamingSettingsKeys.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SettingBinding.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/StatusDot.h"
#include "ui/streaming/StreamingTabParts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Both ends are allowed. The start button's enabled state and its click handler test the same
// pair, so a change here reaches both.
constexpr int kLowestPort = 1024;
constexpr int kHighestPort = 65535;

// A whole number as typed (digits with an optional sign, no grouping); none
// for anything else.
std::optional<int> wholeNumber(const QString& text)
{
    // Parsing goes through 64 bits so that a number too big for int is rejected by the range test:
    // "3000000000" parses, exceeds 2147483647 and gives none. " 9000 " gives 9000, and empty text
    // fails the parse. A negative number is still a whole number here; the port range is judged
    // elsewhere.
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

}  // namespace

// The manager is held by reference and used by the slots below, so it must outlive the tab.
// Addresses come from its static function until setAddresses() replaces that.
SRTStreamingPreferencesTab::SRTStreamingPreferencesTab(SRTStreamingManager& manager, UserDefaults& defaults,
                                                       QWidget* parent)
    : QWidget(parent), m_manager(manager), m_addresses(&SRTStreamingManager::localIPv4Addresses)
{
    // Created before any widget because port() reads through it, and the port field is filled from
    // port() further down.
    m_portSetting = new SettingBinding(defaults, QString::fromLatin1(StreamingSettingsKeys::srtPort),
                                       SRTStreamingManager::kDefaultPort, this);

    const PreferenceWidgets::Page page = PreferenceWidgets::page(this, QMargins(24, 24, 24, 24), 24, true);
    QWidget* content = page.content;
    QVBoxLayout* column = page.column;
    const QFont body = Typography::font(Typography::TextStyle::Body);
    const QFont callout = Typography::font(Typography::TextStyle::Callout);

    column->addWidget(StreamingTabParts::heading(QStringLiteral("SRT Stream"), content));

    // Listener.
    QVBoxLayout* rows = nullptr;
    // group() hands back the layout for its rows through the last argument; the card that layout
    // belongs to is the parent for the row widgets.
    column->addWidget(PreferenceWidgets::group(QStringLiteral("Listener"), 8, content, &rows));
    QWidget* card = rows->parentWidget();
    auto* portRow = new QHBoxLayout;
    portRow->setSpacing(8);
    QLabel* portCaption = PreferenceWidgets::caption(QStringLiteral("Port"), body, 120, card);
    PreferenceWidgets::setTextColor(portCaption, Palette::secondary());
    portRow->addWidget(portCaption);
    m_port = new QLineEdit(card);
    m_port->setObjectName(QStringLiteral("srtPort"));
    m_port->setPlaceholderText(QStringLiteral("9710"));
    m_port->setMaximumWidth(90);
    m_port->setText(QString::number(port()));
    portRow->addWidget(m_port);
    // Left empty here, since the wording depends on whether the listener is idle and refresh()
    // sets it.
    m_portHint = StreamingTabParts::smallNote(QString(), card);
    portRow->addWidget(m_portHint, 1);
    rows->addLayout(portRow);
    m_addressBox = new QWidget(card);
    m_addressLines = new QVBoxLayout(m_addressBox);
    m_addressLines->setContentsMargins(0, 4, 0, 0);
    m_addressLines->setSpacing(3);
    rows->addWidget(m_addressBox);

    // Status.
    const StreamingTabParts::StatusRow status = StreamingTabParts::statusRow(QStringLiteral("Start Listening"), content);
    column->addWidget(status.group);
    m_dot = status.dot;
    m_status = status.status;
    m_start = status.start;
    m_stop = status.stop;
    // Joins the column under the status text, so it reads as a second status line. refresh()
    // decides when it shows.
    m_disconnected = StreamingTabParts::smallNote(
        QStringLiteral("The console disconnected. Still listening, it can reconnect on its own."), status.group);
    status.texts->addWidget(m_disconnected);
    m_errorRow = StreamingTabParts::errorLine(&m_error, content);
    column->addWidget(m_errorRow);

    // The help texts are matched by position: bitrate, profile, keyframe, hardware. All four are
    // plain strings, so swapping two compiles and puts the wrong advice beside a menu.
    m_video = new StreamVideoCodecGroup(SRTStreamingManager::profileChoices(),
                                        {QStringLiteral("2\u20134 Mbps is plenty for a console view"),
                                         QStringLiteral("Consoles require H.264. HEVC connects but shows nothing"),
                                         QStringLiteral("1 s means a reconnecting console picks up the picture sooner"),
                                         QStringLiteral("Disable if video doesn't appear in the stream")},
                                        content);
    column->addWidget(m_video);

    // `rows` and `card` are reused from here on and now point into the new group, so anything
    // meant for the Listener card has to be added above.
    column->addWidget(PreferenceWidgets::group(QStringLiteral("One console at a time"), 4, content, &rows));
    card = rows->parentWidget();
    QLabel* one = PreferenceWidgets::label(
        QStringLiteral("Corvallet serves a single SRT client. A second console asking for the same stream will not "
                       "connect until the first one disconnects. In a multi-console Eos session each console counts as "
                       "its own stream, so point one at Corvallet rather than the whole session."),
        body, Palette::secondary(), card);
    one->setWordWrap(true);
    rows->addWidget(one);

    column->addWidget(PreferenceWidgets::group(QStringLiteral("Setting it up on Eos"), 6, content, &rows));
    card = rows->parentWidget();
    for (const QString& step :
         {QStringLiteral("1. Start listening here."),
          QStringLiteral("2. On the console: Setup \u25B8 System \u25B8 Video Streams, add a stream, paste the address above."),
          QStringLiteral("3. Drop a Video Stream object onto a Magic Sheet and target the new stream.")}) {
        QLabel* line = PreferenceWidgets::label(step, callout, Palette::secondary(), card);
        line->setWordWrap(true);
        rows->addWidget(line);
    }

    column->addWidget(
        StreamingTabParts::smallNote(QStringLiteral("Changes to video codec take effect on the next connection."), content));
    QLabel* about = PreferenceWidgets::label(
        QStringLiteral("Streams the preview, with the overlay on it, over SRT. Corvallet waits for the console to "
                       "connect. You do not need a separate server, but both machines must be on the same network."),
        body, Palette::secondary(), content);
    about->setWordWrap(true);
    column->addWidget(about);
    column->addStretch(1);
    // The scroll area takes ownership of the content. Qt needs the content's layout to be in place
    // before this call, which is why it follows the building.
    page.scroll->setWidget(content);

    // Text that is not a whole number leaves the stored port as it was.
    connect(m_port, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Any whole number is stored, even one that cannot be used: typing 80 stores 80 and
        // refresh() disables the start button, while "80x" changes nothing. The field's own text
        // is never rewritten, so typing is not disturbed.
        if (const std::optional<int> value = wholeNumber(text)) {
            m_portSetting->setValue(*value);
            refresh();
        }
    });
    connect(m_start, &QPushButton::clicked, this, [this] {
        // The range test comes before the cast, so int(stored) cannot lose bits.
        const qint64 stored = port();
        if (stored >= kLowestPort && stored <= kHighestPort)
            m_manager.startListening(int(stored));
    });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_manager.stop(); });
    // The tab does not update the menus itself; the manager's videoConfigChanged leads to
    // refresh(), which shows the record the manager holds.
    connect(m_video, &StreamVideoCodecGroup::edited, this,
            [this](const RTMPVideoConfig& config) { m_manager.setVideoConfig(config); });
    // The braced list compiles only while its member pointers share one type, so a signal with
    // different parameters needs a connect of its own.
    for (auto signal : {&SRTStreamingManager::streamErrorChanged, &SRTStreamingManager::lastClientDisconnectedAtChanged,
                        &SRTStreamingManager::boundPortChanged, &SRTStreamingManager::videoConfigChanged})
        connect(&m_manager, signal, this, &SRTStreamingPreferencesTab::refresh);
    connect(&m_manager, &SRTStreamingManager::stateChanged, this, &SRTStreamingPreferencesTab::refresh);
    // Gives the state-dependent widgets their first content; until this runs the status text, hint
    // and address list are empty.
    refresh();
}

SRTStreamingPreferencesTab::~SRTStreamingPreferencesTab() = default;

qint64 SRTStreamingPreferencesTab::port() const
{
    // As stored, never narrowed: an imported 4294976296 stays out of range
    // (no start) instead of reading as 9000.
    return m_portSetting->integerValue();
}

QStringList SRTStreamingPreferencesTab::addressLines() const
{
    // Reads the labels back from the address box in the order refresh() created them. The first is
    // the "Point the console at" caption, which mid(1) drops, so a new caption there must change
    // that number. With no addresses the result is the single "No network address found" line.
    QStringList lines;
    for (const QLabel* label : m_addressBox->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        lines << label->text();
    return lines.mid(1);
}

void SRTStreamingPreferencesTab::setAddresses(std::function<QStringList()> addresses)
{
    // refresh() calls m_addresses without checking it, and calling an empty std::function throws,
    // so an empty one is ignored and the current source stays.
    if (!addresses)
        return;
    m_addresses = std::move(addresses);
    refresh();
}

void SRTStreamingPreferencesTab::refresh()
{
    using State = SRTStreamingManager::State;
    const State state = m_manager.state();
    const bool idle = state == State::idle;
    QColor grey = Palette::gray();
    grey.setAlphaF(0.5);
    // Only idle and listening are named; any other state is drawn as a connected console, here and
    // in the status text. A new State value would need its own branch in both.
    m_dot->setColor(idle ? grey : state == State::listening ? Palette::orange() : Palette::green());
    m_status->setText(idle ? QStringLiteral("Not listening")
                      : state == State::listening
                          ? QStringLiteral("Listening on port ") + QString::number(m_manager.boundPort()) +
                                QStringLiteral(", waiting for a console")
                          : QStringLiteral("Streaming to a connected console"));
    // The disconnect time alone is not enough: the note says the listener is still waiting, so it
    // must be hidden when idle or when a console is connected.
    m_disconnected->setVisible(state == State::listening && m_manager.lastClientDisconnectedAt().has_value());
    // The port is locked while running because the address lines below use the stored port and the
    // status text uses the bound one; an edit now would make them disagree.
    m_port->setEnabled(idle);
    m_portHint->setText(idle ? QStringLiteral("Any free port above 1024") : QStringLiteral("Stop the stream to change the port"));
    const qint64 stored = port();
    m_start->setVisible(idle);
    m_start->setEnabled(stored >= kLowestPort && stored <= kHighestPort);
    m_stop->setVisible(!idle);

    // The console addresses, asked afresh each time.
    while (QLayoutItem* item = m_addressLines->takeAt(0)) {
        // takeAt() only detaches the item, leaving the widget and the item to be deleted here. The
        // widget is deleted at once rather than later, so addressLines() cannot find last time's
        // labels beside the new ones.
        delete item->widget();
        delete item;
    }
    m_addressLines->addWidget(StreamingTabParts::smallNote(QStringLiteral("Point the console at"), m_addressBox));
    QStringList lines;
    for (const QString& address : m_addresses())
        lines << QStringLiteral("srt://") + address + QLatin1Char(':') + QString::number(stored);
    if (lines.isEmpty())
        lines << QStringLiteral("No network address found");
    for (const QString& line : lines) {
        QLabel* label = PreferenceWidgets::label(line, Typography::monospacedFont(11), Palette::secondary(), m_addressBox);
        // Lets the user select the address and copy it to the console's settings.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_addressLines->addWidget(label);
    }

    const std::optional<QString>& error = m_manager.streamError();
    m_errorRow->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    // show() blocks the controls' signals, so this does not come back as an edit and loop through
    // the manager.
    m_video->show(m_manager.videoConfig());
}

}  // namespace corvallet
