#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

class UserDefaults;

// The marks of the takes not yet finished and recovered, one a take. A take
// is marked when it starts and keeps its mark until its record is true: its
// movie finished and its cues saved into it, or its recovery done. Every
// take still marked when a process ends without stopping it (a crash, a
// kill, a power cut, a quit while its folder took no writes) is recovered at
// the next launch. Beside each mark is the show the take was started in.
//
// Stored under RecordingSettingsKeys::takesInProgress as a list of
// dictionaries: "take" (the movie's path), once known, "project" (the show
// file's path, empty when none was open), and once its recovery was begun,
// "recoveries" (how many times it was begun and never ended). An earlier version's single
// mark (recordingInProgressPath, with recordingInProgressProject) is read as
// one more mark.
//
// Memory only: whoever marks flushes the defaults before the take's movie
// is made, and after a release before the take is reported.
class TakeMarks {
public:
    struct Mark {
        QString take;
        // False for a mark written without its show (an earlier version).
        bool projectKnown = false;
        // The show file; none when the take was started with no show file.
        std::optional<QString> project;
        // The recoveries of the take begun (at a launch) that never ended.
        int recoveriesBegun = 0;
    };

    // A recovery begun this many times that never ended (each a launch the
    // recovery ended before it did: a crash in it, or a kill) is not begun
    // again by itself: the take keeps its mark and its files as they are.
    static constexpr int kRecoveryTries = 3;

    // Adds the mark of `take` (kept where it is when already marked).
    static void mark(UserDefaults& defaults, const QString& take);
    // The show `take` belongs to; marks it when it is not marked yet.
    static void noteProject(UserDefaults& defaults, const QString& take, const std::optional<QString>& project);
    // The take's record is true: its mark goes.
    static void release(UserDefaults& defaults, const QString& take);
    static bool isMarked(const UserDefaults& defaults, const QString& take);
    // Every mark, oldest first.
    static QList<Mark> marks(const UserDefaults& defaults);
    static QStringList markedTakes(const UserDefaults& defaults);
    // Counts a recovery of `take` begun; its mark stays until the recovery
    // ends with the take's record true (release) and is read at the next
    // launch should this one end first. Answers the mark as now stored.
    static std::optional<Mark> beginRecovery(UserDefaults& defaults, const QString& take);
    // The recovery of `take` ended with its files not read whole, or is
    // left to a quit while its folder does not answer: the take keeps its
    // mark, with no recovery counted as begun and never ended.
    static void endRecovery(UserDefaults& defaults, const QString& take);

private:
    static void store(UserDefaults& defaults, const QList<Mark>& marks);
};

}  // namespace corvallet
