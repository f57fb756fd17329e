/*
 * Maps the LTC state to a colour and a caption and supplies the fixed meter and stop colours. Both
 * mappings handle the same states, so a new state needs a case in each.
 */
#include "ToolbarColors.h"

#include "ui/kit/Palette.h"

namespace corvallet {

QColor ToolbarColors::ltcStatusColor(LTCStatus status)
{
    switch (status) {
    case LTCStatus::locked:
        return QColor::fromRgbF(0.20f, 0.90f, 0.20f);
    case LTCStatus::weakSignal:
        return QColor::fromRgbF(1.00f, 0.80f, 0.00f);
    case LTCStatus::noSignal:
        break;
    }
    // No signal, and any value without a case, ends up here, so an unknown state reads as red and
    // not as locked.
    return QColor::fromRgbF(0.95f, 0.15f, 0.15f);
}

QString ToolbarColors::ltcStatusCaption(LTCStatus status)
{
    switch (status) {
    case LTCStatus::locked:
        return QStringLiteral("LTC LOCK");
    case LTCStatus::weakSignal:
        return QStringLiteral("LTC WEAK");
    case LTCStatus::noSignal:
        break;
    }
    return QStringLiteral("NO LTC");
}

QColor ToolbarColors::meterGreen()
{
    return QColor::fromRgbF(0.12f, 0.88f, 0.25f);
}

QColor ToolbarColors::meterYellow()
{
    return QColor::fromRgbF(0.96f, 0.82f, 0.0f);
}

QColor ToolbarColors::meterRed()
{
    return QColor::fromRgbF(0.96f, 0.18f, 0.12f);
}

QColor ToolbarColors::stopRed()
{
    return Palette::red();
}

}  // namespace corvallet
