// The project's folders, where new recordings go, and how the document
// remembers folders outside the project.

#include "project/ProjectManager.h"

#include "appstate/AppState.h"
#include "appstate/VideoFolder.h"
#include "foundation/Bookmark.h"

#include <QDir>
#include <QFileInfo>

namespace corvallet {

namespace {

// Works out where recordings, snapshots and reports go and turns folders outside the project into
// bookmarks and back. When a show opens, an available external video folder comes first, then the
// bookmarked recording folder, then the project's own place. Finding folders is kept apart from
// telling about them: the find functions gather log lines and fallbacks in OpenFolders, and
// tellOpenFolders passes them on afterwards. Asking for a project subfolder also makes it on disk.
QUrl subfolder(const QUrl& parent, const QString& name)
{
    const QString path = QDir(parent.toLocalFile()).filePath(name);
    QDir().mkpath(path);  // a failure shows when something is written there
    return QUrl::fromLocalFile(path);
}

// Makes two spellings of a path comparable: "/shows/a/../b/" and "/shows/b" both become
// "/shows/b". It works on the text and doesn't follow symbolic links.
QString standardizedPath(const QUrl& url)
{
    return QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath());
}

}  // namespace

// Empty when the show keeps its files flat or has no project folder yet, so callers must have an
// answer for both.
std::optional<QUrl> ProjectManager::projectSubfolder(const QString& name) const
{
    if (!m_filesInSubfolders) {
        return std::nullopt;
    }
    const auto folder = projectFolderURL();
    if (!folder) {
        return std::nullopt;
    }
    return subfolder(*folder, name);
}

// For the parent "/shows/gala" this gives "/shows/gala/Recordings" with subfolders on, and
// "/shows/gala" itself with them off.
QUrl ProjectManager::recordingsFolder(const QUrl& parent) const
{
    if (!m_filesInSubfolders) {
        return parent;
    }
    return subfolder(parent, QStringLiteral("Recordings"));
}

// A folder chosen by override wins even when subfolders are off, and it is returned as it stands,
// without being made or checked here.
std::optional<QUrl> ProjectManager::snapshotsFolder() const
{
    if (m_snapshotsFolderOverride) {
        return m_snapshotsFolderOverride;
    }
    return projectSubfolder(QStringLiteral("Snapshots"));
}

std::optional<QUrl> ProjectManager::reportsFolder() const
{
    if (m_reportsFolderOverride) {
        return m_reportsFolderOverride;
    }
    return projectSubfolder(QStringLiteral("Reports"));
}

VideoFolderDecision ProjectManager::applyVideoFolder(AppState& appState)
{
    // Checking and applying are separate steps, so a decision already reached can be handed
    // straight to the other overload.
    return applyVideoFolder(appState, checkVideoFolder(m_externalVideoFolder));
}

// Changes nothing. An unusable folder is still carried in the decision, so the caller can name it.
VideoFolderDecision ProjectManager::checkVideoFolder(const std::optional<QUrl>& externalFolder)
{
    if (!externalFolder) {
        return VideoFolderDecision::besideProject();
    }
    if (!isUsableFolder(*externalFolder)) {
        return VideoFolderDecision::unavailable(*externalFolder);
    }
    return VideoFolderDecision::external(*externalFolder);
}

// The decision comes back unchanged whether or not it was applied. When the folder is unavailable
// or a take is running, AppState keeps its recording folder.
VideoFolderDecision ProjectManager::applyVideoFolder(AppState& appState, const VideoFolderDecision& checked)
{
    if (checked.kind != VideoFolderDecision::Kind::external || appState.isRecording()) {
        return checked;
    }
    // Compared in standardized form, so another spelling of the same folder doesn't set it again.
    if (standardizedPath(appState.recordingFolder()) != standardizedPath(checked.folder)) {
        appState.setRecordingFolder(checked.folder);
    }
    return checked;
}

