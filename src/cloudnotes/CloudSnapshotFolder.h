#pragma once

#include <QString>

#include <optional>

namespace corvallet {

// Where a cloud show's note stills live on this computer, independently of
// any recording: "Corvallet/CloudSnapshots/<code>" in the application
// support folder, created on the way (a failure to create it is left to the
// writes). None for a code that could leave its folder (only ASCII letters
// and digits are a code) or without an application support folder.
// Blocking (it creates folders): off the main thread.
struct CloudSnapshotFolder {
    static std::optional<QString> forCode(const QString& code);
    // The same folder's path without touching the disk (for the main thread):
    // it may not exist yet.
    static std::optional<QString> pathForCode(const QString& code);
    // "note_<lower-case id>.jpg"
    static QString stillFileName(const QString& lowerCaseID) { return QStringLiteral("note_") + lowerCaseID + QStringLiteral(".jpg"); }
    // The largest still taken in: a note's picture is far smaller.
    static constexpr qsizetype kMaxStillBytes = 16 * 1024 * 1024;
    // JPEG bytes (start-of-image marker) within the size limit.
    static bool isAcceptableStill(const QByteArray& bytes);
};

}  // namespace corvallet
