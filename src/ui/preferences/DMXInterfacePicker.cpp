/*
 * Keeps a combo box in step with a bound address. The interfaces are cached by reloadInterfaces()
 * when the row is shown, while refresh() only rebuilds the menu from that cache and the current
 * selection, so it can be called on each model change without asking the system again.
 */
#include "ui/preferences/DMXInterfacePicker.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/TimecodePreferenceRules.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>

namespace corvallet {

DMXInterfacePicker::DMXInterfacePicker(const QString& label, Binding<QString> selection, Lister lister, QWidget* parent)
    : QWidget(parent), m_selection(std::move(selection)), m_lister(std::move(lister))
{
    if (!m_lister)
        m_lister = [] { return listNetworkInterfaces(); };
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(PreferenceWidgets::label(label, Typography::systemFont(11), Palette::secondary(), this));
    m_menu = new QComboBox(this);
    m_menu->setMaximumWidth(300);
    m_menu->setAccessibleName(label);
    row->addWidget(m_menu);
    row->addStretch(1);
    // Only what the user picks is written back.
    connect(m_menu, &QComboBox::activated, this, [this](int index) { m_selection.set(m_menu->itemData(index).toString()); });
    // The cache is still empty here, so a stored address is marked as not present until the first
    // show reads the interfaces.
    refresh();
}

void DMXInterfacePicker::reloadInterfaces()
{
    m_interfaces = m_lister();
    refresh();
}

void DMXInterfacePicker::refresh()
{
    const QString selected = m_selection.value();
    QList<MenuEntry> entries{{QStringLiteral("Automatic (default route)"), QString()}};
    bool present = selected.isEmpty();
    for (const NetworkInterfaceOption& option : m_interfaces) {
        entries.append({option.name + QStringLiteral(", ") + option.address, option.address});
        present = present || option.address == selected;
    }
    // With one interface up and a stored address it does not carry, the menu has three entries:
    // automatic, that interface and the marked address. An empty selection counts as present,
    // because the automatic entry stands for it.
    if (!present)
        entries.append({selected + QStringLiteral(" (not present)"), selected});
    PreferenceWidgets::setEntries(m_menu, entries, QVariant(selected));
}

void DMXInterfacePicker::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimized window is restored;
    // those keep the cached list.
    if (!event->spontaneous())
        reloadInterfaces();
}

}  // namespace corvallet
