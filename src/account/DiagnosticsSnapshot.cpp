/*
 * Builds one flat JSON object describing the running set-up, in two halves split by thread.
 * diagnosticsFromManagers reads the live managers in memory, and recordingVolumeFacts asks the
 * file system about the recording folder. takeDiagnosticsSnapshot runs the first at once, then
 * hands the second to a FolderQueues future with only the folder path and a byte rate, both
 * copied, so the worker touches no manager. When that future finishes, the two objects are merged
 * and passed to the caller's callback.
 */
#include "account/DiagnosticsSnapshot.h"
#include "foundation/FolderQueues.h"

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "links/QLabManager.h"
#include "model/AppStateTypes.h"
#include "osc/OSCManager.h"
#include "project/ProjectManager.h"
#include "video/CameraManager.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QPointer>
#include <QStorageInfo>

namespace corvallet {

namespace {

// Keeps the key in the object with a null value when there is no text. An empty string stays an
// empty string, so readers can tell "unset" from "set to nothing".
QJsonValue textOrNull(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// The snapshot's own words ("LTC LOCK"), which its readers expect.
QString snapshotLTCStatusText(LTCStatus status)
{
    switch (status) {
    case LTCStatus::locked: return QStringLiteral("LTC LOCK");
    case LTCStatus::weakSignal: return QStringLiteral("LTC WEAK");
    case LTCStatus::noSignal: return QStringLiteral("NO LTC");
    }
    // Reached only by a value outside the three cases. Leaving out a default label lets the
    // compiler warn when a new LTCStatus has no text here.
    return {};
}

}  // namespace

QJsonObject diagnosticsFromManagers(const DiagnosticsSources& s)
{
    QJsonObject d;
    // A null manager leaves its whole group of keys out of the object. The two camera keys below
    // are the exception: they are written as null even without a camera manager.
    if (AppState* state = s.state) {
        d.insert(QStringLiteral("mode"), modeName(state->modeState()));
        d.insert(QStringLiteral("ltc_status"), snapshotLTCStatusText(state->ltcStatus()));
        d.insert(QStringLiteral("ltc_current"), state->timecodeClock().currentLTC());
        d.insert(QStringLiteral("ltc_fps"), state->detectedFps() ? QJsonValue(*state->detectedFps()) : QJsonValue(QJsonValue::Null));
        // takeDiagnosticsSnapshot reads this key back to find the folder to examine, so the name
        // must stay the same in both places.
        d.insert(QStringLiteral("recording_folder_path"), state->recordingFolder().toLocalFile());
    }
    const CaptureDeviceRef camera = s.camera ? s.camera->selectedCamera() : CaptureDeviceRef();
    d.insert(QStringLiteral("camera_name"), camera ? QJsonValue(camera->localizedName()) : QJsonValue(QJsonValue::Null));
    d.insert(QStringLiteral("camera_uid"), camera ? QJsonValue(camera->uniqueID()) : QJsonValue(QJsonValue::Null));
    if (AudioSetupManager* audio = s.audio) {
        const std::optional<AudioDevice> pgm = audio->pgmDevice();
        // Without an LTC device of its own, the program device is reported for LTC too: with
        // program device A and no LTC device, both pairs of keys name A. They are null only when
        // neither is set.
        const std::optional<AudioDevice> ltc = audio->ltcDevice() ? audio->ltcDevice() : pgm;
        d.insert(QStringLiteral("audio_pgm_device_name"), textOrNull(pgm ? std::optional(pgm->name) : std::nullopt));
        d.insert(QStringLiteral("audio_pgm_device_uid"), textOrNull(pgm ? std::optional(pgm->uid) : std::nullopt));
        d.insert(QStringLiteral("audio_ltc_device_name"), textOrNull(ltc ? std::optional(ltc->name) : std::nullopt));
        d.insert(QStringLiteral("audio_ltc_device_uid"), textOrNull(ltc ? std::optional(ltc->uid) : std::nullopt));
        d.insert(QStringLiteral("audio_ltc_channel_index"), audio->ltcChannelIndex());
        QJsonArray outputs;
        for (const AudioDevice& device : audio->outputDevices())
            outputs.append(device.name);
        QJsonArray inputs;
        for (const AudioDevice& device : audio->inputDevices())
            inputs.append(device.name);
        d.insert(QStringLiteral("audio_output_devices"), outputs);
        d.insert(QStringLiteral("audio_input_devices"), inputs);
        QJsonArray tracks;
        // Raised before use, so tracks are numbered from 1 in the order the manager lists them:
        // three tracks get 1, 2 and 3.
        int index = 0;
        for (const AudioTrack& track : audio->tracks())
            tracks.append(QJsonObject{{QStringLiteral("index"), ++index},
                                      {QStringLiteral("name"), track.name},
                                      {QStringLiteral("enabled"), track.isEnabled},
                                      {QStringLiteral("muted"), track.isMuted},
                                      {QStringLiteral("device_uid"), textOrNull(track.deviceUID)},
                                      {QStringLiteral("channel_index"), track.channelIndex}});
        d.insert(QStringLiteral("audio_tracks"), tracks);
    }
    if (OSCManager* osc = s.osc) {
        d.insert(QStringLiteral("osc_cue_port"), int(osc->cueInputPort()));
        d.insert(QStringLiteral("osc_cue_listening"), osc->isCueInputListening());
        d.insert(QStringLiteral("osc_control_port"), int(osc->remoteControlPort()));
        d.insert(QStringLiteral("osc_control_listening"), osc->isRemoteControlListening());
    }
    if (QLabManager* qlab = s.qlab) {
        d.insert(QStringLiteral("qlab_enabled"), qlab->enabled());
        d.insert(QStringLiteral("qlab_connected"), qlab->isConnected());
        d.insert(QStringLiteral("qlab_status"), qlab->statusMessage());
        d.insert(QStringLiteral("qlab_host"), qlab->host());
        d.insert(QStringLiteral("qlab_port"), int(qlab->qlabPort()));
        d.insert(QStringLiteral("qlab_reply_port"), int(qlab->replyPort()));
        // Only whether a passcode is set goes into the object, not its text. Keep it that way,
        // since the snapshot leaves the application with the feedback.
        d.insert(QStringLiteral("qlab_has_passcode"), !qlab->passcode().isEmpty());
        d.insert(QStringLiteral("qlab_workspace"), qlab->workspaceName());
        d.insert(QStringLiteral("qlab_access"), qlab->accessSummary());
    }
    if (ProjectManager* project = s.project)
        d.insert(QStringLiteral("project_path"),
                 project->projectURL() ? QJsonValue(project->projectURL()->toLocalFile()) : QJsonValue(QJsonValue::Null));
    return d;
}

// Works from its two arguments alone and touches no manager, which is what lets it run on a worker
// thread.
QJsonObject recordingVolumeFacts(const QString& folder, double bytesPerSecond)
{
    QJsonObject d;
    d.insert(QStringLiteral("recording_folder_exists"), !folder.isEmpty() && QFileInfo::exists(folder));
    const QStorageInfo volume(folder);
    // An empty path is ruled out explicitly. When the volume is not known, its name, total and
    // available bytes become null, not misleading zeros.
    const bool known = !folder.isEmpty() && volume.isValid() && volume.isReady();
    d.insert(QStringLiteral("recording_volume_name"), known ? QJsonValue(volume.displayName()) : QJsonValue(QJsonValue::Null));
    // Byte counts are stored as doubles, which hold whole numbers exactly up to 2^53, about 9 PB.
    d.insert(QStringLiteral("recording_volume_total_bytes"),
             known ? QJsonValue(double(volume.bytesTotal())) : QJsonValue(QJsonValue::Null));
    d.insert(QStringLiteral("recording_volume_available_bytes"),
             known ? QJsonValue(double(volume.bytesAvailable())) : QJsonValue(QJsonValue::Null));
    // Unlike the two figures above, this one is a number even for an unknown volume. QStorageInfo
    // can answer -1, and the clamp turns that into 0 so the time estimate cannot become negative.
    const qint64 free = known ? std::max<qint64>(0, volume.bytesFree()) : 0;
    d.insert(QStringLiteral("recording_free_bytes"), double(free));
    // With 500,000,000,000 bytes free at 10,000,000 bytes per second this gives 50,000 seconds. A
    // rate of zero or less gives 0 and avoids the division.
    d.insert(QStringLiteral("recording_estimated_remaining_seconds"), bytesPerSecond > 0 ? double(free) / bytesPerSecond : 0.0);
    return d;
}

void takeDiagnosticsSnapshot(const DiagnosticsSources& sources, QObject* context, std::function<void(QJsonObject)> done)
{
    QJsonObject managers = diagnosticsFromManagers(sources);
    // Without an AppState the key is missing and this yields an empty string, which
    // recordingVolumeFacts answers with "does not exist" and null volume values.
    const QString folder = managers.value(QStringLiteral("recording_folder_path")).toString();
    // The rate is asked for a fixed 1920 by 1080 frame, whatever camera is selected, so the
    // remaining time is an estimate for that size.
    const double rate = sources.state ? sources.state->estimatedRecordingBytesPerSecond(1920, 1080) : 0.0;
    // The context owns the watcher, so destroying the context also drops the pending callback. It
    // must not be null: connect makes no connection for a null receiver, and `done` would then not
    // run.
    auto* watcher = new QFutureWatcher<QJsonObject>(context);
    QPointer<QObject> target(context);
    QObject::connect(watcher, &QFutureWatcher<QJsonObject>::finished, context,
                     [watcher, managers, target, done = std::move(done)]() mutable {
                         QJsonObject snapshot = managers;
                         const QJsonObject volume = watcher->result();
                         watcher->deleteLater();
                         // insert replaces a value whose key already exists, so a volume key would
                         // win over a manager key of the same name. The two halves share no key
                         // today; keep new ones distinct.
                         for (auto it = volume.begin(); it != volume.end(); ++it)
                             snapshot.insert(it.key(), it.value());
                         if (target && done)
                             done(snapshot);
                     });
    // Set only after the connection is made, so a future that finishes at once still reaches the
    // handler.
    watcher->setFuture(FolderQueues::future(folder, [folder, rate] { return recordingVolumeFacts(folder, rate); }));
}

}  // namespace corvallet
