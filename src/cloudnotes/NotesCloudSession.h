#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace CorvalletKit {
class RealtimeHub;
}

namespace corvallet {

class AppState;
class CueManager;
class NotesCloudPushLoop;
class NotesCloudRequestFrame;
class NotesCloudTick;
class ProjectManager;
class Scheduler;

// What every area of the cloud notes client shares: the request frame, the
// show the client serves (its switch, code and push token), the recording
// under review, the signed-in account's names, the managers the client reads
// and the client's own tick, push loop and realtime channel. The client owns
// it and keeps it current; each area reads it. Main thread.
struct NotesCloudSession {
    using AccountNames = std::function<std::pair<std::optional<QString>, std::optional<QString>>()>;

    NotesCloudRequestFrame* frame = nullptr;
    bool enabled = false;
    // Stills of notes go to the cloud.
    bool cloudSnapshotsEnabled = true;
    std::optional<QString> sessionCode;
    std::optional<QString> pushToken;
    // The show of the recording open in playback (none: nothing under review).
    std::optional<QString> activePlaybackCode;
    // That recording's start.
    std::optional<QDateTime> activePlaybackRecordingDate;
    // The client's hook (installed by the account's wiring; may be empty).
    const AccountNames* accountNames = nullptr;
    // The client is being destroyed: answers that still arrive touch nothing.
    bool closing = false;

    // The managers the client reads (held weakly; set when it is configured).
    QPointer<AppState> appState;
    QPointer<CueManager> cueManager;
    QPointer<ProjectManager> projectManager;
    // The client's own parts, made before every area and gone after them.
    Scheduler* scheduler = nullptr;
    NotesCloudTick* tick = nullptr;
    NotesCloudPushLoop* pushLoop = nullptr;
    CorvalletKit::RealtimeHub* realtimeHub = nullptr;

    // The recording under review's show, else the session's.
    std::optional<QString> reviewCode() const { return activePlaybackCode ? activePlaybackCode : sessionCode; }
    // The account's e-mail, trimmed of spaces and tabs and in lower case;
    // none without one.
    std::optional<QString> signedInEmail() const;
    // Enabled, with a code and a push token: what the show's own requests need.
    bool servesShow() const { return enabled && sessionCode && !sessionCode->isEmpty() && pushToken; }
    // The signed-in account's shows ("my-shows"), each entry as the service
    // sent it: none without an account token, on a failed request or an
    // answer that is not an object holding a "shows" list. The one fetch the
    // members' show codes and the director's show list each read their way.
    QCoro::Task<std::optional<QJsonArray>> fetchMyShows() const;
    // Spaces and tabs off both ends (other white space stays).
    static QString trimmedBlanks(const QString& text);
    // A failure as the cloud parts tell it: the log (when asked) and telemetry.
    static void report(const QString& kind, const QString& category, const QString& text, bool writeLog);
    // Seconds since 1970, now.
    static double wallNowEpoch();
};

}  // namespace corvallet
