#pragma once

#include "model/CueEvent.h"
#include "model/SidecarData.h"

#include <QList>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvallet {

class UserDefaults;

// Recovers, once at launch, the takes that the previous process left
// unfinished: recording when it ended without stopping (a crash, a kill, a
// power cut), or stopped with their movie still waiting on a recording
// folder that took no writes.
//
// The take writer marks every take as it starts, with the show it was
// started in (TakeMarks), and releases the mark once the take's record is
// true, so a mark found at launch names a take never finished. Its cue
// metadata then lives only in the recovery file the cue intake kept during
// the take and in its journal; it is restored as the take's
// "<name>_cues.json" and, except for QuickTime takes (whose file is never
// touched), appended to the movie as a cue box. The movie was written in
// place in fragments, so its end may be a torn fragment: that tail is moved
// aside into a hidden file first, or the box would land inside the torn
// fragment where players and the cue reader look for media data. A take
// whose movie never got a byte (a kill before its first fragment) still has
// its cues and notes restored beside where its movie would be.
class InterruptedTakeRecovery {
public:
    static constexpr auto kLogCategory = "recording";

    struct Environment {
        // Any thread, the recovery's own; default: the shared log.
        std::function<void(const QString& level, const QString& category, const QString& message)> log;
        // default: the shared telemetry sink
        std::function<void(const QString& kind, const QString& category, const QString& message)> telemetry;
        // Where the take's cue backups are looked for, for what neither the
        // recovery file nor the journal holds (the cues of a take whose
        // folder took no writes at its end); none: not looked for.
        std::optional<QString> cueBackupRoot;
        // Applied to the recovered record before it is saved (the take's own
        // account of its picture, rewritten to what the file holds).
        std::function<void(SidecarData&)> amend;
        // Told on the recovery's thread once the recovered save was appended
        // to the movie, before the movie is read back for it (where a write
        // that said it succeeded and did not stick is stood in for).
        std::function<void(const QString& movie)> afterAppend;
        // Where the take's picture ends (take seconds) as its caller read the
        // movie (a late finish's file): the cues after it are marked past the
        // movie's end when the recovery cannot measure the movie itself.
        std::optional<double> pictureEnd;
        // Notes deleted on this computer, each with the records (movies,
        // standardizedFilePath) it was deleted from; none listed: deleted
        // from every record. Never in the recovered record of a take it was
        // deleted from, whatever its recovery file, journal or cue backup
        // still holds (a kill came before the write that dropped one
        // landed); a take keeps a note deleted only from another record (a
        // clip exported from it).
        QHash<QUuid, QStringList> deletedNotes;
    };

    // What a recovery found, kept and lost, for the person.
    struct Outcome {
        QString take;
        // The movie does not exist or holds no byte: the record stands alone.
        bool movieMissing = false;
        // The picture the movie keeps, in seconds; none when unreadable.
        std::optional<double> pictureSeconds;
        // Set by its caller for a movie finished after its stop with nothing
        // lost: the movie keeps all the take recorded.
        bool finishedWhole = false;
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
        // The take's files that could not be read whole, each as its error
        // says (it names the file): a read that failed, part way or at its
        // start, is no empty file. What was read before the error is saved
        // beside the take, the movie and the files are left as they are,
        // and the take stays marked, to be recovered again once every file
        // reads whole.
        QStringList unreadable;
        bool readAgain() const { return !unreadable.isEmpty(); }

        // What the person is told: what was recovered, what was lost and
        // where every cue is.
        QString text() const;
    };

    // The marked path as an absolute path when a non-empty file is there.
    static std::optional<QString> checkedTake(const QString& markedPath);

    // Blocking, never on the main thread: counts a recovery begun in every
    // mark (TakeMarks), on disk before any take is looked at (a take whose
    // recovery ended the process TakeMarks::kRecoveryTries times is not
    // begun again), and recovers each in order; what was recovered, for the
    // library. A take keeps its mark until its recovery ends with its files
    // read whole: one that could not be (Outcome::readAgain), or a kill at
    // any point of it, leaves it marked for the next launch.
    static QList<Outcome> recoverInterruptedTakes(UserDefaults& defaults, const Environment& environment);
    static QList<Outcome> recoverInterruptedTakes(UserDefaults& defaults);
    // The recovery of a take whose mark was already taken; its path (none
    // when there is nothing to recover).
    static std::optional<QString> recoverTake(const QString& markedPath, const Environment& environment);
    // The same, answering what it found, kept and lost. None only when
    // nothing of the take is left: no movie bytes, no recovery file, no
    // journal and nothing in its cue backup.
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
