// AppState: the recording, auto-export and scheduled auto-export folders and
// the take files in the recording folder.
#include "appstate/AppState.h"

#include "appstate/AppStateSettingsKeys.h"
#include "log/AppLog.h"
#include "foundation/AppPaths.h"
#include "foundation/Bookmark.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "appstate/VideoFolder.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace corvallet {

namespace {


// A stored bookmark that still leads to a folder; access to it is kept for
// the life of the process.
std::optional<QUrl> resolveFolderBookmark(const QByteArray& bytes)
{
    // Both a bookmark that no longer resolves and one that leads to a plain file give nullopt,
    // which sends the caller to its fallback folder. Access is started only after the directory
    // check has passed.
    const auto resolved = Bookmark::resolve(bytes);
    if (!resolved || !QFileInfo(resolved->path).isDir())
        return std::nullopt;
    Bookmark::startAccessing(resolved->path);
    return QUrl::fromLocalFile(resolved->path);
}

QUrl desktopOrHome()
{
    return QUrl::fromLocalFile(AppPaths::desktop().value_or(AppPaths::home()));
}

}  // namespace

QUrl AppState::defaultRecordingFolder()
{
    // The path is returned even when the directory could not be made; a failure here shows up
    // later, when recordingFolderStatus reports the folder as missing.
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Corvallet"));
    std::error_code ignored;
    std::filesystem::create_directories(path.toStdString(), ignored);
    return QUrl::fromLocalFile(path);
}

void AppState::resolveFolders()
{
    // The same pattern serves all three folders: a fallback is noted only when a bookmark was
    // stored but did not lead to a folder. With nothing stored, as before any choice was made, the
    // default is taken without a note.
    std::optional<QUrl> recording;
    if (const auto bookmark = m_defaults.dataValue(AppStateSettingsKeys::outputFolderBookmark)) {
        recording = resolveFolderBookmark(*bookmark);
        if (!recording)
            noteFolderFallback(QStringLiteral("Recording folder"));
    }
    // The argument of value_or is evaluated in any case, so the default folder is created on disk
    // even when the bookmark resolved.
    m_recordingFolder = recording.value_or(defaultRecordingFolder());

    std::optional<QUrl> autoExport;
    if (const auto bookmark = m_defaults.dataValue(AppStateSettingsKeys::autoExportFolderBookmark)) {
        autoExport = resolveFolderBookmark(*bookmark);
        if (!autoExport)
            noteFolderFallback(QStringLiteral("Auto-export folder"));
    }
    m_autoExportFolder = autoExport.value_or(desktopOrHome());

    std::optional<QUrl> scheduled;
    if (const auto bookmark = m_defaults.dataValue(AppStateSettingsKeys::scheduledAutoExportFolderBookmark)) {
        scheduled = resolveFolderBookmark(*bookmark);
        if (!scheduled)
            noteFolderFallback(QStringLiteral("Scheduled auto-export folder"));
    }
    // The scheduled folder has one more step than the others: its own bookmark, then the
    // auto-export bookmark, then the desktop or home. With only an auto-export folder chosen,
    // scheduled exports therefore go there too. If both bookmarks are stored and neither resolves,
    // the fallback is noted twice.
    if (!scheduled) {
        if (const auto bookmark = m_defaults.dataValue(AppStateSettingsKeys::autoExportFolderBookmark)) {
            scheduled = resolveFolderBookmark(*bookmark);
            if (!scheduled)
                noteFolderFallback(QStringLiteral("Scheduled auto-export folder"));
        }
    }
    m_scheduledAutoExportFolder = scheduled.value_or(desktopOrHome());
}

void AppState::setRecordingFolder(const QUrl& folder, SettingMemory memory)
{
    // The folder must not move under a running recording. Setting the same folder again passes; a
    // different one is refused before the member, the signal or the settings are touched.
    if (m_isRecording && folder != m_recordingFolder) {
        applog::warn(QStringLiteral("appstate"), QStringLiteral("recordingFolder change rejected while isRecording=true"),
                       true);
        return;
    }
    // The new folder counts at once, while the disk work below runs on the queue, so a listener to
    // the signal may look before the directory exists.
    m_recordingFolder = folder;
    emit recordingFolderChanged();

    const QString path = folder.toLocalFile();
    const bool remember = memory == SettingMemory::stored;
    if (remember)
        m_defaults.set(AppStateSettingsKeys::outputFolder, path);
    // The queue is made on first use and then kept. Because it is serial, choosing A and then B
    // stores the bookmarks in that order, and B's is the one that stays.
    if (!m_folderQueue)
        m_folderQueue = std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.appstate.folders"));
    // The defaults are thread-safe and outlive this state; the queue is
    // drained before the state goes.
    UserDefaults* defaults = &m_defaults;
    // The lambda holds copies of the path and the flag and no pointer to this state, so a later
    // folder change cannot alter work already queued.
    m_folderQueue->async([defaults, path, remember] {
        // The folder is made before its bookmark: a bookmark can only be
        // taken of something that exists, and without it the choice would be
        // lost at the next launch.
        std::error_code createError;
        std::filesystem::create_directories(path.toStdString(), createError);
        // The directory test is needed beside the error code, since what counts is that a
        // directory really stands at the path, not just that the call reported nothing.
        if (createError || !QFileInfo(path).isDir()) {
            const QString reason = createError ? QString::fromStdString(createError.message())
                                               : QStringLiteral("a file is in the way");
            applog::error(QStringLiteral("appstate"),
                          QStringLiteral("createDirectory %1 failed: %2").arg(path, reason), true);
        }
        // A folder that is not to be remembered is still created, but the stored path and bookmark
        // stay as they were, so the next launch returns to the earlier choice.
        if (!remember)
            return;
        if (const auto bookmark = Bookmark::create(path)) {
            defaults->set(AppStateSettingsKeys::outputFolderBookmark, *bookmark);
        } else {
            applog::error(QStringLiteral("appstate"),
                          QStringLiteral("bookmark recordingFolder failed: nothing exists at %1").arg(path), true);
        }
    });
}

