#pragma once

#include "project/PlimProject.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

class UserDefaults;

// What opening and saving use of the audio setup. The wiring installs these;
// while one is missing, the project keeps the value it last read so that a
// save never drops it.
struct AudioSetupHooks {
    struct InputDevice {
        QString uid;
        QString name;
    };
    std::function<QList<AudioTrack>()> tracks;
    std::function<void(const QList<AudioTrack>&)> setTracks;  // runs the setup's own follow-up
    std::function<QList<OutputBus>()> outputBuses;
    std::function<void(const QList<OutputBus>&)> setOutputBuses;  // runs the setup's follow-up for buses
    std::function<QList<QList<bool>>()> outputMatrix;
    std::function<void(const QList<QList<bool>>&)> setOutputMatrix;  // stored by the setup
    std::function<bool()> suppressRouterConfigure;
    std::function<void()> configureRouter;
    std::function<int()> pgmChannelIndex;
    std::function<void(int)> setPgmChannelIndex;
    std::function<int()> ltcChannelIndex;
    std::function<void(int)> setLtcChannelIndex;
    std::function<std::optional<QString>()> pgmDeviceUID;
    std::function<std::optional<QString>()> ltcDeviceUID;
    std::function<QList<InputDevice>()> inputDevices;
    std::function<void(const std::optional<QString>& uid)> setPgmDevice;
    std::function<void(const std::optional<QString>& uid)> setLtcDevice;
    // Applies the project's monitor settings to the monitor output.
    std::function<void(const std::optional<ProjectMonitorSettings>&)> applyMonitorSettings;
    // The monitor output as it is now (device id empty when none).
    std::function<ProjectMonitorSettings()> currentMonitorOutput;
};

// Carries a show document's audio setup (tracks, output buses and matrix, the
// programme and timecode channels, the monitor output and the input devices)
// to the audio setup through its hooks, and gathers it back for saving. The
// document's input devices become the expected ones in the user defaults
// ("corvallet.audio.expected..."), and a matrix widened to five rows is stored
// there too. Main thread only.
class ProjectAudioSetup {
public:
    // `hooks` are read at every call, so the wiring may install them later.
    ProjectAudioSetup(const AudioSetupHooks& hooks, UserDefaults& defaults);

    void apply(const PlimProject& project);
    // Fills the document's audio fields from the hooks, or from the last
    // applied document where a hook is missing.
    void gather(PlimProject& project) const;

private:
    // The last applied document's values, written back while a hook is missing.
    struct PassThrough {
        QList<AudioTrack> tracks;
        QList<OutputBus> buses;
        QList<QList<bool>> matrix;
        std::optional<QString> pgmDeviceUID;
        std::optional<QString> ltcDeviceUID;
        int pgmChannelIndex = 0;
        int ltcChannelIndex = 0;
    };

    const AudioSetupHooks& m_hooks;
    UserDefaults& m_defaults;
    PassThrough m_passThrough;
};

}  // namespace corvallet
