/*
 * Provides the common frame of a media server's settings: a tinted box with a header, the link
 * fields, an apply button, a last message line and a numbered guide. The owner adds the parts it
 * needs and supplies a Link, a set of callbacks through which the section reads, stores and
 * restarts the connection. Text travels from the fields through validation to the Link's setters,
 * and stored values return to the fields when the section is shown. Editing a field changes
 * nothing until Enter or the button applies it.
 */
#include "ui/preferences/MediaServerSection.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/MiddleElidedText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/CardDivider.h"
#include "ui/preferences/DeviceCardHeader.h"
#include "ui/preferences/OSCControlPreferencesTab.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvallet {

namespace {
using W = Typography::Weight;
}

// Sets up the header, a divider and the empty settings column. The name serves as both object name
// and style sheet selector, so it must be a valid identifier there; the selector keeps border and
// background off the child widgets.
MediaServerSection::MediaServerSection(const QString& name, const QString& symbol, const QString& title, const QString& caption,
                                       QColor tint, QWidget* parent)
    : QWidget(parent), m_tint(tint)
{
    setObjectName(name);
    // A plain QWidget subclass paints a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#%1 { background-color: rgba(255,255,255,8); border-radius: 8px; "
                                 "border: 1px solid rgba(%2,%3,%4,46); }")
                      .arg(name)
                      .arg(tint.red())
                      .arg(tint.green())
                      .arg(tint.blue()));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_header = new DeviceCardHeader(symbol, caption, tint, this);
    m_header->setTitle(title);
    m_separator = PreferenceWidgets::label(QStringLiteral("\u00B7"), Typography::monospacedFont(10), Palette::tertiary(), this);
    m_trailing = PreferenceWidgets::label(QString(), Typography::monospacedFont(10), Palette::secondary(), this);
    m_header->statusRow()->addWidget(m_separator);
    m_header->statusRow()->addWidget(m_trailing);
    m_header->statusRow()->addStretch(1);
    // Separator and trailing text stay hidden until setStatus() gets a trailing text, so no lone
    // dot shows.
    m_separator->hide();
    m_trailing->hide();
    m_column->addWidget(m_header);
    m_column->addWidget(new CardDivider(0.3, this));
    m_settings = new QVBoxLayout;
    m_settings->setContentsMargins(12, 10, 12, 10);
    m_settings->setSpacing(10);
    m_column->addLayout(m_settings);
}

// Also rejects port 0, even where parsePort() accepts it. Both the listen and the send port pass
// through here, so neither can be stored as 0.
std::optional<quint16> MediaServerSection::portFromText(const QString& text)
{
    const std::optional<quint16> port = OSCControlPreferencesTab::parsePort(text);
    if (!port || *port == 0)
        return std::nullopt;
    return port;
}

// Strips spaces and tabs at both ends only; blanks inside and other whitespace stay. For two
// spaces, "rig" and a tab, start ends at 2 and end at 5, so three characters from index 2 remain.
// Text of blanks alone gives an empty string.
QString MediaServerSection::trimmedHost(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

ToggleSwitch* MediaServerSection::linkSwitch() const
{
    return m_header->linkSwitch();
}

QLabel* MediaServerSection::statusText() const
{
    return m_header->statusLabel();
}

QHBoxLayout* MediaServerSection::addRow(const QString& label)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    QLabel* caption = PreferenceWidgets::label(label, Typography::systemFont(11), Palette::secondary(), this);
    caption->setFixedWidth(80);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(caption);
    m_settings->addLayout(row);
    return row;
}

// `port` sets only the width of the field; what is typed is checked when it is applied.
QLineEdit* MediaServerSection::addField(const QString& label, const QString& placeholder, bool port, const QString& hint)
{
    QHBoxLayout* row = addRow(label);
    auto* field = new QLineEdit(this);
    field->setPlaceholderText(placeholder);
    field->setFont(Typography::monospacedFont(12));
    if (port)
        field->setFixedWidth(80);
    else
        field->setMaximumWidth(160);
    row->addWidget(field);
    if (!hint.isEmpty()) {
        // The row's spacing is 12, so the spacer is 4 - 12 = -8 wide and pulls the hint to 4
        // pixels from the field.
        row->addSpacing(4 - row->spacing());
        row->addWidget(PreferenceWidgets::label(hint, Typography::systemFont(9), Palette::tertiary(), this));
    }
    row->addStretch(1);
    return field;
}

