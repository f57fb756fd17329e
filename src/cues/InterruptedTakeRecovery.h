#pragma once

#include "model/CueEvent.h"
#include "model/SidecarData.h"
#include "recording/RecordingSettingsKeys.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

class AppLogManager;
class UserDefaults;

// Recovers, once at launch, the take that the previous process was writing
// when it ended without stopping (a crash, a kill, a power cut).
//
// The take writer stores the movie's path under the marker key when a take
// starts and removes it when the take ends, so a marker found at launch names
// a take that was never stopped. Its cue metadata then lives only in the
// recovery file the cue intake kept during the take; it is restored as the
// take's "<name>_cues.json" and, except for QuickTime takes (whose file is
// never touched), appended to the movie as a cue box. The movie was written
// in place in fragments, so its end may be a torn fragment: that tail is moved
// aside into a hidden file first, or the box would land inside the torn
// fragment where players and the cue reader look for media data.
class InterruptedTakeRecovery {
public:
    // The marker (RecordingSettingsKeys::recordingInProgressPath) is written
    // by the take writer; beside it, recordingInProgressProject holds the show
    // the take was started in: a dictionary of "take" (the movie's path, as in
    // the marker) and "project" (the show file's path, empty when none was
    // open). It counts only while "take" names the marked take.
    static constexpr auto kLogCategory = "recording";

    struct Environment {
        AppLogManager* log = nullptr;  // default: the shared log
        // default: the shared telemetry sink
        std::function<void(const QString& kind, const QString& category, const QString& message)> telemetry;
        // Where the take's cue backups are looked for, for what neither the
        // recovery file nor the journal holds (the cues of a take whose
        // folder took no writes at its end); none: not looked for.
        std::optional<QString> cueBackupRoot;
        // Applied to the recovered record before it is saved (the take's own
        // account of its picture, rewritten to what the file holds).
        std::function<void(SidecarData&)> amend;
    };

    // What a recovery found, kept and lost, for the person.
    struct Outcome {
        QString take;
        // The picture the movie keeps, in seconds; none when unreadable.
        std::optional<double> pictureSeconds;
        int cues = 0;
        int notes = 0;
        // Records taken from the journal, and cues and notes from the backup.
        int fromJournal = 0;
        int fromBackup = 0;
        QString backup;
        int pastEnd = 0;
        // The record written beside the take; empty when it could not be.
        QString sidecar;
        // Whether the cues went into the movie too, and why not.
        bool inMovie = false;
        QString notInMovie;
        // The torn last fragment moved aside; empty when none.
        QString tornTail;

        // What the person is told: what was recovered, what was lost and
        // where every cue is.
        QString text() const;
    };

    // Reads and removes the marker (memory only; the caller syncs the
    // defaults off the main thread). A take is offered at most once.
    static std::optional<QString> takeMarker(UserDefaults& defaults);

    // The marked take with the show it was started in.
    struct Marker {
        QString take;
        // False for a marker written without its show (an earlier version).
        bool projectKnown = false;
        // The show file; none when the take was started with no show file.
        std::optional<QString> project;
    };
    // Memory only, as takeMarker (which it calls); also removes the show.
    static std::optional<Marker> takeMarkerWithProject(UserDefaults& defaults);
    // Notes the show a take starting now at `takePath` belongs to (memory
    // only: the take writer flushes the defaults with its marker).
    static void noteTakeProject(UserDefaults& defaults, const QString& takePath, const std::optional<QString>& project);

    // Blocking: the marked path when a non-empty file is there.
    static std::optional<QString> pendingInterruptedTake(UserDefaults& defaults);
    static std::optional<QString> checkedTake(const QString& markedPath);

    // Blocking, never on the main thread: the whole recovery; the take's path
    // for the library, or none when there is nothing to recover.
    static std::optional<QString> recoverInterruptedTake(UserDefaults& defaults, const Environment& environment);
    static std::optional<QString> recoverInterruptedTake(UserDefaults& defaults);
    // The recovery of a take whose marker was already taken.
    static std::optional<QString> recoverTake(const QString& markedPath, const Environment& environment);
    // The same, answering what it found, kept and lost.
    static std::optional<Outcome> recoverTakeTelling(const QString& markedPath, const Environment& environment);

    // Where a torn tail of the take goes: hidden, beside the take.
    static QString tornTailPath(const QString& takePath);
    // Marks the cues stamped after `pictureEnd` (the end of the picture that
    // reached the movie, in take seconds) as past the movie's end, and
    // clears the mark of the others; they keep their own times, and the
    // player and the exports place them at the movie's end. Answers how
    // many are marked.
    static int markCuesPastTheEnd(QList<CueEvent>& cues, double pictureEnd);
};

}  // namespace corvallet
