/*
 * Builds the settings page for a TheatreMixManager and passes edits to it in different ways: the
 * switch and the host act at once, while the port waits for Apply or Return. The manager's status
 * and cue signals lead to refresh(), which copies its state back into the controls. The port field
 * is left out of refresh() and filled by loadFields(), so a half-typed port survives status
 * changes. The manager is held in a QPointer and checked before use, because it may be null from
 * the start or be destroyed while the page exists.
 */
#include "ui/preferences/TheatreMixPreferencesTab.h"

#include "links/TheatreMixManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/CardDivider.h"
#include "ui/preferences/MediaServerSection.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/StatusDot.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Adds a caption of fixed width to a new row, so that the fields of successive rows line up. The
// row already belongs to the given column when it is returned for the caller to fill.
QHBoxLayout* theatreMixRow(const QString& label, QWidget* parent, QVBoxLayout* into)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    QLabel* caption = PreferenceWidgets::label(label, Typography::systemFont(13), Palette::primary(), parent);
    caption->setFixedWidth(120);
    row->addWidget(caption);
    into->addLayout(row);
    return row;
}

}  // namespace

TheatreMixPreferencesTab::TheatreMixPreferencesTab(TheatreMixManager* manager, QWidget* parent)
    : QWidget(parent), m_manager(manager)
{
    setObjectName(QStringLiteral("theatreMixPreferences"));
    const PreferenceWidgets::Page page = PreferenceWidgets::page(this, QMargins(20, 20, 20, 20), 18, true);
    QVBoxLayout* column = page.column;
    QWidget* content = page.content;
    column->addWidget(PreferenceWidgets::label(QStringLiteral("TheatreMix"), Typography::systemFont(15, Typography::Weight::Semibold),
                                               Palette::primary(), content));
    QLabel* about = PreferenceWidgets::label(
        QStringLiteral("TheatreMix manages DCA and page changes on audio consoles. Corvallet listens to its OSC events and "
                       "records each cue it fires as a show event. Point this at the computer running TheatreMix (its OSC "
                       "port), not at Corvallet's own OSC-In port."),
        Typography::systemFont(11), Palette::secondary(), content);
    about->setWordWrap(true);
    column->addWidget(about);
    m_subscribe = new QCheckBox(QStringLiteral("Subscribe to TheatreMix"), content);
    column->addWidget(m_subscribe);
    QHBoxLayout* row = theatreMixRow(QStringLiteral("TheatreMix host"), content, column);
    m_host = new QLineEdit(content);
    m_host->setPlaceholderText(QStringLiteral("127.0.0.1"));
    m_host->setFixedWidth(180);
    row->addWidget(m_host);
    row->addStretch(1);
    row = theatreMixRow(QStringLiteral("TheatreMix port"), content, column);
    m_port = new QLineEdit(content);
    m_port->setPlaceholderText(QStringLiteral("9000"));
    m_port->setFixedWidth(90);
    row->addWidget(m_port);
    m_apply = new QPushButton(QStringLiteral("Apply"), content);
    row->addWidget(m_apply);
    m_reconnect = new QPushButton(QStringLiteral("Reconnect"), content);
    row->addWidget(m_reconnect);
    row->addStretch(1);
    column->addWidget(new CardDivider(1.0, content));
    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    m_dot = new StatusDot(9, content);
    status->addWidget(m_dot);
    m_status = PreferenceWidgets::label(QString(), Typography::systemFont(11), Palette::secondary(), content);
    status->addWidget(m_status);
    status->addStretch(1);
    column->addLayout(status);
    m_cueRow = new QWidget(content);
    auto* cue = new QHBoxLayout(m_cueRow);
    cue->setContentsMargins(0, 0, 0, 0);
    cue->setSpacing(8);
    cue->addWidget(PreferenceWidgets::label(QStringLiteral("Last cue"), Typography::systemFont(11), Palette::secondary(), m_cueRow));
    m_cue = PreferenceWidgets::label(QString(), Typography::monospacedFont(12), Palette::primary(), m_cueRow);
    cue->addWidget(m_cue);
    cue->addStretch(1);
    column->addWidget(m_cueRow);
    page.scroll->setWidget(content);

    // clicked is emitted for the user's clicks and not for setChecked(), so refresh() cannot
    // switch the link by itself. The refresh afterwards shows the state the manager really holds
    // and enables or disables the fields to match.
    connect(m_subscribe, &QCheckBox::clicked, this, [this](bool on) {
        if (m_manager)
            m_manager->setEnabled(on);
        refresh();
    });
    // The address is the link's own and stored as typed; the next
    // connection uses it.
    connect(m_host, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited reports typing but not setText(), so the host that refresh() writes into the
        // field does not come back here.
        if (m_manager)
            m_manager->setHost(text);
    });
    connect(m_port, &QLineEdit::returnPressed, this, &TheatreMixPreferencesTab::applyPort);
    connect(m_apply, &QPushButton::clicked, this, &TheatreMixPreferencesTab::applyPort);
    connect(m_reconnect, &QPushButton::clicked, this, [this] {
        // Connects again without reading the port field; a port typed but not applied stays
        // unused.
        if (m_manager)
            m_manager->start();
    });
    if (m_manager) {
        // Connected only when there is a manager. If it is destroyed later, Qt drops these
        // connections and the QPointer becomes null.
        connect(m_manager.data(), &TheatreMixManager::statusChanged, this, &TheatreMixPreferencesTab::refresh);
        connect(m_manager.data(), &TheatreMixManager::cueChanged, this, &TheatreMixPreferencesTab::refresh);
    }
    refresh();
}

