#pragma once

// A reference to a file or folder chosen by the user that survives moves on
// the same file system: the path plus the device and inode it had. Bytes
// start with "CVBK1" followed by a JSON object {path, device, inode,
// directory, size, mtime, and where the file system keeps them birth (ns)
// and generation}. Bookmarks from other systems (a Mac's bookmark data) do not resolve,
// so callers take their fallback path.

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvallet {

class Bookmark {
public:
    struct Resolved {
        QString path;
        // True when the item is no longer what the bookmark recorded at its
        // path (replaced, or found elsewhere): the caller should create a new
        // bookmark at its next save.
        bool stale = false;
    };

    // None when nothing exists at `path`.
    static std::optional<QByteArray> create(const QString& path);
    static std::optional<Resolved> resolve(const QByteArray& bytes);
    // The path the bookmark recorded, read from its bytes alone (no look at
    // the disk): where its folder's work goes before it is resolved.
    static std::optional<QString> recordedPath(const QByteArray& bytes);

    // Security scopes do not exist here; these keep callers reading the same.
    static bool startAccessing(const QString& path);
    static void stopAccessing(const QString& path);

    // Bounds of the search for a moved item.
    static constexpr int kSearchDepth = 6;
    static constexpr int kSearchEntries = 20000;
};

}  // namespace corvallet
