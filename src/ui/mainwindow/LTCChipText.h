#pragma once

#include "model/AppStateTypes.h"

#include <QString>

namespace corvallet {

// The words of the LTC status chip and of its timecode arm panel.
class LTCChipText {
public:
    // "LTC LOCK", "LTC WEAK" or "NO LTC", with " · ARMED" while the timecode
    // record trigger is armed.
    static QString caption(LTCStatus status, bool armed);
    static QString recordedCaption() { return QStringLiteral("RECORDED LTC"); }
    static QString armSwitchTitle() { return QStringLiteral("Record When Timecode Runs"); }
    // The panel's explanation; the stop delay in whole seconds, truncated
    // towards zero (a non-finite or negative delay reads 0, a huge one is
    // held at the largest whole number).
    static QString armExplanation(bool armed, double stopDelaySeconds);
    static qint64 wholeSeconds(double seconds);
};

}  // namespace corvallet
