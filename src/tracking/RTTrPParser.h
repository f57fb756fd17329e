#pragma once

#include "tracking/PSNTracker.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace corvallet {

// One trackable as an RTTrP motion packet carried it.
struct RTTrPTrackable {
    QString name;
    std::optional<PSNVec3> pos;
    std::optional<PSNVec3> ori;

    bool operator==(const RTTrPTrackable&) const = default;
};

// Why a datagram gave no trackables, for the receiver's counters.
enum class RTTrPRejection { none, tooShort, notRTTrP, notRaw, noModules, noTrackable };

struct RTTrPParse {
    QList<RTTrPTrackable> trackables;
    RTTrPRejection rejection = RTTrPRejection::none;
};

// Reads RTTrP motion (RTTrPM) datagrams as BlackTrax and the other senders of
// the public protocol write them:
//
// Header, 18 bytes: integer signature (2 bytes, read most significant byte
// first: 0x4154 means every later integer is big-endian, 0x5441 little-endian),
// float signature (0x4334 big-endian, 0x3443 little-endian: gives the byte
// order of the doubles), header version (2 bytes, 2 today; not checked, later
// versions keep the layout), packet id (4), packet format (1; 0 = raw, the
// only one read), packet size (2), context (4), number of modules (1; a packet
// without modules is a sender's heartbeat).
//
// Modules: type (1), size (2, the whole module with its header), body. Top
// level: 0x01 trackable (name length, name, sub-module count) and 0x51
// trackable with timestamp (name length, name, 4-byte timestamp, sub-module
// count); any other type is skipped by its size. Sub-modules read: 0x02
// centroid position (latency 2, x y z doubles, metres as sent), 0x03 quaternion
// (latency 2, qx qy qz qw doubles: turned into roll, pitch, yaw in radians),
// 0x04 Euler (latency 2, order 2, three doubles, taken as sent in radians).
// Tracked points (0x06), accelerations (0x20, 0x21) and zones are skipped.
// Values that are not finite numbers are skipped.
class RTTrPParser {
public:
    static constexpr int kHeaderSize = 18;

    static RTTrPParse parse(QByteArrayView datagram);
    // (roll, pitch, yaw) of a unit quaternion, 32-bit arithmetic.
    static PSNVec3 eulerFromQuaternion(float x, float y, float z, float w);
};

}  // namespace corvallet
