/*
 * Builds the list of recordings that can be compared and finds the entry for a given file.
 * `merged` joins project and library into one list of library entries, `resolve` drops those
 * without cues or without a file and sorts the rest, and `matchCandidate` searches that result.
 * The order set by `resolve` matters to the last step, since the first match wins.
 */
#include "statistics/CompareCandidates.h"

#include "foundation/Bookmark.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace corvallet {

LibraryRecording CompareCandidates::fromProject(const ProjectRecording& r, const QDateTime& now,
                                               const std::optional<QUrl>& projectFolder)
{
    LibraryRecording out;
    out.id = r.id;
    out.bookmarkData = r.bookmarkData;
    out.filename = r.filename;
    out.showName = r.showName;
    // Dated as the library dates it, so that the earlier of two takes is
    // the earlier here too (A in a comparison) when only its filing date is known.
    out.recordingDate = r.madeAt();
    out.note = r.note;
    out.hasCues = r.hasCues;
    out.hasLXCues = r.hasLXCues;
    out.hasQLabCues = r.hasQLabCues;
    out.hasTimecode = r.hasTimecode;
    out.hasPosition = r.hasPosition;
    out.hasMillumin = r.hasMillumin;
    out.hasPixera = r.hasPixera;
    out.hasDisguise = r.hasDisguise;
    // The project stores a take by its path inside the project folder.
    out.lastKnownPath = projectFolder && projectFolder->isLocalFile() && !r.relativePath.isEmpty()
        ? QDir(projectFolder->toLocalFile()).filePath(r.relativePath)
        : r.relativePath;
    out.sessionType.reset();
    out.runNumber.reset();
    out.duration.reset();
    out.size = 0;
    out.dateAdded = now;
    return out;
}

// Project takes go in first, so they win over library entries of the same file name. Takes that
// share a name within the project are all kept; only library entries are tested against the names
// seen. With project [a, a] and library [a, b, b] the result is a, a, b.
QList<LibraryRecording> CompareCandidates::merged(const QList<ProjectRecording>& project,
                                                  const QList<LibraryRecording>& library, const QDateTime& now,
                                                  const std::optional<QUrl>& projectFolder)
{
    QList<LibraryRecording> list;
    QSet<QString> names;
    for (const ProjectRecording& r : project) {
        list.append(fromProject(r, now, projectFolder));
        names.insert(r.filename);
    }
    for (const LibraryRecording& r : library) {
        if (names.contains(r.filename))
            continue;
        names.insert(r.filename);
        list.append(r);
    }
    return list;
}

QList<CompareCandidates::Candidate> CompareCandidates::resolve(const QList<LibraryRecording>& merged)
{
    QList<Candidate> kept;
    for (const LibraryRecording& r : merged) {
        if (!r.hasCues)
            continue;
        // The path must be absolute because a relative one, as `fromProject` leaves it without a
        // project folder, would be looked up in the process's working directory. A folder at that
        // path does not count as found.
        if (QDir::isAbsolutePath(r.lastKnownPath) && QFileInfo(r.lastKnownPath).isFile()) {
            Bookmark::startAccessing(r.lastKnownPath);
            // Cleaned because `matchCandidate` compares paths as plain text: "/shows/./a.mov"
            // would not equal "/shows/a.mov".
            kept.append({r, QDir::cleanPath(r.lastKnownPath)});
        } else if (const std::optional<QString> path = r.resolvedPath()) {
            kept.append({r, *path});
        }
    }
    // Two undated entries compare as equal, so the comparison stays a valid ordering and the
    // stable sort leaves them as they were. The dates are dereferenced only when both exist.
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
        const auto& da = a.recording.recordingDate;
        const auto& db = b.recording.recordingDate;
        if (da.has_value() != db.has_value())
            return da.has_value();
        return da && *da > *db;
    });
    return kept;
}

std::optional<QUuid> CompareCandidates::matchCandidate(const QString& path, const QList<Candidate>& candidates)
{
    for (const Candidate& c : candidates)
        if (c.path == path)
            return c.recording.id;
    // Only the last extension is removed: "act1.take2.mov" gives "act1.take2", so it matches
    // "act1.take2.mp4" but not "act1.mov".
    const QString stem = QFileInfo(path).completeBaseName();
    for (const Candidate& c : candidates)
        if (QFileInfo(c.recording.filename).completeBaseName() == stem)
            return c.recording.id;
    return std::nullopt;
}

}  // namespace corvallet
