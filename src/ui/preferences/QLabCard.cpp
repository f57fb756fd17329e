/*
 * Builds and runs the settings card of one QLab link, with two data paths between the widgets and
 * the link. From the link to the card, its changed signal runs refresh(), which redraws title,
 * status, label, workspace menu and time display, while showEvent() fills the address, port and
 * passcode fields through loadFields(). From the card to the link, some controls write on the spot
 * and the typed connection fields go through the apply methods. The link is held by a guarded
 * pointer, so the methods that use it first check that it still exists. The presence of a removal
 * callback decides whether the card is built for the main link or an extra one.
 */
#include "ui/preferences/QLabCard.h"
#include "ui/kit/PlainLabel.h"

#include "foundation/UserDefaults.h"
#include "links/LinksSettingsKeys.h"
#include "links/QLabManager.h"
#include "ui/kit/Palette.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/kit/RevealableSecureField.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/CardDivider.h"
#include "ui/preferences/DeviceCardHeader.h"
#include "ui/preferences/OSCControlPreferencesTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

namespace {

using W = Typography::Weight;

// Starts a settings row with its right-aligned name; the caller adds the control and the stretch.
// The label belongs to `parent`, but the layout itself has no owner until the caller adds it to
// another layout.
QHBoxLayout* qlabRow(const QString& name, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    QLabel* label = PreferenceWidgets::label(name, Typography::systemFont(11), Palette::secondary(), parent);
    // One width for every row's name, at least as wide as the longest.
    label->setFixedWidth(std::max(80, label->sizeHint().width()));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(label);
    return row;
}

QLineEdit* qlabField(const QString& placeholder, bool monospaced, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setFont(monospaced ? Typography::monospacedFont(12) : Typography::systemFont(12));
    return field;
}

}  // namespace

// The constructor's stylesheet spells out the same 107, 78, 255 for the card's border, so a change
// of colour has to be made in both places.
QColor QLabCard::tint()
{
    return QColor(107, 78, 255);
}

// The preferred name is appended to the offered ones before filtering, so a workspace that is
// chosen but not currently offered keeps its entry in the menu. Offered "Show B", "Show A" with
// "Show B" preferred gives "Show A", "Show B".
QStringList QLabCard::workspaceChoices(const QStringList& offered, const QString& preferred)
{
    QStringList names;
    for (const QString& name : offered + QStringList{preferred})
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    // This comparison is case-sensitive and goes by character code, so "Zoo" comes before "apple".
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
    return names;
}

// Takes the parser's result but also turns down 0, which is no port to send to or be reached at.
// "53000" gives 53000, "0" gives nothing, and the callers then leave the stored port alone.
std::optional<quint16> QLabCard::portFromText(const QString& text)
{
    const std::optional<quint16> port = OSCControlPreferencesTab::parsePort(text);
    if (!port || *port == 0)
        return std::nullopt;
    return port;
}

// The label "Sound" gives "QLab Sound"; an empty label gives plain "QLab", with no trailing space.
QString QLabCard::titleFor(const QString& label)
{
    return label.isEmpty() ? QStringLiteral("QLab") : QStringLiteral("QLab ") + label;
}

