#pragma once

#include "model/SidecarData.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// One LTC stretch handed to clip export, as the sections panel decides it:
// the wiring turns it into the export request of the clip export sheet
// (audio: programme and timecode; no show timing, no caption).
struct SectionClipRequest {
    QUuid segmentID;
    QString source;                      // the loaded recording
    std::optional<SidecarData> metadata; // its cue metadata, when readable
    QString title;                       // "Export Timecode Section"
    double rangeStart = 0;               // recording seconds, not clamped
    double rangeEnd = 0;
    QString nameSuffix;                  // "-Act1", "-Section3"
};

}  // namespace corvallet
