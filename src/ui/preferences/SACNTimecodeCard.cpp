/*
 * Shows and edits the sACN timecode listener's settings: on or off, universe, and receiving
 * interface. The network timecode manager holds the settings in force, while the typed universe
 * text and the interface list live in shared state objects that this card only refers to. Changes
 * in either place lead to `refresh()`, which redraws the whole card from them. The switch and the
 * interface list act on the manager at once, but typed text first goes to the shared state and
 * reaches the manager when the field loses focus.
 */
#include "ui/preferences/SACNTimecodeCard.h"

#include "timecode/NetworkTimecodeManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/CardDivider.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/SourceStatusRow.h"
#include "ui/preferences/TimecodePreferenceRules.h"

#include <QComboBox>
#include <QEvent>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

// The environment and both state objects are kept as references, so they must outlive the card.
// The environment must also hold a network timecode manager, because the card uses it without a
// null check.
SACNTimecodeCard::SACNTimecodeCard(Environment& env, State<QString>& universeText,
                                   State<QList<NetworkInterfaceOption>>& interfaces, InterfaceLister listInterfaces,
                                   QWidget* parent)
    : PreferenceCard(12, 10, parent),
      m_env(env),
      m_universeText(universeText),
      m_interfaces(interfaces),
      m_listInterfaces(std::move(listInterfaces))
{
    NetworkTimecodeManager* manager = m_env.networkTimecode;
    m_switch = addTitleWithSwitch(QStringLiteral("sACN (ETC timecode)"), QStringLiteral("network"), Palette::cyan());

    // The rows below the title go into one block, which `refresh()` hides while sACN is off.
    const Details block = addDetails();
    m_details = block.widget;
    QVBoxLayout* details = block.rows;

    auto* universeRow = new QHBoxLayout;
    universeRow->addWidget(PreferenceWidgets::caption(QStringLiteral("Universe"), Typography::font(Typography::TextStyle::Body), 80));
    m_universe = new QLineEdit(m_details);
    m_universe->setObjectName(QStringLiteral("sacnUniverse"));
    m_universe->setAccessibleName(QStringLiteral("Universe"));
    m_universe->setPlaceholderText(QStringLiteral("63999"));
    m_universe->setFixedWidth(80);
    // The filter lets the card see the field's focus-out event, which is what triggers
    // `commitUniverseText()`. Without it a typed universe would never reach the manager.
    m_universe->installEventFilter(this);
    universeRow->addWidget(m_universe);
    universeRow->addWidget(PreferenceWidgets::label(QStringLiteral("ETC Eos default: 63999"),
                                                    Typography::font(Typography::TextStyle::Caption), Palette::tertiary()));
    universeRow->addStretch(1);
    details->addLayout(universeRow);

    m_status = new SourceStatusRow(m_details);
    m_status->setObjectName(QStringLiteral("sacnStatus"));
    details->addWidget(m_status);
    m_error = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption), Palette::accent(), m_details);
    m_error->setObjectName(QStringLiteral("sacnError"));
    m_error->setWordWrap(true);
    details->addWidget(m_error);
    details->addWidget(new CardDivider(0.3));

    auto* interfaceBlock = new QVBoxLayout;
    interfaceBlock->setSpacing(6);
    auto* interfaceRow = new QHBoxLayout;
    interfaceRow->setSpacing(8);
    interfaceRow->addWidget(PreferenceWidgets::caption(QStringLiteral("Interface"), Typography::font(Typography::TextStyle::Body), 80));
    m_interface = new QComboBox(m_details);
    m_interface->setObjectName(QStringLiteral("sacnInterface"));
    m_interface->setAccessibleName(QStringLiteral("Interface"));
    m_interface->setMaximumWidth(320);
    m_interface->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    interfaceRow->addWidget(m_interface);
    QToolButton* refreshList = PreferenceWidgets::refreshButton(m_details);
    refreshList->setObjectName(QStringLiteral("sacnRefreshInterfaces"));
    interfaceRow->addWidget(refreshList);
    interfaceRow->addStretch(1);
    interfaceBlock->addLayout(interfaceRow);
    interfaceBlock->addWidget(PreferenceWidgets::note(
        QStringLiteral("Which network connection receives **sACN** multicast. If this computer has a separate lighting network port, "
                       "pick that one. Otherwise sACN follows the default route, which may be the wrong port, and nothing "
                       "arrives. If this computer has one network connection, leave Automatic."),
        10, Palette::tertiary()));
    details->addLayout(interfaceBlock);
    // As an example of the two bytes, universe 63999 is 0xF9FF, so HH is 249 and LL is 255.
    details->addWidget(PreferenceWidgets::note(
        QStringLiteral("UDP 5568. Multicast 239.255.HH.LL, where HH and LL are the universe's high and low bytes. Expects ETC "
                       "sACN timecode start code 0xD5."),
        10, Palette::tertiary()));

    connect(m_switch, &ToggleSwitch::clicked, manager, [manager](bool on) { manager->setSacnEnabled(on); });
    // `textEdited` is emitted for the user's edits but not for `setText()`, so a refresh of the
    // field does not write back into the shared text.
    connect(m_universe, &QLineEdit::textEdited, this, [this](const QString& text) { m_universeText = text; });
    // `activated` also reports only the user's choice, so refilling the list in `refresh()` does
    // not change the manager's interface. The item's data, not its visible text, carries the
    // address.
    connect(m_interface, &QComboBox::activated, manager,
            [this, manager](int index) { manager->setNetworkInterfaceIP(m_interface->itemData(index).toString()); });
    // Only the shared list is assigned here; the combo box is refilled by the refresh that watches
    // it.
    connect(refreshList, &QToolButton::clicked, this, [this] { m_interfaces = m_listInterfaces(); });

    // Created after all the widgets, because its callback reaches into them. The sources watched
    // here match what `refresh()` reads, so a new value shown there needs a watch here too.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(manager, &NetworkTimecodeManager::sacnEnabledChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::sacnReceivingChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::sacnListeningChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::sacnErrorChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::sacnTimecodeChanged);
    m_refresh->watch(manager, &NetworkTimecodeManager::networkInterfaceIPChanged);
    m_refresh->watch(&m_universeText, &ValueNotifier::changed);
    m_refresh->watch(&m_interfaces, &ValueNotifier::changed);
    // Fills the card once at construction, before any watched source has changed.
    m_refresh->refreshNow();
}