void ProjectManager::setVideoFolder(const std::optional<QUrl>& folder, AppState& appState)
{
    // A running take keeps its folder; the choice is dropped, not kept for later.
    if (appState.isRecording()) {
        return;
    }
    // Comes before applyVideoFolder, which decides from the stored external folder.
    setExternalVideoFolder(folder);
    setIsDirty(true);
    // Clearing the choice sends recordings back to the project's own place. Without a project
    // folder, the recording folder stays where it was.
    if (!folder) {
        if (const auto projectFolder = projectFolderURL()) {
            appState.setRecordingFolder(recordingsFolder(*projectFolder));
        }
        return;
    }
    applyVideoFolder(appState);
    logLine(QStringLiteral("INFO"), QStringLiteral("video folder set to %1").arg(folder->toLocalFile()), false);
}

// ---- Folder bookmarks ----

namespace {

using OpenFolders = ProjectManager::OpenFolders;

// An empty result has three causes. No bookmark is normal and says nothing, an unresolved one adds
// a warning and a fallback label, and a resolved path that is no directory adds just the warning.
std::optional<QUrl> findFolderBookmark(const std::optional<QByteArray>& bookmark, const QString& kind,
                                       OpenFolders& found)
{
    if (!bookmark) {
        return std::nullopt;
    }
    const auto resolved = Bookmark::resolve(*bookmark);
    if (!resolved) {
        found.lines.push_back({QStringLiteral("WARN"),
                               QStringLiteral("%1 folder bookmark could not be resolved, using the default").arg(kind),
                               true});
        found.fallbacks.append(QStringLiteral("Project %1 folder").arg(kind));
        return std::nullopt;
    }
    // Access is started before the folder is looked at, so the directory test runs with whatever
    // access the bookmark gives.
    Bookmark::startAccessing(resolved->path);
    if (!QFileInfo(resolved->path).isDir()) {
        found.lines.push_back(
            {QStringLiteral("WARN"),
             QStringLiteral("%1 folder %2 is not reachable, using the default").arg(kind, resolved->path), true});
        return std::nullopt;
    }
    return QUrl::fromLocalFile(resolved->path);
}

// Follows the same steps as findFolderBookmark, but adds no fallback label and also looks at
// staleness.
std::optional<QUrl> findRecordingFolderBookmark(const PlimProject& project, OpenFolders& found)
{
    if (!project.recordingFolderBookmark) {
        return std::nullopt;
    }
    const auto resolved = Bookmark::resolve(*project.recordingFolderBookmark);
    if (!resolved) {
        found.lines.push_back(
            {QStringLiteral("WARN"),
             QStringLiteral("recording folder bookmark could not be resolved, using the project folder"), true});
        return std::nullopt;
    }
    Bookmark::startAccessing(resolved->path);
    if (!QFileInfo(resolved->path).isDir()) {
        found.lines.push_back(
            {QStringLiteral("WARN"),
             QStringLiteral("recording folder %1 is not reachable, using the project folder").arg(resolved->path),
             true});
        return std::nullopt;
    }
    // A stale bookmark still led to a folder, so that folder is used and an INFO line is enough.
    if (resolved->stale) {
        found.lines.push_back(
            {QStringLiteral("INFO"),
             QStringLiteral("recording folder bookmark is stale; it will be rewritten on save"), false});
    }
    return QUrl::fromLocalFile(resolved->path);
}

}  // namespace

