#pragma once

#include "foundation/Json.h"

#include <QJsonObject>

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

}  // namespace corvallet