void SACNTimecodeCard::refresh()
{
    const NetworkTimecodeManager& manager = *m_env.networkTimecode;
    m_switch->setChecked(manager.sacnEnabled());
    m_details->setVisible(manager.sacnEnabled());
    // The text is set only when it differs. `setText()` moves the cursor to the end, so setting it
    // after each keystroke would disturb someone editing in the middle of the number.
    if (m_universe->text() != m_universeText.value())
        m_universe->setText(m_universeText.value());
    const StatusWord status = TimecodePreferenceRules::listenerStatus(manager.sacnReceiving(), manager.sacnError(),
                                                                      manager.sacnListening(), Palette::cyan());
    m_status->setStatus(status.text, status.color);
    // A timecode is passed on only while sACN is being received; otherwise the row gets none, so
    // an old value does not stay on show.
    m_status->setTimecode(manager.sacnReceiving() ? std::optional<QString>(manager.sacnTimecode()) : std::nullopt);
    m_error->setText(manager.sacnError());
    m_error->setVisible(!manager.sacnError().isEmpty());
    // The address in use is given twice: once for building the entries and once as the entry to
    // select.
    PreferenceWidgets::setEntries(m_interface,
                                  TimecodePreferenceRules::interfaceEntries(m_interfaces.value(), manager.networkInterfaceIP()),
                                  QVariant(manager.networkInterfaceIP()));
}

void SACNTimecodeCard::commitUniverseText()
{
    NetworkTimecodeManager& manager = *m_env.networkTimecode;
    // The rules return no value for text that is not a usable universe, so the manager is not
    // touched in that case.
    if (const auto universe = TimecodePreferenceRules::sacnUniverseFromText(m_universeText.value())) {
        // Stored even when unchanged: the manager restarts its receiver.
        manager.setSacnUniverse(*universe);
        return;
    }
    // Rejected text is replaced by the universe in force: with 63999 set, the field goes back to
    // "63999". The immediate refresh puts it there before the function returns.
    m_universeText = QString::number(manager.sacnUniverse());
    m_refresh->refreshNow();
}

void SACNTimecodeCard::showEvent(QShowEvent* event)
{
    PreferenceCard::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. The interfaces are listed again only when the application itself shows the card,
    // so the list is current each time the page opens.
    if (!event->spontaneous())
        m_interfaces = m_listInterfaces();
}

bool SACNTimecodeCard::eventFilter(QObject* watched, QEvent* event)
{
    // Losing focus is the only way a typed universe is stored.
    if (watched == m_universe && event->type() == QEvent::FocusOut)
        commitUniverseText();
    // The event is passed on rather than consumed, so the line edit still does its own focus-out
    // handling after the commit.
    return PreferenceCard::eventFilter(watched, event);
}

}  // namespace corvallet