std::optional<quint16> TheatreMixPreferencesTab::portFromText(const QString& text)
{
    return MediaServerSection::portFromText(MediaServerSection::trimmedHost(text));
}

QString TheatreMixPreferencesTab::statusText(const QString& message, bool enabled)
{
    // The message from the link wins even when the link is disabled; the two fallbacks are for an
    // empty message only.
    if (!message.isEmpty())
        return message;
    return enabled ? QStringLiteral("Connecting\u2026") : QStringLiteral("Disabled");
}

void TheatreMixPreferencesTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimised window.
    // Skipping it keeps a port that was typed but not yet applied.
    if (!event->spontaneous())
        loadFields();
}

void TheatreMixPreferencesTab::loadFields()
{
    // Overwrites whatever is in the port field with the port in use.
    if (m_manager)
        m_port->setText(QString::number(m_manager->port()));
}

void TheatreMixPreferencesTab::applyPort()
{
    if (!m_manager)
        return;
    // Text that gives no port leaves the manager's port alone and stays in the field to be
    // corrected.
    const std::optional<quint16> port = portFromText(m_port->text());
    if (!port)
        return;
    // The port is stored before start() so that the new connection uses it. With the link disabled
    // it is only stored, which matters when this is called directly, since refresh() disables the
    // Apply button then.
    m_manager->setPort(*port);
    // start() drops the connection and subscribes again to the current host and port.
    if (m_manager->enabled())
        m_manager->start();
}

void TheatreMixPreferencesTab::refresh()
{
    // With no manager the page keeps what it last showed.
    if (!m_manager)
        return;
    const bool enabled = m_manager->enabled();
    {
        const QSignalBlocker blocker(m_subscribe);
        m_subscribe->setChecked(enabled);
    }
    // The field is left alone while it has the focus, because a status or cue change during typing
    // would otherwise replace the text and move the cursor.
    if (!m_host->hasFocus() && m_host->text() != m_manager->host())
        m_host->setText(m_manager->host());
    // The subscribe box is not in this list, as it is the way to switch the link on again.
    for (QWidget* control : {static_cast<QWidget*>(m_host), static_cast<QWidget*>(m_port), static_cast<QWidget*>(m_apply),
                             static_cast<QWidget*>(m_reconnect)})
        control->setEnabled(enabled);
    // Blue stands for each state that is not online, disabled included; the text beside it tells
    // them apart.
    m_dot->setColor(m_manager->isOnline() ? Palette::green() : Palette::accentBlue());
    m_status->setText(statusText(m_manager->statusMessage(), enabled));
    // The cue number alone decides whether the row shows. Number "12" with text "Blackout" reads
    // "12  Blackout", with two spaces between.
    m_cueRow->setVisible(!m_manager->currentCueNumber().isEmpty());
    m_cue->setText(m_manager->currentCueNumber() + QStringLiteral("  ") + m_manager->currentCueText());
}

}  // namespace corvallet
