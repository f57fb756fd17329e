#pragma once

// The application's folders. Every call reads the environment afresh, so
// tests (and a user who exports XDG_* variables) redirect each folder.

#include "foundation/Expected.h"

#include <QString>

#include <optional>

namespace corvallet {

class AppPaths {
public:
    // $XDG_DATA_HOME (default ~/.local/share); callers add "Corvallet".
    static QString applicationSupport();
    // $XDG_CACHE_HOME/Corvallet (default ~/.cache/Corvallet).
    static QString caches();
    // <application support>/Corvallet/Logs, where the application log lives.
    static QString logs();
    // QDir::tempPath() ($TMPDIR or /tmp).
    static QString temporary();
    // XDG_DESKTOP_DIR (environment, then user-dirs.dirs, then ~/Desktop);
    // none when that folder does not exist, and callers then use home().
    static std::optional<QString> desktop();
    // XDG_DOCUMENTS_DIR (environment, then user-dirs.dirs, then ~/Documents);
    // the path is given even when the folder does not exist yet.
    static QString documents();
    // $XDG_STATE_HOME/Corvallet/savedState (default ~/.local/state/...).
    static QString savedState();
    // $XDG_CONFIG_HOME (default ~/.config).
    static QString config();
    static QString home();
    // <prefix>/lib/corvallet beside <prefix>/bin/corvallet, where the
    // application's resources and helper tools ("Tools") live, in the build
    // tree as after installation; empty without an application object.
    static QString resources();

    // Hidden means the last path component begins with ".".
    static bool isHidden(const QString& nameOrPath);

    // Bytes available to an unprivileged writer on the volume holding `path`
    // (statvfs f_bavail * f_frsize). A path that does not exist yet is measured
    // at its nearest existing ancestor. None when even that fails.
    static std::optional<qint64> freeSpaceForImportantUsage(const QString& path);

    // Moves a file or folder to the Bin; gives its path inside the Bin.
    static Expected<QString> moveToTrash(const QString& path);
};

}  // namespace corvallet
