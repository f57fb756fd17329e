// The project's folders and where new recordings go.

#include "project/ProjectManager.h"

#include "appstate/AppState.h"

#include <QDir>
#include <QFileInfo>

namespace corvallet {

namespace {

QUrl subfolder(const QUrl& parent, const QString& name)
{
    const QString path = QDir(parent.toLocalFile()).filePath(name);
    QDir().mkpath(path);  // a failure shows when something is written there
    return QUrl::fromLocalFile(path);
}

QString standardizedPath(const QUrl& url)
{
    return QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath());
}

}  // namespace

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

QUrl ProjectManager::recordingsFolder(const QUrl& parent) const
{
    if (!m_filesInSubfolders) {
        return parent;
    }
    return subfolder(parent, QStringLiteral("Recordings"));
}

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
    if (!m_externalVideoFolder) {
        return VideoFolderDecision::besideProject();
    }
    const QUrl folder = *m_externalVideoFolder;
    if (!isUsableFolder(folder)) {
        return VideoFolderDecision::unavailable(folder);
    }
    const VideoFolderDecision decision = VideoFolderDecision::external(folder);
    if (appState.isRecording()) {
        return decision;
    }
    if (standardizedPath(appState.recordingFolder()) != standardizedPath(folder)) {
        appState.setRecordingFolder(folder);
    }
    return decision;
}

void ProjectManager::setVideoFolder(const std::optional<QUrl>& folder, AppState& appState)
{
    if (appState.isRecording()) {
        return;
    }
    setExternalVideoFolder(folder);
    setIsDirty(true);
    if (!folder) {
        if (const auto projectFolder = projectFolderURL()) {
            appState.setRecordingFolder(recordingsFolder(*projectFolder));
        }
        return;
    }
    applyVideoFolder(appState);
    logLine(QStringLiteral("INFO"), QStringLiteral("video folder set to %1").arg(folder->toLocalFile()), false);
}

}  // namespace corvallet
