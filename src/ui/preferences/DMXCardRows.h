#pragma once

#include <QString>

#include <functional>

class QHBoxLayout;
class QObject;
class QWidget;

namespace corvallet {

class DMXInterfacePicker;
class LocaleNumberField;
class PreferenceCard;
class SegmentedControl;
class ToggleSwitch;

// The rows the two DMX cards share.
class DMXCardRows {
public:
    // The red title with its symbol and the card's switch at the end, added
    // to the card's column; the switch is named like the title.
    static ToggleSwitch* header(PreferenceCard* card, const QString& title, const QString& symbol);
    // "sACN" and "Art-Net", in that order.
    static SegmentedControl* protocolPicker(QWidget* parent);
    // A caption and a whole-number field `width` wide, added to `row`.
    static LocaleNumberField* numberField(QHBoxLayout* row, const QString& caption, int width, QWidget* parent);
    // A committed number goes to `write`; the field then shows what `read`
    // gives (the link's clamped value).
    static void bindWhole(LocaleNumberField* field, std::function<void(int)> write, std::function<int()> read);

    // The rows both cards show the same way: the switch (without it
    // writing back), the rows only while on, the protocol, the numbers as the
    // link keeps them and the interface row with sACN only.
    struct Shared {
        ToggleSwitch* enable = nullptr;
        QWidget* details = nullptr;
        SegmentedControl* protocol = nullptr;
        LocaleNumberField* universe = nullptr;
        LocaleNumberField* channel = nullptr;
        DMXInterfacePicker* picker = nullptr;
    };
    static void show(const Shared& rows, bool enabled, bool sacn, int universe, int channel);

    // The shared rows write to `link` (a DMXRecordTally or DMXRecordTrigger,
    // living as long as `context`): the switch, the protocol and the numbers.
    template <typename Link>
    static void bind(QObject* context, const Shared& rows, Link& link)
    {
        bindSwitches(context, rows, [&link](bool on) { link.setEnabled(on); },
                     [&link](bool artnet) { link.setSource(artnet ? Link::Source::artnet : Link::Source::sacn); });
        bindWhole(rows.universe, [&link](int value) { link.setUniverse(value); }, [&link] { return link.universe(); });
        bindWhole(rows.channel, [&link](int value) { link.setChannel(value); }, [&link] { return link.channel(); });
    }
    // show() with what `link` keeps; whether it is on sACN.
    template <typename Link>
    static bool show(const Shared& rows, const Link& link)
    {
        const bool sacn = link.source() == Link::Source::sacn;
        show(rows, link.enabled(), sacn, link.universe(), link.channel());
        return sacn;
    }

private:
    static void bindSwitches(QObject* context, const Shared& rows, std::function<void(bool)> enable,
                             std::function<void(bool artnet)> protocol);
};

}  // namespace corvallet
