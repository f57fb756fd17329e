#pragma once

#include <QMap>
#include <QString>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace corvallet {

// Three 32-bit floats: a position in metres, a speed, an acceleration or three
// orientation angles in radians, in the trackers' own axes.
struct PSNVec3 {
    float x = 0;
    float y = 0;
    float z = 0;

    bool operator==(const PSNVec3&) const = default;
    bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
    float length() const { return std::sqrt(x * x + y * y + z * z); }
};

// One tracker's state as one frame of a tracking source carried it. Optional
// fields the frame did not carry stay absent.
struct PSNTracker {
    int id = 0;
    QString name;
    PSNVec3 pos;
    std::optional<PSNVec3> speed;
    std::optional<PSNVec3> ori;
    std::optional<PSNVec3> accel;
    std::optional<PSNVec3> targetPos;
    float status = 1.0f;
    std::uint64_t timestamp = 0;

    bool operator==(const PSNTracker&) const = default;
};

// Tracker id to state; iteration is by ascending id.
using PSNTrackerMap = QMap<int, PSNTracker>;

// A tracker's id and name, as lists shown to users carry them.
struct PSNRosterEntry {
    int id = 0;
    QString name;

    bool operator==(const PSNRosterEntry&) const = default;
};

// One completed frame of a tracking source.
struct PSNFrame {
    QString systemName;
    std::uint8_t frameID = 0;
    std::uint64_t timestamp = 0;
    PSNTrackerMap trackers;
};

}  // namespace corvallet
