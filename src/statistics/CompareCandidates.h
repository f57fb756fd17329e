#pragma once

#include "library/LibraryRecording.h"
#include "project/ProjectRecording.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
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
    // (run label "—", size 0, added `now`, last known at their path in
    // `projectFolder`), then the library's entries whose file name is new
    // (case-sensitive).
    static QList<LibraryRecording> merged(const QList<ProjectRecording>& project, const QList<LibraryRecording>& library,
                                          const QDateTime& now, const std::optional<QUrl>& projectFolder = {});
    // Keeps those whose file is found and that carry cues: the file at the
    // last known absolute path when one is there (for a project take, as the
    // project finds it: its path in the project folder first), else the one
    // the bookmark finds. Latest recording date first, undated last, ties in
    // merged order. Blocking.
    static QList<Candidate> resolve(const QList<LibraryRecording>& merged);
    // The candidate of a file: the first whose file is exactly that path;
    // else the first whose file name without extension is the path's stem.
    // (Matching names first would let an older take of another show with the
    // same stem win over the very file asked for.)
    static std::optional<QUuid> matchCandidate(const QString& path, const QList<Candidate>& candidates);
    static LibraryRecording fromProject(const ProjectRecording& recording, const QDateTime& now,
                                        const std::optional<QUrl>& projectFolder = {});
};

}  // namespace corvallet
