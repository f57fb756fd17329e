#pragma once

#include "cloudnotes/NotesCloudNoteCodec.h"
#include "cues/BibleJump.h"
#include "model/ShowBibleEntry.h"
#include "showbible/OutstandingGroup.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// The show bible's list rules: what the search keeps, how standing notes sort,
// how carried-over notes group by recording, which local file each note's
// recording is, where playback starts for a note and in whose name a note is
// marked done. Pure functions: the screen and its tests share them.
class ShowBibleLists {
public:
    // The search field's text as the lists compare it: white space and line
    // breaks trimmed from both ends, then lower-cased.
    static QString searchQuery(const QString& search);

    // Standing notes with a cue number first, by cue number; then the others by
    // title in code-point order; ties keep the project's order. An empty query
    // keeps everything, else an entry whose lower-cased title, body or cue
    // label holds the query.
    static QList<ShowBibleEntry> filteredEntries(const QList<ShowBibleEntry>& entries, const QString& search);

    // The carried-over notes whose text, recording label or department name
    // (the main department only) holds the query, in their order.
    static QList<OutstandingBibleNote> filteredOutstanding(const QList<OutstandingBibleNote>& notes,
                                                           const QString& search);

    // One group per recording key (OutstandingGroup::keyFor), its notes by
    // wall clock (stable), titled after its earliest note; groups latest
    // first, the undated group last.
    static QList<OutstandingGroup> outstandingGroups(const QList<OutstandingBibleNote>& notes);

    // Takes every note with that id out of the list, keeping the order.
    static void removeOutstanding(QList<OutstandingBibleNote>& notes, const QUuid& id);

    // The local recording of each note: the candidate nearest in recording
    // date within 2.0 s (inclusive), the first of equals, so a project
    // recording (listed first) beats a library one. Notes without a date or a
    // candidate in range have no entry.
    static constexpr double kFileMatchTolerance = 2.0;
    static QHash<QUuid, QString> matchNoteFiles(const QList<OutstandingBibleNote>& notes,
                                                const QList<BibleJump::Candidate>& candidates);

    // Where playback starts for a note: its video time when above 0, else how
    // long after the recording's start it was taken (never below 0), else 0.
    static double openSeekSeconds(const OutstandingBibleNote& note);

    // The name a note is marked done in: the configured author name, the
    // account's user name, then this computer's user's full name; the first
    // that is not blank and holds no "@", else "Operator".
    static QString completionAuthor(const std::optional<QString>& configuredAuthor,
                                     const std::optional<QString>& accountUserName,
                                     const std::optional<QString>& fullUserName);
    // The first field of the user's GECOS entry; none when it is empty.
    static std::optional<QString> systemUserFullName();
};

}  // namespace corvallet
