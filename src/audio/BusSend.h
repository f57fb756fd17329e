#pragma once

#include "foundation/Json.h"

#include <QJsonObject>
#include <QString>

namespace corvallet {

// The send of one playback source row into one output bus. Both keys are
// required in JSON.
struct BusSend {
    float gain = 1.0f;  // linear, 1 = unity
    float pan = 0.0f;   // -1 full left, 0 centre, +1 full right

    // Used wherever a send is missing or out of range.
    static BusSend neutral() { return {}; }

    bool operator==(const BusSend&) const = default;

    QJsonObject toJson() const;
    static BusSend readJson(const JsonReader& r);
};

// How a send's pan reads beside its slider: "—" when the source is not routed,
// "C" within 0.02 of the centre, else "L" or "R" and the percentage ("L50").
QString panLabel(float pan, bool routed);
// The pan a slider moved to `value` writes: within 0.06 of the centre it
// catches the centre.
float panSliderValue(float value);

}  // namespace corvallet