// The callback has to be stored before the body runs, because isMainCard() reads it while the rows
// are being built. The widgets are created first, then connected, and refresh() comes last since
// it writes to nearly all of them. On an extra link's card m_numbered stays null, and on the main
// card m_remove does, so users of their accessors must allow for that.
QLabCard::QLabCard(QLabManager* link, UserDefaults* defaults, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent), m_link(link), m_defaults(defaults), m_onRemove(std::move(onRemove))
{
    setObjectName(QStringLiteral("qlabCard"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#qlabCard { background-color: rgba(255,255,255,8); border-radius: 8px; "
                                 "border: 1px solid rgba(107,78,255,46); }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new DeviceCardHeader(QStringLiteral("\u25A4"), QStringLiteral("Figure 53"), tint(), this);
    m_switch = m_header->linkSwitch();
    m_running = PreferenceWidgets::label(QString(), Typography::monospacedFont(10), Palette::secondary(), this);
    m_header->statusRow()->addWidget(m_running);
    m_header->statusRow()->addStretch(1);
    column->addWidget(m_header);
    column->addWidget(new CardDivider(0.3, this));

    auto* settings = new QVBoxLayout;
    settings->setContentsMargins(12, 10, 12, 10);
    settings->setSpacing(10);
    // `row` is reused for each setting: it is handed to `settings` before the next qlabRow() call
    // overwrites the pointer.
    QHBoxLayout* row = qlabRow(QStringLiteral("Label"), this);
    m_label = qlabField(QStringLiteral("e.g. Sound"), false, this);
    m_label->setMaximumWidth(160);
    row->addWidget(m_label);
    row->addStretch(1);
    settings->addLayout(row);
    row = qlabRow(QStringLiteral("QLab IP"), this);
    m_host = qlabField(QStringLiteral("127.0.0.1"), true, this);
    m_host->setMaximumWidth(160);
    row->addWidget(m_host);
    row->addStretch(1);
    settings->addLayout(row);
    row = qlabRow(QStringLiteral("QLab Port"), this);
    m_port = qlabField(QStringLiteral("53000"), true, this);
    m_port->setFixedWidth(80);
    row->addWidget(m_port);
    row->addStretch(1);
    settings->addLayout(row);
    row = qlabRow(QStringLiteral("Reply Port"), this);
    m_replyPort = qlabField(QStringLiteral("53001"), true, this);
    m_replyPort->setFixedWidth(80);
    row->addWidget(m_replyPort);
    row->addWidget(PreferenceWidgets::label(isMainCard() ? QStringLiteral("QLab sends replies here") : QStringLiteral("Shared by every QLab"),
                            Typography::systemFont(9), Palette::tertiary(), this));
    row->addStretch(1);
    settings->addLayout(row);
    row = qlabRow(QStringLiteral("Passcode"), this);
    m_passcode = new RevealableSecureField(this);
    m_passcode->setPlaceholder(QStringLiteral("optional"));
    m_passcode->setMonospaced(true);
    m_passcode->setMaxWidth(160);
    row->addWidget(m_passcode);
    row->addStretch(1);
    settings->addLayout(row);
    row = qlabRow(QStringLiteral("Workspace"), this);
    m_workspace = new QComboBox(this);
    m_workspace->setMaximumWidth(220);
    row->addWidget(m_workspace);
    row->addStretch(1);
    settings->addLayout(row);
    row = qlabRow(QStringLiteral("Time Display"), this);
    m_time = new SegmentedControl(QStringList{QStringLiteral("Elapsed"), QStringLiteral("Remaining")}, this);
    m_time->setFixedWidth(160);
    row->addWidget(m_time);
    row->addStretch(1);
    settings->addLayout(row);
    if (isMainCard()) {
        row = qlabRow(QStringLiteral("Numbered cues"), this);
        auto* numbered = new QVBoxLayout;
        numbered->setSpacing(3);
        m_numbered = new QCheckBox(QStringLiteral("Show only cues with a cue number"), this);
        // Set before the toggled signal is connected, so showing the stored value does not write
        // it back. A missing setting, or no defaults object, counts as off.
        m_numbered->setChecked(m_defaults && m_defaults->boolValue(QString::fromLatin1(LinksSettingsKeys::qlabNumberedOnly)).value_or(false));
        numbered->addWidget(m_numbered);
        QLabel* help = PreferenceWidgets::label(
            QStringLiteral("Hides group children and utility cues that have no number everywhere they show: the timeline, "
                           "the cue lists, the Running Media Cues widget (including the one burned into new recordings) "
                           "and the Companion read-out. Every cue is still recorded."),
            Typography::systemFont(9), Palette::tertiary(), this);
        help->setWordWrap(true);
        numbered->addWidget(help);
        row->addLayout(numbered, 1);
        settings->addLayout(row);
        // This choice goes to the user defaults and not to the link.
        connect(m_numbered, &QCheckBox::toggled, this, [this](bool on) {
            if (m_defaults)
                m_defaults->set(QString::fromLatin1(LinksSettingsKeys::qlabNumberedOnly), on);
        });
    }
    m_apply = new QPushButton(plainButtonText(QStringLiteral("Apply & Reconnect")), this);
    m_apply->setObjectName(QStringLiteral("qlabApply"));
    settings->addWidget(m_apply, 0, Qt::AlignLeft);
    column->addLayout(settings);
    column->addWidget(new CardDivider(0.3, this));

    auto* removal = new QHBoxLayout;
    removal->setContentsMargins(12, 12, 12, 12);
    if (!isMainCard()) {
        m_remove = new QPushButton(QStringLiteral("\u2296 Remove this QLab"), this);
        m_remove->setFlat(true);
        m_remove->setObjectName(QStringLiteral("qlabRemove"));
        removal->addWidget(m_remove);
        connect(m_remove, &QPushButton::clicked, this, [this] {
            if (m_onRemove)
                m_onRemove();
        });
    }
    removal->addStretch(1);
    column->addLayout(removal);
    column->addWidget(new CardDivider(0.3, this));

    auto* help = new QVBoxLayout;
    help->setContentsMargins(12, 12, 12, 12);
    help->setSpacing(6);
    help->addWidget(PreferenceWidgets::label(QStringLiteral("\u24D8 QLab Setup"), Typography::systemFont(11, W::Semibold), Palette::secondary(), this));
    const QStringList steps{QStringLiteral("In QLab, open Workspace Settings \u2192 Network / OSC Controls"),
                            QStringLiteral("Enable \"Allow OSC access\""),
                            QStringLiteral("Default port is 53000, match the QLab Port field above"),
                            QStringLiteral("QLab and Corvallet must be on the same local network"),
                            QStringLiteral("Add the Running Media Cues widget in the Overlay Designer")};
    QColor stepTint = tint();
    stepTint.setAlphaF(0.6f);
    for (int i = 0; i < steps.size(); ++i) {
        auto* step = new QHBoxLayout;
        step->setSpacing(8);
        QLabel* number = PreferenceWidgets::label(QString::number(i + 1), Typography::monospacedFont(9, W::Bold), stepTint, this);
        number->setFixedWidth(10);
        step->addWidget(number, 0, Qt::AlignTop);
        QLabel* text = PreferenceWidgets::label(steps[i], Typography::systemFont(10), Palette::secondary(), this);
        text->setWordWrap(true);
        step->addWidget(text, 1);
        help->addLayout(step);
    }
    column->addLayout(help);

    connect(m_switch, &ToggleSwitch::clicked, this, [this](bool on) {
        if (!m_link)
            return;
        m_link->setEnabled(on);
        m_link->disconnectLink();
        m_link->connectLink();
    });
    // textEdited fires for the user's typing only, so the setText() calls in loadFields() and
    // refresh() do not come back here as edits.
    connect(m_label, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_link)
            m_link->setLabel(text);
    });
    // Return stores the value without reconnecting; from these fields, only the Apply button does
    // both.
    connect(m_host, &QLineEdit::returnPressed, this, &QLabCard::applyHost);
    connect(m_port, &QLineEdit::returnPressed, this, &QLabCard::applyPorts);
    connect(m_replyPort, &QLineEdit::returnPressed, this, &QLabCard::applyPorts);
    m_passcode->setOnSubmit([this] { applyPasscode(); });
    // The index is looked up in m_workspaceValues, not in the item texts, because entry 0 reads
    // "First open" but stands for no preferred name. With the values "", "A", "B", index 2 stores
    // "B".
    connect(m_workspace, &QComboBox::activated, this, [this](int index) {
        if (!m_link || index < 0 || index >= m_workspaceValues.size())
            return;
        m_link->setPreferredWorkspace(m_workspaceValues[index]);
        // A link that is switched off just remembers the choice; it is not connected by it.
        if (m_link->enabled())
            reconnect();
    });
    connect(m_time, &SegmentedControl::activated, this, [this](int index) {
        if (m_link)
            m_link->setShowRemainingTime(index == 1);
    });
    connect(m_apply, &QPushButton::clicked, this, &QLabCard::applyAndReconnect);
    if (m_link)
        connect(m_link.data(), &QLabManager::changed, this, &QLabCard::refresh);
    refresh();
}

