#pragma once

#include "foundation/Expected.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace corvallet {

// The grandMA3 macro pack installer: lists the drives that can take the
// pack, tells whether grandMA3 onPC is set up for this user, and installs the
// pack's library folder ("gma3_library") onto a drive or into the onPC user
// library. The pack is a zip archive among the application's resources; it
// is unpacked, entry by entry and checked, into a fresh temporary folder,
// copied from there file by file and the temporary folder removed again.
//
// Every call runs on the caller's thread and returns when its work is done;
// the settings card runs install() on a worker. Concurrent installs do not
// collide: each has its own temporary folder.

// Limits of the unpacking: entries and bytes written, whatever the archive's
// directory claims.
struct GrandMA3PackLimits {
    int maxEntries = 4096;
    std::int64_t maxBytes = std::int64_t{256} * 1024 * 1024;
};

class GrandMA3Pack {
public:
    struct Drive {
        QString path;  // the mount point, as the mount table gives it
        QString name;
        std::optional<std::int64_t> freeBytes;
        bool removable = false;

        QString id() const { return path; }
        bool operator==(const Drive&) const = default;
    };

    struct InstallResult {
        QString target;  // the library folder written
        int filesCopied = 0;
    };

    enum class PackError { notWritable = 1, packMissing = 2, busy = 3 };
    static constexpr const char* errorDomain = "GrandMA3Pack";
    // "Corvallet couldn't write to <name>. ..." and "The macro pack is
    // missing from this copy of Corvallet. ...".
    static QString errorDescription(PackError error, const QString& name = QString());
    static Error makePackError(PackError error, const QString& name = QString());

    // What listing the drives reads of the system; the defaults read this
    // computer's mount table, sysfs, statvfs and access().
    struct VolumeProbe {
        std::function<QByteArray()> mountInfo;
        // Removable by the block device behind a mount's source; none: unknown.
        std::function<std::optional<bool>(const QString& source)> removable;
        std::function<std::optional<std::int64_t>(const QString& path)> freeBytes;
        std::function<bool(const QString& path)> writable;
        // The user whose media folders are looked in.
        QString user;
        static VolumeProbe system();
    };

    using Limits = GrandMA3PackLimits;

    static constexpr const char* archiveName = "grandma3-pack.zip";
    static constexpr const char* libraryFolderName = "gma3_library";

    // Writable local volumes mounted under the desktop's media folders,
    // removable drives first, then by name ignoring case. Network file
    // systems, read-only mounts and the root are left out.
    static QList<Drive> listDrives(const VolumeProbe& probe = VolumeProbe::system());
    static bool driveOrder(const Drive& a, const Drive& b);

    // Whether "MALightingTechnology" exists in `home` (anything at that path).
    static bool isOnPCInstalled(const QString& home);
    // <home>/MALightingTechnology/gma3_library.
    static QString onPCLibrary(const QString& home);

    // The pack among the application's resources; none when it is missing.
    static std::optional<QString> packArchivePath();
    static std::optional<QString> packArchivePath(const QString& resourcesFolder);

    // Unpacks the archive into a new folder "gma3-pack-<UUID>" in `tempRoot`
    // and gives the library folder in it. Refused (packMissing, nothing left
    // behind): no archive, no zip, no top folder "gma3_library", an entry
    // named absolutely, with "..", a backslash or NUL, a link, device or
    // pipe entry, a CRC error, or more entries or bytes than `limits`.
    static Expected<QString> unpackArchive(const std::optional<QString>& archive, const QString& tempRoot,
                                           Limits limits = Limits{});
    // Copies every file below `source` (hidden files and folders left out)
    // into `destination`, or into "gma3_library" inside it when its last
    // component is not that. Each file is written beside its target as
    // ".tmp_<name>" and renamed over it, so a failed copy keeps the old
    // file. A folder where a file goes, a file where a folder goes, or a
    // symbolic link on the way is refused as notWritable with the last
    // component of `destination`.
    static Expected<InstallResult> copyLibrary(const QString& destination, const std::optional<QString>& source);
    // Removes the parent of the unpacked library folder; failures ignored.
    static void removeUnpackFolder(const QString& libraryFolder);

    // The four steps in order; the temporary folder is removed whatever the copy did.
    static Expected<InstallResult> install(const QString& destination);

    // The library folder an install to `destination` writes.
    static QString targetFolder(const QString& destination);
    // One install at a time per library folder, across the process: a second
    // install to the same drive while the first runs is refused (`busy`)
    // instead of sharing the first one's files. The claim ends with the
    // object.
    class InstallClaim {
    public:
        explicit InstallClaim(QString target) : m_target(std::move(target)) {}
        InstallClaim(InstallClaim&& other) noexcept : m_target(std::exchange(other.m_target, QString())) {}
        InstallClaim(const InstallClaim&) = delete;
        InstallClaim& operator=(const InstallClaim&) = delete;
        InstallClaim& operator=(InstallClaim&&) = delete;
        ~InstallClaim();

    private:
        QString m_target;
    };
    static std::optional<InstallClaim> claimInstall(const QString& destination);
    static Expected<InstallResult> install(const QString& destination, const std::optional<QString>& archive,
                                           const QString& tempRoot, Limits limits = Limits{});
};

}  // namespace corvallet
