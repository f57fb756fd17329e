#pragma once

#include "foundation/Json.h"
#include "model/SessionType.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// One movie file of the application-wide recording library, as "library.json"
// stores it. The file is found again through `bookmarkData` (a Bookmark: its
// path plus device, inode, size and modification time, so a take moved on the
// same file system is found again); `lastKnownPath` is only shown and used to
// relink by name, never opened as a fallback.
struct LibraryRecording {
    QUuid id = QUuid::createUuid();
    QByteArray bookmarkData;
    QString lastKnownPath;
    // The file's whole name, extension included ("Hamlet Show 3.mov"), the
    // same form as a project's recording carries, so entries imported from a
    // project and entries found on disk read alike and two files that differ
    // only by their container stay apart in lists.
    QString filename;
    std::optional<QString> showName;
    std::optional<SessionType> sessionType;
    std::optional<qint64> runNumber;
    std::optional<QDateTime> recordingDate;
    // Running time in seconds; finite whenever present.
    std::optional<double> duration;
    bool hasCues = false;
    bool hasLXCues = false;
    bool hasQLabCues = false;
    bool hasTimecode = false;
    std::optional<bool> hasPosition;
    std::optional<bool> hasMillumin;
    std::optional<bool> hasPixera;
    std::optional<bool> hasDisguise;
    std::optional<QString> note;
    qint64 size = 0;
    QDateTime dateAdded;

    bool operator==(const LibraryRecording&) const = default;

    // The file the bookmark names when something exists there (the bookmark
    // resolves moved files too); none otherwise. Touches the disk: call it
    // off the main thread.
    std::optional<QString> resolvedPath() const;

    // "T3", "OV12", "S1", "7" without a session type; "—" without a run number.
    QString runLabel() const;

    // Faults are recorded on the reader's document.
    static LibraryRecording readJson(const JsonReader& reader);
    // Fails when `duration` is not finite.
    Expected<QJsonObject> toJson() const;
};

}  // namespace corvallet
