#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace corvallet {

class NotesCloudRequestFrame;

// What every area of the cloud notes client shares: the request frame, the
// show the client serves (its switch, code and push token), the recording
// under review, and the signed-in account's names. The client owns it and
// keeps it current; each area reads it. Main thread.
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
    // The client's hook (installed by the account's wiring; may be empty).
    const AccountNames* accountNames = nullptr;
    // The client is being destroyed: answers that still arrive touch nothing.
    bool closing = false;

    // The recording under review's show, else the session's.
    std::optional<QString> reviewCode() const { return activePlaybackCode ? activePlaybackCode : sessionCode; }
    // The account's e-mail, trimmed of spaces and tabs and in lower case;
    // none without one.
    std::optional<QString> signedInEmail() const;
    // Spaces and tabs off both ends (other white space stays).
    static QString trimmedBlanks(const QString& text);
};

}  // namespace corvallet
