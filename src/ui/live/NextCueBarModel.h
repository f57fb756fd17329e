#pragma once

#include "model/AppStateTypes.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// What the next-cue bar shows at one instant: the first live cuepoint after
// the incoming LTC, its phase (GO in its last half second, else STANDBY), the
// status colour and the time left. Nothing while LTC is not locked, without
// cuepoints, with an unreadable LTC text or once every cuepoint has passed.
// Cuepoint times come from the cloud: a time that is not a finite number of
// at most a million hours is passed over, never turned into an integer.
class NextCueBarModel {
public:
    struct Cuepoint {
        QString text;
        double ltcSeconds = 0;
    };
    struct Shown {
        bool go = false;
        QColor color;
        double backgroundOpacity = 0;
        QString phaseText;  // "GO", "STANDBY"
        QString name;       // the cuepoint's text, "Cuepoint" when empty
        QString atText;     // "@ 01:00:12"
        QString timeLeft;   // "0:12"
        double remaining = 0;
    };

    static std::optional<Shown> shown(LTCStatus status, const QString& currentLTC, const QList<Cuepoint>& cuepoints);
};

}  // namespace corvallet
