/*
 * Edits the audio console link and shows its state. Switching and choosing a type act at once,
 * while the address and port wait for Return or the apply button. Two directions are kept apart:
 * refresh updates the switch, status and last message from the manager, and loadFields alone
 * writes the text fields, when the card is shown. The tab at the end puts this section into a
 * scrolling page.
 */
#include "ui/preferences/AudioConsolePreferencesSection.h"
#include "ui/kit/PlainLabel.h"

#include "foundation/NumberText.h"
#include "links/AudioConsoleManager.h"
#include "ui/kit/Palette.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/CardDivider.h"
#include "ui/preferences/DeviceCardHeader.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvallet {

namespace {

using W = Typography::Weight;

// Serves here as the port field's placeholder and in the help text; it is not put in place of a
// port the user leaves out.
constexpr quint16 kYamahaDefaultPort = 49280;

// The fixed caption width lines the controls up in one column across rows, and the final stretch
// keeps them at the left.
QHBoxLayout* consoleRow(const QString& name, QWidget* control, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    QLabel* label = PreferenceWidgets::label(name, Typography::systemFont(12), Palette::secondary(), parent);
    label->setFixedWidth(90);
    row->addWidget(label);
    row->addWidget(control);
    row->addStretch(1);
    return row;
}

}  // namespace

// Cleans a list of names for the combo box: empty ones go, the rest are sorted and repeats
// removed. "B", "", "A", "B" becomes "A", "B".
QStringList AudioConsolePreferencesSection::consoleChoices(const QStringList& names)
{
    QStringList choices = names;
    choices.removeAll(QString());
    choices.sort();
    choices.removeDuplicates();
    return choices;
}

// Maps text to a port and uses 0 for whatever isn't one: "49280" gives 49280, while "70000", "-1"
// and text that doesn't parse give 0. The range is checked before the cast, as quint16 would
// otherwise wrap 70000 to 4464.
quint16 AudioConsolePreferencesSection::portFromText(const QString& text)
{
    const std::optional<qint64> value = parseInteger(text);
    return value && *value >= 0 && *value <= 65535 ? quint16(*value) : quint16(0);
}

AudioConsolePreferencesSection::AudioConsolePreferencesSection(AudioConsoleManager* console, QColor tint, QWidget* parent)
    : QWidget(parent), m_console(console), m_tint(tint)
{
    setObjectName(QStringLiteral("audioConsoleCard"));
    // A QWidget subclass needs this attribute to paint a style sheet background. The rule selects
    // by object name, so the border and fill don't spread to the child widgets.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#audioConsoleCard { background-color: rgba(255,255,255,8); border-radius: 8px; "
                                 "border: 1px solid rgba(%1,%2,%3,46); }")
                      .arg(tint.red())
                      .arg(tint.green())
                      .arg(tint.blue()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new DeviceCardHeader(QStringLiteral("\u2261"), QStringLiteral("scene recalls"), tint, this);
    m_header->setTitle(QStringLiteral("Audio Console"));
    m_header->statusRow()->addStretch(1);
    m_switch = m_header->linkSwitch();
    column->addWidget(m_header);
    column->addWidget(new CardDivider(0.3, this));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 10, 12, 10);
    body->setSpacing(10);
    m_type = new QComboBox(this);
    m_type->setFixedWidth(200);
    // The list has a single entry, which is why the handler below sets the type without looking at
    // the index.
    m_type->addItems(consoleChoices({QStringLiteral("Yamaha (RCP)")}));
    body->addLayout(consoleRow(QStringLiteral("Console"), m_type, this));
    m_host = new QLineEdit(this);
    m_host->setPlaceholderText(QStringLiteral("192.168.0.128"));
    m_host->setFont(Typography::monospacedFont(12));
    m_host->setMaximumWidth(160);
    body->addLayout(consoleRow(QStringLiteral("Console IP"), m_host, this));
    m_port = new QLineEdit(this);
    m_port->setPlaceholderText(QString::number(kYamahaDefaultPort));
    m_port->setFont(Typography::monospacedFont(12));
    m_port->setFixedWidth(80);
    body->addLayout(consoleRow(QStringLiteral("Port"), m_port, this));
    m_apply = new QPushButton(plainButtonText(QStringLiteral("Apply & Reconnect")), this);
    m_apply->setObjectName(QStringLiteral("audioConsoleApply"));
    body->addWidget(m_apply, 0, Qt::AlignLeft);
    m_help = PreferenceWidgets::label(helpText(), Typography::systemFont(11), Palette::secondary(), this);
    m_help->setWordWrap(true);
    body->addWidget(m_help);
    m_last = PreferenceWidgets::label(QString(), Typography::monospacedFont(10), Palette::secondary(), this);
    m_last->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_last->setWordWrap(true);
    // Caps the message at two lines with 2 pixels to spare: a line spacing of 14 gives a height of
    // 30. A long message therefore can't stretch the card.
    m_last->setMaximumHeight(m_last->fontMetrics().lineSpacing() * 2 + 2);
    body->addWidget(m_last);
    column->addLayout(body);

    connect(m_switch, &ToggleSwitch::clicked, this, [this](bool on) {
        if (!m_console)
            return;
        m_console->setEnabled(on);
        // The manager says nothing of its switch itself; the connection's
        // answer comes later, from its queue.
        refresh();
    });
    connect(m_type, &QComboBox::activated, this, [this] {
        if (m_console)
            m_console->setConsoleType(AudioConsoleManager::ConsoleType::yamahaRCP);
    });
    // Return in a field applies that field alone; the button applies both.
    connect(m_host, &QLineEdit::returnPressed, this, &AudioConsolePreferencesSection::applyHost);
    connect(m_port, &QLineEdit::returnPressed, this, &AudioConsolePreferencesSection::applyPort);
    connect(m_apply, &QPushButton::clicked, this, &AudioConsolePreferencesSection::applyAndReconnect);
    // The section can be built without a manager. The widgets then appear, but the slots and
    // refresh do nothing with them.
    if (m_console) {
        connect(m_console.data(), &AudioConsoleManager::connectedChanged, this, &AudioConsolePreferencesSection::refresh);
        connect(m_console.data(), &AudioConsoleManager::lastMessageChanged, this, &AudioConsolePreferencesSection::refresh);
    }
    refresh();
}