// Takes over the callbacks and creates the three fields. The fields come before followEnabled, so
// they already exist if a change is reported during the call. Enter in a field stores values but
// does not restart the link.
void MediaServerSection::addLinkFields(Link link, const QString& listenPlaceholder, const QString& listenHint,
                                       const QString& hostLabel, const QString& sendPlaceholder, const QString& sendHint)
{
    m_link = std::move(link);
    m_port = addField(QStringLiteral("Listen Port"), listenPlaceholder, true, listenHint);
    m_host = addField(hostLabel, QStringLiteral("127.0.0.1"), false);
    m_sendPort = addField(QStringLiteral("Send Port"), sendPlaceholder, true, sendHint);
    connect(m_port, &QLineEdit::returnPressed, this, &MediaServerSection::applyListenPort);
    connect(m_host, &QLineEdit::returnPressed, this, &MediaServerSection::applyHostAndSendPort);
    connect(m_sendPort, &QLineEdit::returnPressed, this, &MediaServerSection::applyHostAndSendPort);
    if (m_link.followEnabled)
        m_link.followEnabled(this, [this] { enabledDidChange(); });
}

void MediaServerSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming back from a minimised window keeps what is being typed.
    if (!event->spontaneous()) {
        // From now on a change of the enabled state may restart the link; the fields are reloaded,
        // so text that was not applied is dropped.
        m_shownOnce = true;
        loadFields();
    }
}

void MediaServerSection::enabledDidChange()
{
    // Restarts only while the section is on screen; a change made elsewhere while it is hidden
    // just updates the display.
    if (m_shownOnce && isVisible())
        restartLink();
    else
        refresh();
}

void MediaServerSection::loadFields()
{
    // listenPort stands for the whole group: host and sendPort are called without a test, so a
    // Link that sets it must set them too.
    if (!m_port || !m_link.listenPort)
        return;
    m_port->setText(QString::number(m_link.listenPort()));
    m_host->setText(m_link.host());
    m_sendPort->setText(QString::number(m_link.sendPort()));
}

void MediaServerSection::applyListenPort()
{
    if (!m_port || !m_link.setListenPort)
        return;
    // Stored only: the listener moves at the next restart.
    if (const std::optional<quint16> port = portFromText(m_port->text())) {
        m_link.setListenPort(*port);
        refresh();
    }
}

// Each value is judged by itself, so an invalid send port does not hold back a good host. Rejected
// text stays in its field while the stored value is kept.
void MediaServerSection::applyHostAndSendPort()
{
    if (!m_host || !m_link.setHost)
        return;
    // An address that trims to nothing is left; the send port still applies.
    const QString host = trimmedHost(m_host->text());
    if (!host.isEmpty())
        m_link.setHost(host);
    if (const std::optional<quint16> port = portFromText(m_sendPort->text()))
        m_link.setSendPort(*port);
}

// Both setters run before the restart, so that the link comes up with the new values. The restart
// happens even if a text was rejected: with "0" as listen port, the link restarts on the port
// stored before.
void MediaServerSection::applyAndRestart()
{
    applyListenPort();
    applyHostAndSendPort();
    restartLink();
}

void MediaServerSection::restartLink()
{
    if (m_link.restart)
        m_link.restart();
    refresh();
}

