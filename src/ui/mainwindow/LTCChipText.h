#pragma once

#include "model/AppStateTypes.h"

#include <QString>

#include <optional>

namespace corvallet {

// The words of the LTC status chip and of its timecode arm panel.
class LTCChipText {
public:
    // What the followed timecode says of its rate: LTC from audio has one
    // only once a second boundary proved it, and a speed beside it.
    struct Lock {
        TimecodeSource source = TimecodeSource::ltcAudio;
        std::optional<double> fps;
        std::optional<double> speed;
    };
    // "LTC WEAK" or "NO LTC"; locked, LTC from audio says its proven rate
    // ("LTC 25 fps", with " · 0.90x" when it plays more than 2 % off speed)
    // or "LTC locking" until then, another source "LTC LOCK". " · ARMED"
    // follows while the timecode record trigger is armed.
    static QString caption(LTCStatus status, bool armed, const Lock& lock);
    static QString caption(LTCStatus status, bool armed) { return caption(status, armed, Lock{}); }
    // "25", "29.97": a rate as the chip and the log write it.
    static QString rateText(double fps);
    static QString recordedCaption() { return QStringLiteral("RECORDED LTC"); }
    static QString armSwitchTitle() { return QStringLiteral("Record When Timecode Runs"); }
    // The panel's explanation; the stop delay in whole seconds, truncated
    // towards zero (a non-finite or negative delay reads 0, a huge one is
    // held at the largest whole number).
    static QString armExplanation(bool armed, double stopDelaySeconds);
    static qint64 wholeSeconds(double seconds);
};

}  // namespace corvallet
