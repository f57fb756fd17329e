/*
 * Builds and wires the rows that the DMX cards have in common. Control runs in a loop: bind()
 * sends the user's changes to the link, the card hears the link's change signals, and show()
 * writes the link's values back into the rows. The functions keep no state of their own, so the
 * link stays the one source of what is shown.
 */
#include "ui/preferences/DMXCardRows.h"

#include "ui/kit/LocaleNumberField.h"
#include "ui/preferences/DMXInterfacePicker.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceCard.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvallet {

ToggleSwitch* DMXCardRows::header(PreferenceCard* card, const QString& title, const QString& symbol)
{
    auto* row = new QHBoxLayout;
    row->addWidget(PreferenceWidgets::title(title, symbol, Palette::red(), card));
    row->addStretch(1);
    auto* toggle = new ToggleSwitch(card);
    toggle->setAccessibleName(title);
    row->addWidget(toggle);
    card->column()->addLayout(row);
    return toggle;
}

SegmentedControl* DMXCardRows::protocolPicker(QWidget* parent)
{
    auto* picker = new SegmentedControl(parent);
    picker->setAccessibleName(QStringLiteral("Protocol"));
    // The order is a contract: bindSwitches() reads index 1 as Art-Net, and show() selects 0 for
    // sACN and 1 for Art-Net.
    picker->setSegments({SegmentedControl::Segment{QStringLiteral("sACN"), {}, 0, {}, true},
                         SegmentedControl::Segment{QStringLiteral("Art-Net"), {}, 1, {}, true}});
    picker->setEqualWidths(false);
    return picker;
}

LocaleNumberField* DMXCardRows::numberField(QHBoxLayout* row, const QString& caption, int width, QWidget* parent)
{
    auto* pair = new QHBoxLayout;
    pair->setSpacing(6);
    pair->addWidget(PreferenceWidgets::label(caption, Typography::systemFont(11), Palette::secondary(), parent));
    auto* field = new LocaleNumberField(LocaleNumberField::Kind::whole, parent);
    field->setFixedWidth(width);
    field->setAccessibleName(caption);
    pair->addWidget(field);
    row->addLayout(pair);
    return field;
}

void DMXCardRows::bindWhole(LocaleNumberField* field, std::function<void(int)> write, std::function<int()> read)
{
    // The field is the connection's context, so the captured pointer cannot outlive it. Reading
    // back at once corrects the text when the link stores another number than the one typed,
    // without waiting for a change signal.
    QObject::connect(field, &LocaleNumberField::committed, field, [field, write, read](double value) {
        write(int(value));
        field->setValue(read());
    });
}

void DMXCardRows::bindSwitches(QObject* context, const Shared& rows, std::function<void(bool)> enable,
                               std::function<void(bool artnet)> protocol)
{
    QObject::connect(rows.enable, &ToggleSwitch::toggled, context, [enable](bool on) { enable(on); });
    QObject::connect(rows.protocol, &SegmentedControl::activated, context,
                     [protocol](int index) { protocol(index == 1); });
}

void DMXCardRows::show(const Shared& rows, bool enabled, bool sacn, int universe, int channel)
{
    {
        // Without the block, setting the switch would come back through toggled as a write to the
        // link. The block ends with this scope, before the other rows are set.
        const QSignalBlocker blocker(rows.enable);
        rows.enable->setChecked(enabled);
    }
    rows.details->setVisible(enabled);
    rows.protocol->setCurrentIndex(sacn ? 0 : 1);
    rows.universe->setValue(universe);
    rows.channel->setValue(channel);
    rows.picker->setVisible(sacn);
    // Refreshed even while hidden, so the right address is chosen when sACN brings the row back.
    rows.picker->refresh();
}

}  // namespace corvallet
