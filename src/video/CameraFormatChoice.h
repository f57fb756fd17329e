#pragma once

#include "platform/media/CaptureDevice.h"

#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// The picture half of a session rebuild: which capture format a device runs
// within the quality's size ceiling, and whether to set its frame rate (a
// device offering broadcast rates keeps its own, so a capture card follows
// its input signal). Runs on the session queue; the device is locked for
// configuration only around each setting.
class CameraFormatChoice {
public:
    using LogHandler = std::function<void(const QString& level, const QString& message, bool telemetry)>;

    // Chooses and sets the format. Returns the size to publish as the active
    // source size (also when setting it failed), none when the device has no
    // formats.
    static std::optional<QSize> applyBestFormat(CaptureDevice& device, int maxWidth, int maxHeight, const LogHandler& log);
    static std::optional<double> chooseFrameRate(const CaptureDevice& device, const LogHandler& log);
    static void setFrameRate(CaptureDevice& device, double rate, const LogHandler& log);
    // Whether any format is wider than 1920 or taller than 1080.
    static bool hasFormatAbove1080p(const CaptureDevice& device);
};

}  // namespace corvallet
