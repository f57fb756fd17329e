#pragma once

// Whole-file writes that never leave a half-written file behind: readers see
// either the old content or the new one.

#include "foundation/Expected.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

// Writes through QSaveFile (temporary beside the target, fsync, rename) and
// syncs the folder so the rename itself survives a power cut. The folder must
// exist. On any failure the previous file stays as it was. Succeeds only when
// the file is there afterwards with every byte (a drive that answers a
// rename as done without keeping its name fails the write).
Expected<void> writeFileAtomically(const QString& path, const QByteArray& bytes);

// The same for a file only its owner may read (a secret): the temporary is
// 0600 from its first byte, and the target ends up 0600 whatever it was.
Expected<void> writePrivateFileAtomically(const QString& path, const QByteArray& bytes);

// Removes `path` and syncs its folder so the removal survives a power cut.
// Removing a file that is not there succeeds.
Expected<void> removeFileDurably(const QString& path);

// Writes a temporary beside the target, fsyncs it and renames it over the
// target; the temporary is removed on failure (the target must be there
// afterwards with every byte, as writeFileAtomically's). The temporary's name is
// `tempName` (default ".tmp_<file name>") with a suffix drawn for each write
// (".tmp_take_cues.json.k3x9q2"), made by an exclusive create: nothing left
// behind by a process that ended mid-write stands in the way. After a write
// lands, this process's first for that name removes the regular files of
// both forms (the stem alone was the one name of earlier versions) left
// there an hour or more ago; nothing else is removed. `tempName` is a bare
// file name: separators, "." and ".." are refused.
Expected<void> writeFileViaNamedTemp(const QString& path, const QByteArray& bytes, const QString& tempName = {});

// Whole-file writes as writeFileViaNamedTemp's, for a large file written
// again and again and seldom read (a take's recovery record, rewritten every
// few seconds while its cues come in): the bytes go to the disk past the
// page cache (O_DIRECT), from an aligned room this object keeps from one
// write to the next, so no write takes fresh memory for the file's pages or
// for its buffer, and none leaves the file's bytes cached. Where the file
// system takes no direct writes the bytes go through the page cache. One
// thread's at a time.
class UncachedFileWriter {
public:
    Expected<void> write(const QString& path, const QByteArray& bytes);

private:
    struct Free {
        void operator()(char* room) const noexcept;
    };
    std::unique_ptr<char, Free> m_room;
    std::size_t m_capacity = 0;
    std::size_t m_alignment = 0;
};

// A temporary beside `path` that another writer fills (a movie's muxer, a
// child process), named as writeFileViaNamedTemp names its own: `tempName`
// (default ".tmp_<file name>") with a suffix drawn for this write, made empty
// by the same exclusive create, so nothing a process that ended mid-write
// left there stands in its way and no two writes share a temporary. While
// the object lives no sweep of leftovers takes it. landed(), once the
// temporary was renamed into place, removes the leftovers of both forms as
// writeFileViaNamedTemp does after its write. The object never removes the
// temporary: its writer does, when the write fails.
class NamedTempFile {
public:
    static Expected<NamedTempFile> create(const QString& path, const QString& tempName = {});
    NamedTempFile(NamedTempFile&& other) noexcept;
    NamedTempFile& operator=(NamedTempFile&& other) noexcept;
    NamedTempFile(const NamedTempFile&) = delete;
    NamedTempFile& operator=(const NamedTempFile&) = delete;
    ~NamedTempFile();

    QString path() const;
    void landed();

private:
    NamedTempFile(QByteArray native, QByteArray folder, QByteArray stem);
    void forget();

    QByteArray m_native;
    QByteArray m_folder;
    QByteArray m_stem;
};

// Copies `source` to `destination` through a temporary beside the
// destination. Refuses when both name the same file (also through links),
// since the copy would otherwise start by truncating its own input.
Expected<void> copyFileAtomically(const QString& source, const QString& destination);

// How a file moves into place without replacing anything, in the order
// tried: one atomic rename that refuses an existing name (renameat2 with
// RENAME_NOREPLACE); where the file system refuses that, a hard link under
// the new name and then the old name removed; where it has no hard links
// either, the name reserved by an exclusive create and the file renamed
// over that reservation.
enum class MoveWithoutReplacing { renameNoReplace, linkThenUnlink, reserveThenRename };

// Moves `from` to `to` only when nothing is at `to`. Answers false (and
// leaves both files as they were) when `to` exists; fails on any other
// error. `firstMethod` skips the methods before it (the later ones are the
// fallbacks of file systems that refuse the earlier).
Expected<bool> moveWithoutReplacing(const QString& from, const QString& to,
                                    MoveWithoutReplacing firstMethod = MoveWithoutReplacing::renameNoReplace);

// "<folder>/<stem> n.<suffix>" for n >= 2 (the path itself for n < 2):
// "take_joined.mov" becomes "take_joined 2.mov".
QString numberedFilePath(const QString& path, int n);

// Moves `from` to `wanted` or, when a file is there, to the first free
// numbered name (" 2", " 3", …); never replaces a file. Answers the path
// used. The folder is synced after the move.
Expected<QString> moveToFreeName(const QString& from, const QString& wanted);

// Which file a name stands for (device and inode of the name itself; a
// link is not followed), so a later step can tell "the same file" from
// "another file under the same name".
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> fileIdentity(const QString& path);

// Moves `from` to `to`, replacing what is there only when it is still the
// file `replaceable` names (the one the user agreed to replace); any other
// file at `to` (one that appeared, or took the approved one's place) is
// kept and the move takes the first free numbered name instead. Answers the
// path used. The check and the replacement are one atomic exchange where
// the file system allows it.
Expected<QString> moveIntoPlace(const QString& from, const QString& to,
                                const std::optional<FileIdentity>& replaceable);

inline QString atomicFileErrorDomain() { return QStringLiteral("file"); }

// Lets tests make writes fail at the last moment, after the new bytes went to
// the temporary file and before it replaces the target. While an instance
// lives, every atomic write whose target path satisfies `failsFor` fails with
// the given message. Instances nest; they are process-wide.
class AtomicWriteFailureInjection {
public:
    explicit AtomicWriteFailureInjection(std::function<bool(const QString& path)> failsFor,
                                         QString message = QStringLiteral("injected write failure"));
    // Fails writes to exactly this path.
    explicit AtomicWriteFailureInjection(const QString& path);
    ~AtomicWriteFailureInjection();

    AtomicWriteFailureInjection(const AtomicWriteFailureInjection&) = delete;
    AtomicWriteFailureInjection& operator=(const AtomicWriteFailureInjection&) = delete;

    // The message of the innermost injection that fails `path`, if any.
    static std::optional<QString> failureFor(const QString& path);

private:
    int m_id;
};

}  // namespace corvallet
