#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

class QObject;

namespace corvallet {

class AppState;
class AudioSetupManager;
class CameraManager;
class OSCManager;
class ProjectManager;
class QLabManager;

// The live set-up the beta feedback carries, as one JSON object of 35 keys:
// mode and timecode, camera and audio devices, input tracks, the recording
// folder and its volume, the OSC listeners, the QLab link (never its
// passcode) and where the project lives. Absent values are null.
struct DiagnosticsSources {
    AppState* state = nullptr;
    AudioSetupManager* audio = nullptr;
    CameraManager* camera = nullptr;
    OSCManager* osc = nullptr;
    QLabManager* qlab = nullptr;
    ProjectManager* project = nullptr;
};

// What the managers hold (main thread; no disk).
QJsonObject diagnosticsFromManagers(const DiagnosticsSources& sources);
// The recording folder's existence, volume and free bytes, and the
// remaining-time estimate at `bytesPerSecond` (reads the disk: any thread but
// the main one).
QJsonObject recordingVolumeFacts(const QString& folder, double bytesPerSecond);
// The whole snapshot: the managers read here, the volume on Qt's pool; `done`
// runs on the main thread while `context` lives.
void takeDiagnosticsSnapshot(const DiagnosticsSources& sources, QObject* context, std::function<void(QJsonObject)> done);

}  // namespace corvallet
