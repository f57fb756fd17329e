#pragma once

#include "model/AppStateTypes.h"
#include "recording/Deinterlacer.h"
#include "recording/RecordingDiskCheck.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace corvallet {

struct MachineCapability;

// The texts of the "Recording" rows of the video preferences, as plain
// functions of the settings and of what the disk check found.
class RecordingSettingsRules {
public:
    // Below five (decimal) gigabytes a disk's free-space line turns red.
    static bool isLowFreeSpace(qint64 freeBytes) { return freeBytes < 5'000'000'000; }

    // A byte count in decimal units as file sizes are shown: "0 bytes",
    // "999 bytes", "12 KB", "4.6 MB", "100 GB", "4.99 GB".
    static QString byteCountText(qint64 bytes);
    // "~17m" below an hour (minutes, rounded), "~14.7h" from an hour on.
    static QString recordingTimeText(double seconds);
    // "<free> free · ~<estimate> recording" for a take of `bytesPerSecond`.
    static QString freeSpaceLine(qint64 freeBytes, double bytesPerSecond);

    // The mirror folder's warning for the operator, empty when all is well.
    // `mirrorEnabled` false gives nothing: the mirror is not written.
    static QString mirrorWarning(bool mirrorEnabled, const std::optional<RecordingDiskCheck::Report>& report,
                                 double bytesPerSecond);
    // The mirror folder's room, as the output folder's line shows its own.
    static QString mirrorFreeSpaceLine(const std::optional<RecordingDiskCheck::Report>& report, double bytesPerSecond);

    static QString codecHelp(VideoCodec codec);

    static QString deinterlaceStatus(DeinterlaceMode mode, bool filtering);

    // The ring's room on disk at one gigabyte an hour: "250 MB", "1 GB", "1.5 GB".
    static QString timeWarpDiskEstimate(int minutes);
    static QString timeWarpHelp(bool enabled, int minutes);
    // The slider's value as stored: the nearest whole multiple of 15 minutes.
    static int timeWarpSliderMinutes(double value);
    // What the temporary folder's disk can hold of the ring right now, empty
    // when it holds it all (or nothing is known yet).
    static QString timeWarpSpaceWarning(bool enabled, int minutes, std::optional<qint64> temporaryFreeBytes);

    static QString lowPowerHelp(bool inEffect);
    // The "Automatic: ..." line: why this computer gets low-power mode or not.
    static QString lowPowerAutomaticText(const MachineCapability& machine);
};

}  // namespace corvallet