void AppState::setAutoExportFolder(const QUrl& folder)
{
    m_autoExportFolder = folder;
    emit autoExportFolderChanged();
    // When no bookmark can be made, the stored one is left untouched: the new folder then holds
    // for this run only.
    if (const auto bookmark = Bookmark::create(folder.toLocalFile()))
        m_defaults.set(AppStateSettingsKeys::autoExportFolderBookmark, *bookmark);
}

void AppState::setScheduledAutoExportFolder(const QUrl& folder)
{
    m_scheduledAutoExportFolder = folder;
    emit scheduledAutoExportFolderChanged();
    if (const auto bookmark = Bookmark::create(folder.toLocalFile()))
        m_defaults.set(AppStateSettingsKeys::scheduledAutoExportFolderBookmark, *bookmark);
}

RecordingFolderStatus AppState::recordingFolderStatus() const
{
    const QFileInfo info(m_recordingFolder.toLocalFile());
    // A plain file at the path counts as missing too, since no take could be written inside it.
    if (!info.exists() || !info.isDir())
        return RecordingFolderStatus::missing;
    return info.isWritable() ? RecordingFolderStatus::writable : RecordingFolderStatus::readOnly;
}

// ---- The take files in the recording folder ----

QString AppState::recordingFileExtension() const
{
    return m_videoCodec == VideoCodec::proResLT ? QStringLiteral("mov") : QStringLiteral("mp4");
}

QUrl AppState::recordingURL(const QString& name) const
{
    return QUrl::fromLocalFile(
        QDir(m_recordingFolder.toLocalFile()).filePath(name + QLatin1Char('.') + recordingFileExtension()));
}

bool AppState::ensureRecordingFolder()
{
    return ensureRecordingFolder(m_recordingFolder.toLocalFile());
}

bool AppState::ensureRecordingFolder(const QString& path)
{
    const QFileInfo info(path);
    // For a link whose target is gone, exists() is false but isSymLink() is true. Such a path is
    // answered with false here instead of trying to create a directory over the link.
    if (info.exists() || info.isSymLink())
        return info.isDir();
    // Only the folder itself: a missing parent is most likely a drive that is
    // not mounted, and the take must not land on the system disk instead.
    std::error_code error;
    std::filesystem::create_directory(path.toStdString(), error);
    // create_directory reports no error when the directory already exists, so one that appeared
    // since the check above also counts as success.
    if (!error && QFileInfo(path).isDir()) {
        applog::info(QStringLiteral("appstate"),
                       QStringLiteral("Recording folder was missing and has been recreated: %1").arg(path));
        return true;
    }
    applog::error(QStringLiteral("appstate"),
                    QStringLiteral("Recording folder unavailable: %1, %2")
                        .arg(path, error ? QString::fromStdString(error.message()) : QStringLiteral("not created")),
                    true);
    return false;
}

qint64 AppState::recordingFolderFreeBytes() const
{
    const QString path = m_recordingFolder.toLocalFile();
    // Zero stands for a missing folder, an unknown amount and a full disk alike; callers cannot
    // tell them apart from this value.
    if (!QFileInfo::exists(path))
        return 0;
    return std::max<qint64>(0, AppPaths::freeSpaceForImportantUsage(path).value_or(0));
}

QUrl AppState::effectiveRecordingURL(const QUrl& url) const
{
    return effectiveRecordingURL(url, amendedRecordingURL);
}

QUrl AppState::effectiveRecordingURL(const QUrl& url, const std::optional<QUrl>& amendedURL)
{
    // The amended URL is used only if it plausibly belongs to the same take; otherwise the given
    // URL comes back unchanged.
    if (!amendedURL)
        return url;
    const QFileInfo given(url.toLocalFile());
    const QFileInfo amended(amendedURL->toLocalFile());
    // Cuts at the last dot: "Act 2.mov" has it at index 5, which leaves "Act 2". Without a dot
    // lastIndexOf gives -1, the clamp makes that an empty stem, and the next line takes the whole
    // name instead. An empty stem must not get through for such names, because every file name
    // starts with it.
    const QString stem = given.fileName().left(std::max<qsizetype>(0, given.fileName().lastIndexOf(QLatin1Char('.'))));
    const QString givenStem = given.fileName().contains(QLatin1Char('.')) ? stem : given.fileName();
    // All three must hold: same directory, a name that begins with the given stem, and a file on
    // disk. For "Act 2.mov", an existing "Act 2 late.mov" beside it is accepted, while the same
    // name in another folder is not.
    if (amended.absolutePath() == given.absolutePath() && amended.fileName().startsWith(givenStem) && amended.exists())
        return *amendedURL;
    return url;
}

}  // namespace corvallet
