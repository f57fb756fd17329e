#pragma once

#include <QString>

namespace corvallet {

// A labelled tick of the LTC timeline.
struct LTCMarker {
    double time = 0;  // media seconds
    QString ltc;

    bool operator==(const LTCMarker&) const = default;
};

}  // namespace corvallet
