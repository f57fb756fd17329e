/*
 * Puts the stored remote-control settings on screen and sends the user's changes back to the OSC
 * manager, which keeps the values. A flipped switch or an applied port goes to a setter first and
 * then to restartControlListener(), so the restart finds the new value already stored. In the
 * other direction the manager's signals reach refresh() through m_refresh, which updates the
 * switch and the status line. The port field stays out of that path: it is filled on construction
 * and on show, so a status message arriving mid-edit does not wipe what is being typed.
 */
#include "ui/preferences/OSCControlPreferencesTab.h"

#include "foundation/NumberText.h"
#include "osc/OSCManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/OSCCommandsList.h"
#include "ui/preferences/PreferenceCard.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Called from the constructor's initializer list, because m_osc is a reference and must be bound
// before the body runs. qFatal() ends the program, so the dereference below is not reached with a
// null manager.
OSCManager& requireManager(const Environment& env)
{
    if (!env.oscManager)
        qFatal("OSCControlPreferencesTab needs the OSC manager in its environment");
    return *env.oscManager;
}

}  // namespace

OSCControlPreferencesTab::OSCControlPreferencesTab(Environment& env, QWidget* parent)
    : QWidget(parent), m_osc(requireManager(env))
{
    const PreferenceWidgets::Page page = PreferenceWidgets::page(this, QMargins(20, 20, 20, 20), 14, true);
    m_scroll = page.scroll;
    QWidget* content = page.content;
    QVBoxLayout* column = page.column;

    const QFont note = Typography::systemFont(12);

    // Listener card.
    auto* listener = new PreferenceCard(12, 10, content);
    QVBoxLayout* items = listener->column();
    items->addWidget(PreferenceWidgets::title(QStringLiteral("Remote Control Listener"),
                                              QStringLiteral("antenna.radiowaves.left.and.right"), Palette::primary(), listener));
    auto* intro = PreferenceWidgets::label(QStringLiteral("Corvallet listens for OSC commands on this port."), note,
                                           Palette::secondary(), listener);
    intro->setWordWrap(true);
    items->addWidget(intro);
    m_enable = new ToggleSwitch(QStringLiteral("Enable remote control"), listener);
    items->addWidget(m_enable, 0, Qt::AlignLeading);

    auto* portRow = new QHBoxLayout;
    portRow->addWidget(PreferenceWidgets::caption(QStringLiteral("Port"), Typography::font(Typography::TextStyle::Body), 80, listener),
                       0, Qt::AlignVCenter);
    m_port = new QLineEdit(listener);
    m_port->setPlaceholderText(QStringLiteral("8001"));
    m_port->setMaximumWidth(90);
    portRow->addWidget(m_port, 0, Qt::AlignVCenter);
    m_apply = new QPushButton(QStringLiteral("Apply"), listener);
    m_apply->setFont(Typography::systemFont(11));
    portRow->addWidget(m_apply, 0, Qt::AlignVCenter);
    portRow->addStretch(1);
    items->addLayout(portRow);

    m_status = PreferenceWidgets::label(QString(), Typography::systemFont(11), Palette::accentBlue(), listener);
    m_status->setWordWrap(true);
    items->addWidget(m_status);
    column->addWidget(listener);

    // Commands card.
    auto* commands = new PreferenceCard(12, 10, content);
    commands->column()->addWidget(
        PreferenceWidgets::title(QStringLiteral("Commands"), QStringLiteral("command"), Palette::primary(), commands));
    commands->column()->addWidget(PreferenceWidgets::note(
        QStringLiteral("Send these to Corvallet on the port above to drive it remotely. The `/corvallet` root is optional, "
                       "`/transport/…`, `/control/…`, or the bare address (e.g. `/record`) also work. Use the copy button on any row."),
        12, Palette::secondary(), commands));
    m_commands = new OSCCommandsList(env, commands);
    commands->column()->addWidget(m_commands);
    column->addWidget(commands);

    m_scroll->setWidget(content);

    connect(m_enable, &ToggleSwitch::toggled, this, &OSCControlPreferencesTab::setEnabledByUser);
    connect(m_port, &QLineEdit::returnPressed, this, &OSCControlPreferencesTab::applyPort);
    connect(m_apply, &QPushButton::clicked, this, &OSCControlPreferencesTab::applyPort);

    // The signals are connected before the first fill, and that fill calls refresh() directly, so
    // the page shows stored values without waiting for the manager to report a change.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(&m_osc, &OSCManager::settingsChanged);
    m_refresh->watch(&m_osc, &OSCManager::statusMessagesChanged);
    refresh();
    fillPortField();
}

// Zero parses successfully and is left to the callers to refuse. "+8001" leaves four digits and
// gives 8001; "65536" passes the length test but fails the range test; "000080" has six digits and
// is refused although its value is small.
std::optional<quint16> OSCControlPreferencesTab::parsePort(const QString& text)
{
    // At most five digits after an optional "+"; no "-".
    const QStringView digits = text.startsWith(u'+') ? QStringView(text).mid(1) : QStringView(text);
    // The sign tests look at what follows one optional "+", so "++1" is refused as well as "-1". A
    // leading minus has to be stopped here because the range test below has an upper bound only.
    if (digits.size() > 5 || digits.startsWith(u'-') || digits.startsWith(u'+'))
        return std::nullopt;
    const auto value = parseInteger(text);
    if (!value || *value > 65535)
        return std::nullopt;
    // The range test has to come first: the cast to 16 bits would otherwise wrap, turning 65537
    // into 1.
    return quint16(*value);
}

void OSCControlPreferencesTab::fillPortField()
{
    m_port->setText(QString::number(m_osc.remoteControlPort()));
}

// Runs for both Return in the field and the Apply button. Refused text stays in the field as
// typed, with the stored port and the listener untouched. The port is stored before the restart
// because the restart is not given a port.
void OSCControlPreferencesTab::applyPort()
{
    const std::optional<quint16> port = parsePort(m_port->text());
    if (!port || *port == 0)
        return;
    m_osc.setRemoteControlPort(*port);
    m_osc.restartControlListener(true);
}

// The early return spares the listener a restart when the manager already has this value.
// Otherwise the restart follows in both directions, switching off included.
void OSCControlPreferencesTab::setEnabledByUser(bool enabled)
{
    if (enabled == m_osc.remoteControlEnabled())
        return;
    m_osc.setRemoteControlEnabled(enabled);
    m_osc.restartControlListener(true);
}

void OSCControlPreferencesTab::refresh()
{
    {
        // setChecked() would emit toggled() and lead back into setEnabledByUser(); blocking the
        // signals keeps a display update from counting as a user's action.
        const QSignalBlocker blocker(m_enable);
        m_enable->setChecked(m_osc.remoteControlEnabled());
    }
    const QString status = m_osc.remoteControlStatusMessage();
    m_status->setText(status);
    // A hidden label takes no room in the layout, so the card closes up when there is nothing to
    // report.
    m_status->setVisible(!status.isEmpty());
}

// Text typed but not applied gives way to the stored port here.
void OSCControlPreferencesTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fillPortField();
}

}  // namespace corvallet
