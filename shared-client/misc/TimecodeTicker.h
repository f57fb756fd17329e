#pragma once

#include "shared-client/ServerState.h"

#include <QString>

#include <optional>

namespace CorvalletKit {

// Timecode text arithmetic at a whole frame rate: hours:minutes:seconds:frames
// read to a nominal frame count (drop-frame only changes the separator) and
// written back, wrapping at 24 hours.
namespace LTCMath {

struct Parsed {
    double frames = 0;
    bool dropFrame = false;
};
std::optional<Parsed> parseFrames(const QString& text, qint64 rate);
QString formatFrames(qint64 rate, bool dropFrame, double frames);

}  // namespace LTCMath

// The show's timecode running on locally between state documents: re-anchored
// on every update (without a jump while the host agrees with the local count
// within half a second), corrected for the update's transit, and holding still
// once the freewheel time has passed. Instants are wall-clock seconds since 1970.
struct TimecodeTicker {
    std::optional<double> baseFrames;
    qint64 fps = 25;
    bool dropFrame = false;
    double anchoredAt = -1e300;
    double freewheelSeconds = 12;
    double transitEstimate = 0;

    bool operator==(const TimecodeTicker&) const = default;

    void ingestState(const ServerState& state, double now);
    void reanchor(const QString& text, double rate, double at);
    QString currentText(double t) const;
    std::optional<double> currentSeconds(double t) const;
    bool isHolding(double t) const;

private:
    double elapsed(double t) const;
};

}  // namespace CorvalletKit
