#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvallet {

class AudioSystem;
class Clock;
struct AudioDeviceInfo;

// Whether the capture-card maker's driver software is installed and which
// capture-card devices the system publishes. On Linux, Blackmagic Desktop
// Video installs /usr/lib/blackmagic/DesktopVideo and loads the `blackmagic`
// kernel module, whose devices appear under /dev/blackmagic; cards reach
// video capture as V4L2 devices or through those nodes, and sound as audio
// input devices. The pre-flight check turns the answer into a warning.
//
// The cache is process-wide and main-thread only, like its callers.
class CaptureDriverCheck {
public:
    struct Status {
        bool driverInstalled = false;
        QStringList videoDeviceNames;  // in the order the system lists them
        QStringList audioDeviceNames;  // input devices only
        bool operator==(const Status&) const = default;
    };

    enum class Problem { none, videoMissing, audioMissing, bothMissing };

    // Where the answer comes from (tests give their own).
    struct Probe {
        std::function<bool()> driverInstalled;
        std::function<QStringList()> videoDeviceNames;
        std::function<QList<AudioDeviceInfo>()> audioDevices;
    };

    static constexpr const char* kDriverFolder = "/usr/lib/blackmagic/DesktopVideo";

    // The driver folder, the V4L2 device names (/sys/class/video4linux) and
    // the nodes under /dev/blackmagic, and the audio system's devices.
    static Probe systemProbe(AudioSystem* audio);

    // The cached status when it is less than 5 seconds old, else a new one.
    static Status status(const Probe& probe, const Clock& clock);
    static Status makeStatus(const Probe& probe);
    static void resetCache();

    // "blackmagic", "ultrastudio", "decklink" or "intensity" in the name, in
    // any letter case.
    static bool isCaptureCardName(const QString& name);

    static Problem problem(const Status& status);
    static QString warningTitle(Problem problem);
    static QString warningHint(Problem problem);
};

}  // namespace corvallet
