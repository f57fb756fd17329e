#pragma once

// Where new video goes, and the fallbacks for user-chosen folders that cannot
// be reached.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace corvallet {

class AlertCenter;

// Records `label` (once) in the process-wide list of folders found
// unreachable and logs WARN "folders" "<label> is not reachable, using the
// default" with telemetry, on every call. Choosing the default is the
// caller's business. Any thread.
void noteFolderFallback(const QString& label);

// Takes (and empties) the recorded labels; with at least one, posts one
// warning banner ("A saved folder can't be reached") naming them all.
// Main thread, once the main window's notices can be shown.
void reportUnreachableFolders(AlertCenter& center);
void reportUnreachableFolders();

// The labels recorded so far, without emptying the list.
QStringList unreachableFolderLabels();

// Something exists at the folder's path, it is a directory, and the path is
// writable.
bool isUsableFolder(const QUrl& folder);

// Where a show's new video goes.
struct VideoFolderDecision {
    enum class Kind { external, unavailable, besideProject };

    Kind kind = Kind::besideProject;
    QUrl folder;  // external, unavailable

    static VideoFolderDecision external(const QUrl& folder) { return {Kind::external, folder}; }
    static VideoFolderDecision unavailable(const QUrl& folder) { return {Kind::unavailable, folder}; }
    static VideoFolderDecision besideProject() { return {Kind::besideProject, {}}; }

    bool operator==(const VideoFolderDecision&) const = default;
};

// The stored video folder of a project: the bookmark when it resolves to
// something that exists, else the path (when not empty) as a folder URL,
// else none.
std::optional<QUrl> resolveVideoFolder(const std::optional<QString>& path, const std::optional<QByteArray>& bookmark);

}  // namespace corvallet