// Reloads the fields at each showing, so text typed but not applied gives way to the manager's
// values.
void AudioConsolePreferencesSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    loadFields();
}

// Kept out of refresh on purpose of the typed text: a connection change or a new message arriving
// mid-edit would otherwise overwrite it. Port 0 is shown as an empty field, which lets the
// placeholder appear.
void AudioConsolePreferencesSection::loadFields()
{
    if (!m_console)
        return;
    m_host->setText(m_console->host());
    m_port->setText(m_console->port() == 0 ? QString() : QString::number(m_console->port()));
}

void AudioConsolePreferencesSection::applyHost()
{
    if (m_console)
        m_console->setHost(m_host->text());
    refresh();
}

// Text that is no valid port reaches the manager as 0. The field keeps what was typed until the
// next loadFields.
void AudioConsolePreferencesSection::applyPort()
{
    if (m_console)
        m_console->setPort(portFromText(m_port->text()));
    refresh();
}

// Applies both fields whether or not they were edited. The address and port must be set before the
// restart, so that the final connection uses them.
void AudioConsolePreferencesSection::applyAndReconnect()
{
    if (!m_console)
        return;
    // Each setter restarts the link (or stops it when off); the last start
    // uses the new address and port, and each closes the one before.
    m_console->setHost(m_host->text());
    m_console->setPort(portFromText(m_port->text()));
    if (m_console->enabled())
        m_console->restart();
    else
        m_console->stop();
    refresh();
}

// Connection is tested first, so "Connecting…" means switched on but not yet connected, and "Off"
// means neither.
QString AudioConsolePreferencesSection::statusText() const
{
    if (!m_console)
        return QString();
    if (m_console->isConnected())
        return QStringLiteral("Connected");
    return m_console->enabled() ? QStringLiteral("Connecting\u2026") : QStringLiteral("Off");
}

QString AudioConsolePreferencesSection::helpText() const
{
    return QStringLiteral("Recalling a scene on the desk during recording is captured as an Audio cue. Corvallet never "
                          "changes the console (capture-only). Yamaha RCP uses TCP %1.")
        .arg(kYamahaDefaultPort);
}

// Returns an empty string when there is no message, which refresh takes as the cue to hide the
// label.
QString AudioConsolePreferencesSection::lastText() const
{
    if (!m_console || m_console->lastMessage().isEmpty())
        return QString();
    return QStringLiteral("Last: ") + m_console->lastMessage();
}

// Brings all but the text fields and the type list in line with the manager. It runs on the
// manager's signals and after each local change, since a setter may not lead to a signal.
void AudioConsolePreferencesSection::refresh()
{
    if (!m_console)
        return;
    {
        // Blocks the switch's signals while it is set from code, so the update can't be taken for
        // a user's action. The inner scope ends the block right after.
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(m_console->enabled());
    }
    m_header->setStatus(m_console->isConnected(), statusText(), Palette::secondary());
    // With the link off there is nothing to reconnect, so the button is disabled; Return in a
    // field still stores its value.
    m_apply->setEnabled(m_console->enabled());
    const QString last = lastText();
    m_last->setText(last);
    m_last->setVisible(!last.isEmpty());
}

// The section is a child of the page's content widget, and the scroll area takes ownership of that
// widget in setWidget. The content is filled before it is handed over.
AudioConsolesPreferencesTab::AudioConsolesPreferencesTab(AudioConsoleManager* console, QWidget* parent) : QWidget(parent)
{
    const PreferenceWidgets::Page page = PreferenceWidgets::page(this, QMargins(20, 20, 20, 20), 14, true);
    m_section = new AudioConsolePreferencesSection(console, QColor::fromRgbF(0.42f, 0.30f, 0.72f), page.content);
    page.column->addWidget(m_section);
    page.scroll->setWidget(page.content);
}

}  // namespace corvallet
