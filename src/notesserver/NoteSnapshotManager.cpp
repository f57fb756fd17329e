#include "notesserver/NoteSnapshotManager.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "log/AppLogManager.h"
#include "recording/FrameCaptureSlot.h"
#include "recording/TakeStillFiles.h"
#include "shared-client/TelemetrySink.h"

#include <QDir>

namespace corvallet {

namespace {

std::optional<QUrl>& noteSnapshotActiveDir()
{
    static std::optional<QUrl> folder;
    return folder;
}

void noteSnapshotReportFailure(const QString& message)
{
    AppLogManager::shared().log(QStringLiteral("ERROR"), QStringLiteral("note-snapshot"), message);
    CorvalletKit::TelemetrySink::shared().record(QStringLiteral("error"), QStringLiteral("note-snapshot"), message);
}

}  // namespace

NoteSnapshotManager::NoteSnapshotManager(QObject* parent)
    : QObject(parent), m_disk(std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.notesserver.snapshots")))
{
}

NoteSnapshotManager::~NoteSnapshotManager() = default;

void NoteSnapshotManager::setRecorder(std::weak_ptr<FrameCaptureSlot> captureNextNoteFrame,
                                      std::function<bool()> isRecording)
{
    m_recorder = std::move(captureNextNoteFrame);
    m_isRecording = std::move(isRecording);
}

void NoteSnapshotManager::setAppState(AppState* appState)
{
    m_appState = appState;
}

void NoteSnapshotManager::setCueManager(CueManager* cueManager)
{
    m_cueManager = cueManager;
}

std::optional<QUrl> NoteSnapshotManager::activeSnapshotDir()
{
    return noteSnapshotActiveDir();
}

void NoteSnapshotManager::reset()
{
    if (const std::shared_ptr<FrameCaptureSlot> recorder = m_recorder.lock())
        recorder->take();
    ++m_take;
    setSnapshotCount(0);
    setCurrentSnapshotDir(std::nullopt);
    noteSnapshotActiveDir() = std::nullopt;
}

void NoteSnapshotManager::prepareForTake(const QUrl& takeURL)
{
    if (!m_appState || !m_appState->noteSnapshotsEnabled()) {
        setCurrentSnapshotDir(std::nullopt);
    } else {
        const std::optional<QUrl> parent = projectSnapshotsFolder ? projectSnapshotsFolder() : std::nullopt;
        setCurrentSnapshotDir(recordingSidecarURL(takeURL, QString::fromLatin1(kFolderSuffix), parent));
    }
    noteSnapshotActiveDir() = m_currentSnapshotDir;
}

void NoteSnapshotManager::captureForNote(const QUuid& noteID)
{
    if (!m_appState || !m_appState->noteSnapshotsEnabled())
        return;
    const std::shared_ptr<FrameCaptureSlot> recorder = m_recorder.lock();
    if (!recorder || !m_currentSnapshotDir)
        return;
    if (!m_isRecording || !m_isRecording())
        return;
    PendingStill still;
    still.folder = *m_currentSnapshotDir;
    still.name = snapshotFileName(noteID);
    still.file = QUrl::fromLocalFile(QDir(still.folder.toLocalFile()).filePath(still.name));
    still.noteID = noteID;
    still.take = m_take;
    // The recorder's frame thread hands the bytes over; the disk work goes to
    // this manager's queue so the frame thread is not held up by the disk.
    std::weak_ptr<SerialQueue> disk = m_disk;
    recorder->store([still, disk, guard = QPointer<NoteSnapshotManager>(this)](const QByteArray& jpeg) {
        if (const std::shared_ptr<SerialQueue> queue = disk.lock())
            queue->async([still, jpeg, guard] { writeStill(still, jpeg, guard); });
    });
}

void NoteSnapshotManager::captureDraftFrame(const QUuid& draftID)
{
    if (!m_appState || !m_appState->noteSnapshotsEnabled())
        return;
    const std::shared_ptr<FrameCaptureSlot> recorder = m_recorder.lock();
    if (!recorder || !m_isRecording || !m_isRecording())
        return;
    recorder->store([draftID, guard = QPointer<NoteSnapshotManager>(this)](const QByteArray& jpeg) {
        runOnMain([draftID, jpeg, guard] {
            if (!guard)
                return;
            auto& frames = guard->m_draftFrames;
            std::erase_if(frames, [&](const auto& entry) { return entry.first == draftID; });
            if (int(frames.size()) >= kMaxDraftFrames)
                frames.erase(frames.begin());
            frames.emplace_back(draftID, jpeg);
        });
    });
}

bool NoteSnapshotManager::attachDraftFrame(const QUuid& draftID, const QUuid& noteID)
{
    if (const std::shared_ptr<FrameCaptureSlot> recorder = m_recorder.lock())
        recorder->take();
    const auto it = std::find_if(m_draftFrames.begin(), m_draftFrames.end(),
                                 [&](const auto& entry) { return entry.first == draftID; });
    if (it == m_draftFrames.end())
        return false;
    const QByteArray jpeg = it->second;
    m_draftFrames.erase(it);
    if (!m_currentSnapshotDir)
        return false;
    PendingStill still;
    still.folder = *m_currentSnapshotDir;
    still.name = snapshotFileName(noteID);
    still.file = QUrl::fromLocalFile(QDir(still.folder.toLocalFile()).filePath(still.name));
    still.noteID = noteID;
    still.take = m_take;
    m_disk->async([still, jpeg, guard = QPointer<NoteSnapshotManager>(this)] {
        writeStill(still, jpeg, guard, QStringLiteral("draft attach failed: "));
    });
    return true;
}

void NoteSnapshotManager::writeStill(const PendingStill& still, const QByteArray& jpeg,
                                     QPointer<NoteSnapshotManager> manager, const QString& failurePrefix)
{
    const Expected<void> written = writeTakeStill(still.folder, still.file, jpeg);
    if (!written) {
        noteSnapshotReportFailure(failurePrefix + written.error().message);
        return;
    }
    runOnMain([manager, still, jpeg] {
        if (manager)
            manager->stillSaved(still, jpeg);
    });
}

void NoteSnapshotManager::stillSaved(const PendingStill& still, const QByteArray& jpeg)
{
    if (still.take != m_take)
        return;
    if (m_cueManager)
        m_cueManager->setNoteSnapshotFilename(still.name, still.noteID);
    setSnapshotCount(m_snapshotCount + 1);
    if (onSnapshotCaptured)
        onSnapshotCaptured(still.noteID, jpeg);
}

QString NoteSnapshotManager::snapshotFileName(const QUuid& noteID)
{
    return QStringLiteral("note_") + noteID.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpg");
}

void NoteSnapshotManager::setCurrentSnapshotDir(std::optional<QUrl> folder)
{
    if (m_currentSnapshotDir == folder)
        return;
    m_currentSnapshotDir = std::move(folder);
    emit currentSnapshotDirChanged();
}

void NoteSnapshotManager::setSnapshotCount(int count)
{
    if (m_snapshotCount == count)
        return;
    m_snapshotCount = count;
    emit snapshotCountChanged();
}

}  // namespace corvallet
