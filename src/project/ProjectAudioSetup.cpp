/*
 * Hands a project's audio setup to the audio code through optional hooks and collects it again for
 * saving. apply goes from tracks to buses to matrix, because the matrix rows are fitted to the bus
 * count, then on to channels, monitor and input devices. Apart from the monitor settings, it
 * remembers these values in m_passThrough, and gather falls back on them wherever a getter is
 * missing.
 */
#include "project/ProjectAudioSetup.h"

#include "audio/AudioSettingsKeys.h"
#include "foundation/Json.h"
#include "foundation/UserDefaults.h"
#include "recording/RecordingSettingsKeys.h"

#include <QJsonArray>

#include <algorithm>

namespace corvallet {

namespace {

QByteArray matrixJson(const QList<QList<bool>>& matrix)
{
    QJsonArray rows;
    for (const auto& row : matrix) {
        QJsonArray cells;
        for (bool cell : row) {
            cells.append(cell);
        }
        rows.append(cells);
    }
    return jsonCompact(rows);
}

}  // namespace

ProjectAudioSetup::ProjectAudioSetup(const AudioSetupHooks& hooks, UserDefaults& defaults)
    : m_hooks(hooks), m_defaults(defaults)
{
}

void ProjectAudioSetup::apply(const PlimProject& project)
{
    const AudioSetupHooks& audio = m_hooks;
    // The suppress hook is asked anew at each call, so its answer may change between the steps of
    // one apply; a missing one counts as not suppressed.
    const auto configureRouter = [&audio] {
        const bool suppressed = audio.suppressRouterConfigure && audio.suppressRouterConfigure();
        if (!suppressed && audio.configureRouter) {
            audio.configureRouter();
        }
    };

    m_passThrough.tracks = project.audioTracks.isEmpty() ? PlimProject::defaultAudioTracks()
                                                         : AudioTrack::replacingLegacyGenericList(project.audioTracks);
    if (audio.setTracks) {
        audio.setTracks(m_passThrough.tracks);
    }

    m_passThrough.buses = project.outputBuses.isEmpty() ? PlimProject::defaultOutputBuses() : project.outputBuses;
    if (audio.setOutputBuses) {
        audio.setOutputBuses(m_passThrough.buses);
    }
    configureRouter();

    // Counts the buses in use, not those in the document, which may have had none and been given
    // the defaults.
    const qsizetype busCount = m_passThrough.buses.size();
    QList<QList<bool>> matrix = project.outputMatrix;
    // With three buses, [true] becomes [true, false, false] and a row of four loses its last cell.
    for (auto& row : matrix) {
        row.resize(busCount, false);
    }
    m_passThrough.matrix = matrix;
    if (audio.setOutputMatrix) {
        audio.setOutputMatrix(matrix);
    }
    configureRouter();
    // A matrix of three rows goes round twice, and each pass sends, stores and configures the
    // grown matrix. With five rows or more the loop does not run and the defaults are not written
    // here.
    while (matrix.size() < 5) {
        matrix.append(QList<bool>(busCount, false));
        m_passThrough.matrix = matrix;
        if (audio.setOutputMatrix) {
            audio.setOutputMatrix(matrix);
        }
        m_defaults.set(AudioSettingsKeys::outputMatrixV2, matrixJson(matrix));
        configureRouter();
    }

    m_passThrough.pgmChannelIndex = project.pgmChannelIndex;
    m_passThrough.ltcChannelIndex = project.ltcChannelIndex;
    if (audio.setPgmChannelIndex) {
        audio.setPgmChannelIndex(project.pgmChannelIndex);
    }
    if (audio.setLtcChannelIndex) {
        audio.setLtcChannelIndex(project.ltcChannelIndex);
    }

    if (audio.applyMonitorSettings) {
        audio.applyMonitorSettings(project.monitorSettings);
    }

    // Asked once, so both devices are looked up in the same list. Without the hook the list is
    // empty and any named device counts as not connected.
    const QList<AudioSetupHooks::InputDevice> devices =
        audio.inputDevices ? audio.inputDevices() : QList<AudioSetupHooks::InputDevice>();
    // A device that is not connected is unset in the audio setup, yet its UID is still remembered
    // and stored as expected. No name can be looked up then, so "mic-1" would be stored under both
    // keys.
    const auto applyDevice = [&](const std::optional<QString>& uid, std::optional<QString>& passThrough,
                                 const std::function<void(const std::optional<QString>&)>& setDevice,
                                 const QString& uidKey, const QString& nameKey) {
        if (!uid) {
            return;  // the device and the expected keys stay as they are
        }
        const auto found = std::find_if(devices.begin(), devices.end(),
                                        [&](const AudioSetupHooks::InputDevice& d) { return d.uid == *uid; });
        const bool connected = found != devices.end();
        passThrough = uid;
        if (setDevice) {
            setDevice(connected ? uid : std::nullopt);
        }
        m_defaults.set(uidKey, *uid);
        m_defaults.set(nameKey, connected ? found->name : *uid);
    };
    applyDevice(project.pgmDeviceUID, m_passThrough.pgmDeviceUID, audio.setPgmDevice,
                RecordingSettingsKeys::audioExpectedPgmUID, RecordingSettingsKeys::audioExpectedPgmName);
    applyDevice(project.ltcDeviceUID, m_passThrough.ltcDeviceUID, audio.setLtcDevice,
                RecordingSettingsKeys::audioExpectedLTCUID, RecordingSettingsKeys::audioExpectedLTCName);
}

// Overwrites seven fields and leaves the rest of the project alone. A getter's answer wins even
// when it is empty; before the first apply, a missing getter yields empty lists, no device and
// channel 0.
void ProjectAudioSetup::gather(PlimProject& project) const
{
    const AudioSetupHooks& audio = m_hooks;
    project.audioTracks = audio.tracks ? audio.tracks() : m_passThrough.tracks;
    project.outputBuses = audio.outputBuses ? audio.outputBuses() : m_passThrough.buses;
    project.outputMatrix = audio.outputMatrix ? audio.outputMatrix() : m_passThrough.matrix;
    project.pgmChannelIndex = audio.pgmChannelIndex ? audio.pgmChannelIndex() : m_passThrough.pgmChannelIndex;
    project.ltcChannelIndex = audio.ltcChannelIndex ? audio.ltcChannelIndex() : m_passThrough.ltcChannelIndex;
    project.pgmDeviceUID = audio.pgmDeviceUID ? audio.pgmDeviceUID() : m_passThrough.pgmDeviceUID;
    project.ltcDeviceUID = audio.ltcDeviceUID ? audio.ltcDeviceUID() : m_passThrough.ltcDeviceUID;
}

}  // namespace corvallet
