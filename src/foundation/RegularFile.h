#pragma once

// Whole-file reads of files a user or a show folder names. Only a regular
// file is read: a device, FIFO, socket or folder is refused, and a symbolic
// link is followed only when it ends at a regular file. The kind is checked
// on the opened descriptor itself (so a name swapped after a check cannot
// slip a device in), and the read stops at the kind's size cap even when
// the file grows while it is read.

#include "foundation/Expected.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <span>

namespace corvallet {

// What a file is read as; each kind has its own size cap.
enum class RegularFileKind {
    sidecar,          // a take's cue data (Take_cues.json, the recovery and backup copies)
    project,          // the project document
    library,          // the recording library's and the other-file index's records
    mvr,              // an MVR scene archive
    overlayLayout,    // an overlay layout file brought in by import
    csv,              // a CSV list brought in by import
    settings,         // the settings store's file
    tracking,         // a take's recorded tracking data
    stageModel,       // a 3-D model file added to the stage
    report,           // a report written beside a take (the summary PDF)
};

struct RegularFileCap {
    RegularFileKind kind;
    const char* name;  // for messages and logs
    qint64 maxBytes;
};

// The one table of caps, one row per kind.
std::span<const RegularFileCap> regularFileCaps();
const RegularFileCap& regularFileCap(RegularFileKind kind);

inline QString regularFileErrorDomain() { return QStringLiteral("regular-file"); }

// The error codes of readRegularFile.
enum class RegularFileError {
    openFailed = 1,   // missing, unreadable (errno text in the message)
    notRegular = 2,   // a device, FIFO, socket, folder, or a link to one
    tooLarge = 3,     // over the cap, also when it grew past it while read
    readFailed = 4,
};

// The whole file at `path` (a link followed to a regular file), or an Error
// whose code is a RegularFileError and whose message names the file and why.
// Never blocks on a FIFO and never reads more than the cap plus one byte.
// A take's record (sidecar) is read by one thread of the process at a time
// (a read waits behind another of the same file), and one read with a zero
// byte in it, which its JSON text never holds, is read again a few times
// within a fraction of a second first: a FAT drive's driver hands one of two
// overlapping reads of a file zeros (see RegularFile.cpp).
Expected<QByteArray> readRegularFile(const QString& path, RegularFileKind kind);
Expected<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, const char* kindName = "file");
// The same, where a read that fails part way (readFailed: a share that
// answers an error as it comes back, a drive that fails the read at a
// file's end) leaves in `readBeforeError` every byte read before the error;
// emptied on any other answer.
Expected<QByteArray> readRegularFile(const QString& path, RegularFileKind kind, QByteArray& readBeforeError);

// The whole file reached from `root` through `components` (the folders below
// it, then the file's name), for files served to others from a show's
// folders: each component is one name (no "/", not "." or ".."), and none
// is followed when it is a link, the folders on the way included (a link,
// even to a regular file or to a folder beside it, is refused as
// notRegular), so the file read is the one below `root`. `root` itself is
// opened as named.
Expected<QByteArray> readRegularFileBelow(const QString& root, const QStringList& components, qint64 maxBytes,
                                          const char* kindName = "file");

// What a look at `path` (its link followed) tells of the file there. A file
// is absent only where the system says no such file is there (ENOENT,
// ENOTDIR); any other failure (EIO from a drive or a share, EACCES) is no
// answer, never absence: `error` then names the file and why.
struct FileLook {
    enum class State { absent, present, unknown };
    State state = State::unknown;
    qint64 size = -1;
    bool regular = false;
    // What is there when present, for messages: "a regular file", "a
    // folder", "a FIFO", "a socket", "a device".
    QString kind;
    QString error;
    bool absent() const { return state == State::absent; }
    bool unknown() const { return state == State::unknown; }
};
FileLook lookAtFile(const QString& path);

// Whether an Error came from readRegularFile with the given code.
bool isRegularFileError(const Error& error, RegularFileError code);

}  // namespace corvallet
