#pragma once

#include "library/LibraryRecording.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

struct TakeFileReader;

// The disk side of the recording library's scans: listing take files,
// the pickup signature, the relink name table and reading one take into a
// new entry. Plain functions of the disk, run on the library's worker
// thread; none of them reports a failure (an unreadable item is passed over).
class LibraryScan {
public:
    // "mov", "mp4", "m4v" or "m4a", in any case.
    static bool isTakeFile(const QString& nameOrPath);

    // The take files of `folder` (of its subfolders too when `recursive`),
    // hidden files and folders left out, sorted by path so that a scan adds
    // takes in the same order every time. Empty when it cannot be listed.
    static QStringList takeFiles(const QString& folder, bool recursive);

    // Count and latest content modification of the take files and ".json"
    // files below every root: "<count>|<seconds since 1970>", the seconds as
    // the shortest decimal that reads back as the same double
    // ("12|1718000000.5"). Any file added, removed, renamed or rewritten
    // below a root changes it.
    static QString pickupSignature(const QStringList& roots);

    // Take files below `folder` by their lower-case file name (extension
    // included), for finding moved takes by name. The walk holds access to
    // the folder while it runs, leaves out hidden entries and symbolic links
    // (a link loop cannot trap it), passes over folders it cannot read, and
    // meets names in byte order level by level, so the first one found under
    // a name keeps it the same way on every machine. Blocking.
    static QHash<QString, QString> nameTable(const QString& folder);

    // A take file read into a new library entry (the entry is none when the
    // file has no cue document or cannot be bookmarked).
    struct Candidate {
        QString path;           // as offered, made absolute (links kept)
        QString canonicalPath;  // links resolved; empty when it does not exist
        std::optional<LibraryRecording> entry;
    };
    static Candidate readTake(const QString& path, const TakeFileReader& reader, const QDateTime& now);

    // The file's size from its attributes, 0 when they cannot be read.
    static qint64 fileSize(const QString& path);
};

}  // namespace corvallet