QPushButton* MediaServerSection::addApplyButton()
{
    // An ampersand in the text of a QPushButton marks a shortcut letter, so the label goes through
    // plainButtonText().
    m_apply = new QPushButton(plainButtonText(QStringLiteral("Apply & Restart")), this);
    m_apply->setObjectName(QStringLiteral("applyAndRestart"));
    m_apply->setFont(Typography::systemFont(11));
    m_apply->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border-radius: 5px; padding: 3px 10px; }"
                                          "QPushButton:disabled { background-color: rgba(255,255,255,20); color: gray; }")
                               .arg(m_tint.name()));
    m_settings->addWidget(m_apply, 0, Qt::AlignLeft);
    connect(m_apply, &QPushButton::clicked, this, &MediaServerSection::applyAndRestart);
    return m_apply;
}

void MediaServerSection::addLastMessageLine()
{
    m_lastMessage = PreferenceWidgets::label(QString(), Typography::monospacedFont(10), Palette::secondary(), this);
    m_lastMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lastMessage->hide();
    m_settings->addWidget(m_lastMessage);
}

// Does nothing until addLastMessageLine() has made the label. An empty message hides the line.
void MediaServerSection::setLastMessage(const QString& message)
{
    if (!m_lastMessage)
        return;
    MiddleElidedText::set(m_lastMessage, QStringLiteral("Last: ") + message);
    m_lastMessage->setVisible(!message.isEmpty());
}

// Creates the numbered rows with empty texts, which setGuideStep() fills later. A further call
// would append to the same list, so its first step would follow the last index of the earlier
// guide.
void MediaServerSection::addGuide(const QString& heading, int steps)
{
    m_column->addWidget(new CardDivider(0.3, this));
    auto* guide = new QVBoxLayout;
    guide->setContentsMargins(12, 12, 12, 12);
    guide->setSpacing(6);
    guide->addWidget(PreferenceWidgets::label(QStringLiteral("\u24D8 ") + heading, Typography::systemFont(11, W::Semibold),
                                              Palette::secondary(), this));
    auto* list = new QVBoxLayout;
    list->setSpacing(4);
    QColor number = m_tint;
    number.setAlphaF(0.6f);
    for (int i = 0; i < steps; ++i) {
        auto* step = new QHBoxLayout;
        step->setSpacing(8);
        QLabel* digit = PreferenceWidgets::label(QString::number(i + 1), Typography::monospacedFont(9, W::Bold), number, this);
        digit->setFixedWidth(10);
        step->addWidget(digit, 0, Qt::AlignTop);
        QLabel* text = PreferenceWidgets::label(QString(), Typography::systemFont(10), Palette::secondary(), this);
        text->setWordWrap(true);
        step->addWidget(text, 1);
        list->addLayout(step);
        m_steps.append(text);
    }
    guide->addLayout(list);
    m_column->addLayout(guide);
}

// The index counts from 0 while the rows are numbered from 1: index 0 fills the step marked "1".
// An index outside the list is ignored.
void MediaServerSection::setGuideStep(int index, const QString& text)
{
    if (index >= 0 && index < m_steps.size())
        m_steps[index]->setText(text);
}

void MediaServerSection::setStatus(bool listening, const QString& text, const QString& trailing)
{
    QColor strong = m_tint;
    strong.setAlphaF(0.9f);
    m_header->setStatus(listening, text, listening ? strong : Palette::secondary());
    m_separator->setVisible(!trailing.isEmpty());
    m_trailing->setVisible(!trailing.isEmpty());
    m_trailing->setText(trailing);
}

// Shows the state of the link in the switch, the button and the status line. "Disabled" replaces
// the message only when the link is neither enabled nor listening, so a listener still running
// after being switched off keeps its message.
void MediaServerSection::showLinkState(bool enabled, bool listening, const QString& statusMessage,
                                       const QString& trailing)
{
    {
        // Signals are blocked while the switch is set, so that showing a state is not taken for a
        // user's toggle. The inner scope lifts the block right afterwards.
        const QSignalBlocker blocker(linkSwitch());
        linkSwitch()->setChecked(enabled);
    }
    applyButton()->setEnabled(enabled);
    setStatus(listening, listening || enabled ? statusMessage : QStringLiteral("Disabled"), trailing);
}

}  // namespace corvallet
