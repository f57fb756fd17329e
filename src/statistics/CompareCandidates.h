#pragma once

#include "library/LibraryRecording.h"
#include "project/ProjectRecording.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// The recordings a comparison may pick from: the open project's takes, then
// the library's under file names not seen yet, kept when their file is found
// and they carry cues, newest first. Finding the files touches the disk (a
// stale bookmark searches it), so `resolve` runs on a worker; the rest is pure.
class CompareCandidates {
public:
    struct Candidate {
        LibraryRecording recording;
        QString path;  // the file found for it
    };

    // Steps before the disk: the project's takes as library entries
    // (run label "—", size 0, added `now`), then the library's entries whose
    // file name is new (case-sensitive).
    static QList<LibraryRecording> merged(const QList<ProjectRecording>& project, const QList<LibraryRecording>& library,
                                          const QDateTime& now);
    // Keeps those whose bookmark finds a file and that carry cues; latest
    // recording date first, undated last, ties in merged order. Blocking.
    static QList<Candidate> resolve(const QList<LibraryRecording>& merged);
    // The candidate of a file: the first whose file is exactly that path;
    // else the first whose file name without extension is the path's stem.
    // (Matching names first would let an older take of another show with the
    // same stem win over the very file asked for.)
    static std::optional<QUuid> matchCandidate(const QString& path, const QList<Candidate>& candidates);
    static LibraryRecording fromProject(const ProjectRecording& recording, const QDateTime& now);
};

}  // namespace corvallet
