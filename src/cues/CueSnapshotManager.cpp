/*
 * Takes a cue through three steps to a JPEG on disk: captureSnapshot works out the path and
 * schedules the wait, armFrameCapture leaves a callback in the recorder's slot, and writeSnapshot
 * stores the bytes and raises the count. prepare comes first in a take, because the folder it sets
 * is the one callers hand back to captureSnapshot. The path is fixed when the cue arrives, so a
 * later reset or folder change does not redirect a still that is already armed.
 */
#include "cues/CueSnapshotManager.h"

#include "foundation/PathNames.h"

#include "log/AppLogManager.h"
#include "appstate/AppState.h"
#include "foundation/MainThread.h"
#include "model/CueEvent.h"
#include "recording/FrameCaptureSlot.h"
#include "recording/TakeStillFiles.h"
#include "shared-client/TelemetrySink.h"

#include <QDir>

#include <cmath>

namespace corvallet {

namespace {

// Runs on whichever thread delivered the JPEG bytes, since writeSnapshot calls it directly.
void reportWriteFailure(const QString& reason)
{
    const QString message = QStringLiteral("Snapshot write failed: ") + reason;
    AppLogManager::shared().log(QStringLiteral("ERROR"), QStringLiteral("snapshot"), message);
    CorvalletKit::TelemetrySink::shared().record(QStringLiteral("error"), QStringLiteral("snapshot"), message);
}

}  // namespace

CueSnapshotManager::CueSnapshotManager(QObject* parent) : QObject(parent) {}

CueSnapshotManager::~CueSnapshotManager()
{
    // Stops a wait that is still running. A callback already in the recorder's slot stays there
    // and reaches this object only through a QPointer.
    m_pendingWork.cancel();
}

void CueSnapshotManager::setRecorder(std::weak_ptr<FrameCaptureSlot> captureNextFrame)
{
    m_recorder = std::move(captureNextFrame);
}

void CueSnapshotManager::setAppState(AppState* appState)
{
    m_appState = appState;
}

void CueSnapshotManager::setScheduler(Scheduler* scheduler)
{
    // Held as a plain pointer, so the scheduler must outlive its use here; null brings back the
    // main thread's scheduler.
    m_scheduler = scheduler;
}

Scheduler& CueSnapshotManager::scheduler() const
{
    return m_scheduler ? *m_scheduler : mainThreadScheduler();
}

void CueSnapshotManager::prepare(const QUrl& movieURL)
{
    if (!m_appState || !m_appState->cueSnapshotsEnabled()) {
        setCurrentSnapshotDir(std::nullopt);
        return;
    }
    // The function is tested first because calling an empty std::function throws.
    const std::optional<QUrl> parent = m_projectSnapshotsFolder ? m_projectSnapshotsFolder() : std::nullopt;
    setCurrentSnapshotDir(snapshotFolder(movieURL, parent));
}

void CueSnapshotManager::reset()
{
    m_pendingWork.cancel();
    m_pendingWork = DelayedWork();
    setSnapshotCount(0);
    setCurrentSnapshotDir(std::nullopt);
}

void CueSnapshotManager::captureSnapshot(const CueEvent& cue, const std::optional<QUrl>& folder)
{
    if (!m_appState || !m_appState->cueSnapshotsEnabled())
        return;
    if (m_recorder.expired())
        return;
    if (!folder)
        return;
    // Cancelled only after the checks above, so a cue that cannot be captured leaves an earlier
    // cue's still scheduled.
    m_pendingWork.cancel();
    const double wait =
        snapshotWait(cue, m_appState->cueSnapshotDelay(), m_appState->eosCueSnapshotAfterTransition());
    const QUrl folderURL = *folder;
    const QUrl fileURL = QUrl::fromLocalFile(QDir(folderURL.toLocalFile()).filePath(snapshotFileName(cue)));
    // Rounded to whole nanoseconds: a wait of 3.4 s becomes 3,400,000,000 ns.
    const auto delay = std::chrono::nanoseconds(std::llround(wait * 1e9));
    m_pendingWork = scheduler().schedule(delay, [guard = QPointer<CueSnapshotManager>(this), fileURL, folderURL] {
        if (guard)
            guard->armFrameCapture(fileURL, folderURL);
    });
}

void CueSnapshotManager::armFrameCapture(const QUrl& fileURL, const QUrl& folderURL)
{
    // Locked again because the recorder may have gone away during the wait.
    const std::shared_ptr<FrameCaptureSlot> recorder = m_recorder.lock();
    if (!recorder)
        return;
    // The callback holds its own copies of both paths and calls a static method, so the still is
    // written even if the manager is gone by then.
    recorder->store([fileURL, folderURL, guard = QPointer<CueSnapshotManager>(this)](const QByteArray& jpeg) {
        writeSnapshot(jpeg, fileURL, folderURL, guard);
    });
}

void CueSnapshotManager::writeSnapshot(const QByteArray& jpeg, const QUrl& fileURL, const QUrl& folderURL,
                                       QPointer<CueSnapshotManager> manager)
{
    const Expected<void> written = writeTakeStill(folderURL, fileURL, jpeg);
    if (!written) {
        reportWriteFailure(written.error().message);
        return;
    }
    // Only a successful write is counted. The pointer is tested inside the posted call, on the
    // main thread, because the manager may be destroyed before that call runs.
    runOnMain([manager] {
        if (manager)
            manager->setSnapshotCount(manager->m_snapshotCount + 1);
    });
}

QString CueSnapshotManager::snapshotFileName(const CueEvent& cue)
{
    QString timecode = cue.ltcTimecode;
    timecode.replace(QLatin1Char(':'), QLatin1Char('.'));
    return QStringLiteral("cue_") + QString::number(cue.pageNumber) + QLatin1Char('_') + fileNameSafeText(cue.numberText())
           + QLatin1Char('_') + fileNameSafeText(timecode) + QStringLiteral(".jpg");
}

double CueSnapshotManager::snapshotWait(const CueEvent& cue, double delay, bool afterTransition)
{
    // A delay that is zero, negative or not finite falls back to 2 s. For an Eos cue from 10.0 to
    // 13.0 with afterTransition set, the wait is 3.0 + 0.4 = 3.4 s; a transition of zero or
    // negative length keeps the delay.
    double wait = std::isfinite(delay) && delay > 0 ? delay : kDefaultDelay;
    if (afterTransition && cue.source == CueSource::eos && cue.endVideoTimestamp) {
        const double transition = *cue.endVideoTimestamp - cue.videoTimestamp;
        if (std::isfinite(transition) && transition > 0)
            wait = transition + kTransitionMargin;
    }
    return wait;
}

QUrl CueSnapshotManager::snapshotFolder(const QUrl& movieURL, const std::optional<QUrl>& parent)
{
    return recordingSidecarURL(movieURL, QStringLiteral("_snapshots"), parent);
}

void CueSnapshotManager::setCurrentSnapshotDir(std::optional<QUrl> folder)
{
    if (m_currentSnapshotDir == folder)
        return;
    m_currentSnapshotDir = std::move(folder);
    emit currentSnapshotDirChanged();
}

void CueSnapshotManager::setSnapshotCount(int count)
{
    // Signals on every call, even when the count stays the same, unlike setCurrentSnapshotDir.
    m_snapshotCount = count;
    emit snapshotCountChanged();
}

}  // namespace corvallet