// Works from the url and project passed in and logs nothing itself; what there is to say is
// returned in lines and fallbacks for tellOpenFolders.
ProjectManager::OpenFolders ProjectManager::findOpenFolders(const QUrl& url, const PlimProject& project)
{
    OpenFolders found;
    found.externalVideoFolder = resolveVideoFolder(project.videoFolderPath, project.videoFolderBookmark);
    found.snapshotsFolder = findFolderBookmark(project.snapshotsFolderBookmark, QStringLiteral("snapshot"), found);
    found.reportsFolder = findFolderBookmark(project.reportsFolderBookmark, QStringLiteral("reports"), found);

    if (const auto bookmarked = findRecordingFolderBookmark(project, found)) {
        found.recordingFolder = *bookmarked;
    } else {
        // Taken from the url being opened, not from the manager's current project.
        // "/shows/gala.qvshow" gives "/shows/Recordings" with subfolders on, "/shows" with them
        // off.
        const QUrl projectFolder = QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath());
        found.recordingFolder =
            project.filesInSubfolders ? subfolder(projectFolder, QStringLiteral("Recordings")) : projectFolder;
    }
    // An available video folder replaces the folder found above. An unavailable one stays in the
    // result, while recordingFolder keeps its earlier value.
    if (found.externalVideoFolder) {
        if (isUsableFolder(*found.externalVideoFolder)) {
            found.recordingFolder = *found.externalVideoFolder;
        } else {
            found.lines.push_back(
                {QStringLiteral("WARN"),
                 QStringLiteral("video folder %1 is not available; recording is blocked until it is back")
                     .arg(found.externalVideoFolder->toLocalFile()),
                 true});
        }
    }

    const QString folderPath = found.recordingFolder.toLocalFile();
    // mkpath also succeeds when the folder is already there. A failure adds an ERROR line and
    // doesn't stop the opening.
    if (!QDir().mkpath(folderPath) || !QFileInfo(folderPath).isDir()) {
        found.lines.push_back({QStringLiteral("ERROR"),
                               QStringLiteral("createDirectory %1 failed: %2")
                                   .arg(folderPath, QStringLiteral("the folder could not be created")),
                               true});
    }
    return found;
}

void ProjectManager::tellOpenFolders(const OpenFolders& found)
{
    for (const OpenFolders::Line& line : found.lines) {
        logLine(line.level, line.message, line.telemetry);
    }
    for (const QString& label : found.fallbacks) {
        noteFolderFallback(label);
    }
}

// Finds and tells in one go, for a single bookmark outside findOpenFolders.
std::optional<QUrl> ProjectManager::resolveFolderBookmark(const std::optional<QByteArray>& bookmark,
                                                          const QString& kind)
{
    OpenFolders found;
    const auto folder = findFolderBookmark(bookmark, kind, found);
    tellOpenFolders(found);
    return folder;
}

std::optional<QUrl> ProjectManager::resolveRecordingFolderBookmark(const PlimProject& project)
{
    OpenFolders found;
    const auto folder = findRecordingFolderBookmark(project, found);
    tellOpenFolders(found);
    return folder;
}

// Returns nothing both for the project's own folders, silently, and for a failed bookmark, with a
// warning.
std::optional<QByteArray> ProjectManager::makeRecordingFolderBookmark(AppState& appState)
{
    const QUrl folder = appState.recordingFolder();
    if (const auto projectFolder = projectFolderURL()) {
        const QString folderPath = standardizedPath(folder);
        const QString projectPath = standardizedPath(*projectFolder);
        // With the project in "/shows", "/shows" and "/shows/Recordings" need no bookmark, but
        // "/shows/Recordings/Day1" gets one. Leaving it out lets a moved project find its
        // recordings beside it again.
        if (folderPath == projectPath || folderPath == QDir(projectPath).filePath(QStringLiteral("Recordings"))) {
            return std::nullopt;  // rebuilt from the project's place when opening
        }
    }
    // A folder chosen a moment ago may still be in the making on the state's
    // folder queue; making it here (idempotent) keeps the choice in the show.
    AppState::ensureRecordingFolder(folder.toLocalFile());
    const auto bookmark = Bookmark::create(folder.toLocalFile());
    if (!bookmark) {
        logLine(QStringLiteral("WARN"),
                QStringLiteral("could not bookmark recording folder %1: %2")
                    .arg(folder.toLocalFile(), QStringLiteral("nothing exists at that path")),
                true);
    }
    return bookmark;
}

}  // namespace corvallet