// Null once the link is gone, so callers check m_link before they use the result.
QLabManager* QLabCard::mainLink() const
{
    return m_link ? &m_link->mainLink() : nullptr;
}

// Fields are loaded again each time the card is shown, so text typed but not applied is replaced
// by the link's values.
void QLabCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    loadFields();
}

// Kept apart from refresh(), which runs on every change of the link and would otherwise overwrite
// an address, port or passcode still being typed.
void QLabCard::loadFields()
{
    if (!m_link)
        return;
    m_host->setText(m_link->host());
    m_port->setText(QString::number(m_link->qlabPort()));
    m_replyPort->setText(QString::number(mainLink()->replyPort()));
    m_passcode->setText(m_link->passcode());
    m_label->setText(m_link->label());
}

// A blank field is ignored and the link keeps its address; spaces around a typed one are dropped.
void QLabCard::applyHost()
{
    const QString host = m_host->text().trimmed();
    if (m_link && !host.isEmpty())
        m_link->setHost(host);
}

// Each port is judged by itself: with "abc" as the QLab port and "53001" as the reply port, only
// the reply port is stored. The reply port goes to the main link even from an extra link's card,
// so it changes for all of them.
void QLabCard::applyPorts()
{
    if (!m_link)
        return;
    if (const std::optional<quint16> port = portFromText(m_port->text()))
        m_link->setQLabPort(*port);
    if (const std::optional<quint16> reply = portFromText(m_replyPort->text()))
        mainLink()->setReplyPort(*reply);
}

