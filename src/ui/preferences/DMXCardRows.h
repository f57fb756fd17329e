#pragma once

#include <QString>

#include <functional>

class QHBoxLayout;

namespace corvallet {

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
};

}  // namespace corvallet