// Passed on exactly as typed: unlike the address, it is not trimmed, and an empty field is handed
// over too.
void QLabCard::applyPasscode()
{
    if (m_link)
        m_link->setPasscode(m_passcode->text());
}

// Does not check m_link itself; both callers do so first.
void QLabCard::reconnect()
{
    m_link->disconnectLink();
    m_link->connectLink();
}

// The fields are written before the reconnection so that the new connection starts from them. A
// field that was turned down does not stop it: the link reconnects with the value it had.
void QLabCard::applyAndReconnect()
{
    if (!m_link)
        return;
    applyHost();
    applyPorts();
    applyPasscode();
    reconnect();
}

QString QLabCard::title() const
{
    return m_link ? titleFor(m_link->label()) : QStringLiteral("QLab");
}

// "Disabled" appears only when the link is both off and not connected; one that is still connected
// shows its own message even if it is switched off.
QString QLabCard::statusText() const
{
    if (!m_link)
        return QString();
    if (m_link->isConnected())
        return m_link->statusMessage();
    return m_link->enabled() ? m_link->statusMessage() : QStringLiteral("Disabled");
}

// One running cue gives "· 1 cue running", three give "· 3 cues running". Empty text makes
// refresh() hide the label.
QString QLabCard::runningText() const
{
    if (!m_link || !m_link->isConnected() || m_link->runningCues().isEmpty())
        return QString();
    const qsizetype n = m_link->runningCues().size();
    return QStringLiteral("\u00B7 %1 cue%2 running").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
}

// Safe to run repeatedly, since it only copies the link's state into the widgets. If the link is
// gone it returns at once and the card keeps what it last showed.
void QLabCard::refresh()
{
    if (!m_link)
        return;
    m_header->setTitle(title());
    {
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(m_link->enabled());
    }
    const bool connected = m_link->isConnected();
    QColor statusColour = tint();
    statusColour.setAlphaF(0.9f);
    m_header->setStatus(connected, statusText(), connected ? statusColour : Palette::secondary());
    m_running->setText(runningText());
    m_running->setVisible(!m_running->text().isEmpty());
    // While the field has focus it is left alone, because setText() would move the cursor to the
    // end in the middle of typing.
    if (m_label->text() != m_link->label() && !m_label->hasFocus())
        m_label->setText(m_link->label());
    // The menu is made again only when its names change (an open menu stays open).
    const QStringList values = QStringList{QString()} + workspaceChoices(m_link->offeredWorkspaces(), m_link->preferredWorkspace());
    // Stays in force until the method returns, so it covers the rebuilding of the menu as well as
    // the selection after it.
    const QSignalBlocker blockMenu(m_workspace);
    // m_workspaceValues and the menu's items must match index for index. The first call always
    // fills the menu: the stored list is still empty, while `values` holds at least the entry for
    // "First open".
    if (values != m_workspaceValues || m_workspace->count() != values.size()) {
        m_workspaceValues = values;
        m_workspace->clear();
        m_workspace->addItem(QStringLiteral("First open"));
        for (qsizetype i = 1; i < m_workspaceValues.size(); ++i)
            m_workspace->addItem(m_workspaceValues[i]);
    }
    // With the values "", "A", "B" and "B" preferred, this selects 2; with no preference the empty
    // first entry matches and gives 0. The lower bound of 0 keeps a failed search, -1, from
    // clearing the selection.
    m_workspace->setCurrentIndex(int(std::max<qsizetype>(0, m_workspaceValues.indexOf(m_link->preferredWorkspace()))));
    {
        const QSignalBlocker block(m_time);
        m_time->setCurrentIndex(m_link->showRemainingTime() ? 1 : 0);
    }
    // Only the button follows the switch: Return in the fields still stores values while the link
    // is off.
    m_apply->setEnabled(m_link->enabled());
}

}  // namespace corvallet
