#include "app/live/TakeCompletion.h"

#include "appstate/AppState.h"
#include "cues/CueListIndex.h"
#include "cues/CueManager.h"
#include "foundation/Bookmark.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "library/RecordingLibraryManager.h"
#include "log/AppLogManager.h"
#include "project/FinishedTakeEntry.h"
#include "project/MeasureShowRunTimes.h"
#include "app/live/TakeRunTimes.h"
#include "project/ProjectManager.h"
#include "shared-client/TelemetrySink.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace corvallet {

namespace {

const QString kTakeMetadataCategory = QStringLiteral("metadata");
const QString kTakeProjectCategory = QStringLiteral("project");

void logTakeError(AppLogManager* log, const QString& category, const QString& message)
{
    if (log)
        log->error(category, message);
    CorvalletKit::TelemetrySink::shared().record(QStringLiteral("error"), category, message);
}

}  // namespace

TakeCompletion::TakeCompletion(Managers managers, std::shared_ptr<SerialQueue> fileQueue)
    : m_managers(std::move(managers))
    , m_fileQueue(fileQueue ? std::move(fileQueue)
                            : std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.app.takefiles")))
{
}

void TakeCompletion::segmentSealed(const QString& path) const
{
    const QPointer<CueManager> cues = m_managers.cues;
    const QPointer<AppState> state = m_managers.state;
    if (!cues || !state)
        return;
    // A take begun since holds the cue state: the sealed take's record is
    // its own take's to save, and nothing of the take recording now (its
    // autosave, its timecode, its record) goes into the sealed file.
    if (!cues->holdsLiveTakeOf(path))
        return;
    cues->stopRecoveryAutosave();
    // The open run of timecode ends where the sealed file does.
    cues->closeTimecodeSegment(state->recordingTimestamp, 30);
    std::optional<QString> sidecar;
    if (const auto info = state->currentRecordingInfo())
        sidecar = QDir(state->recordingFolder().toLocalFile()).filePath(info->filename + QStringLiteral("_cues.json"));
    const QString name = QFileInfo(path).fileName();
    AppLogManager* log = m_managers.log;
    cues->finalizeMetadata(path, sidecar, state->lastGoodFps, [name, log](const CueManager::MetadataSaveResult& result) {
        if (result.kind == CueManager::MetadataSaveResult::Kind::failed) {
            logTakeError(log, kTakeMetadataCategory,
                         QStringLiteral("Cue metadata could not be saved into the sealed segment %1: %2")
                             .arg(name, result.error.message));
            return;
        }
        if (log)
            log->info(kTakeMetadataCategory, QStringLiteral("Cues and notes saved into the sealed segment %1").arg(name));
    });
}

void TakeCompletion::finished(const QString& path, const std::optional<SidecarData>& record) const
{
    const QPointer<AppState> state = m_managers.state;
    const QPointer<CueManager> cues = m_managers.cues;

    // The amended name is taken now; whether its file is there is asked on
    // the file queue.
    std::optional<QUrl> amended;
    if (state)
        amended = state->amendedRecordingURL;

    // The cues are read now: the next take may replace them before the file
    // work comes back. A take that brings its own record is read from it
    // alone: the cue manager may hold the next take already.
    FinishedTakeEntry::Facts facts;
    std::optional<QList<CueEvent>> takeCues;
    if (record) {
        CueListIndex index;
        index.rebuild(record->cues, CueSortOrder::timecode, std::nullopt);
        facts = FinishedTakeEntry::facts(record->cues, index.lighting(),
                                         !record->timecodeSegments.value_or(QList<TimecodeSegment>{}).isEmpty());
        takeCues = record->cues;
    } else if (cues) {
        const QList<TimecodeSegment> segments =
            cues->scannedTimecodeSegments().value_or(cues->timecodeSegmentsIncludingOpen());
        facts = FinishedTakeEntry::facts(cues->cues(), cues->lightingCues(), !segments.isEmpty());
        takeCues = cues->cues();
    }

    std::optional<QUrl> projectFolder;
    std::optional<ShowRunTimes> runTimes;
    if (m_managers.project) {
        projectFolder = m_managers.project->projectFolderURL();
        if (takeCues) {
            const std::optional<QDateTime> started =
                TakeRunTimes::takeStart(record, state ? state->recordingStartedAt() : std::nullopt);
            const auto measure = [&] { return MeasureShowRunTimes::forTake(*takeCues, *m_managers.project, started); };
            runTimes = m_managers.runTimes ? m_managers.runTimes->forTake(path, measure) : measure();
        }
    }

    // The weak references are only copied off the main thread, never read there.
    const auto managers = std::make_shared<const Managers>(m_managers);
    m_fileQueue->async([managers, path, amended, facts, projectFolder, runTimes] {
        const QString take = AppState::effectiveRecordingURL(QUrl::fromLocalFile(path), amended).toLocalFile();
        // The file's date and size are read with the bookmark.
        std::optional<ProjectRecording> entry;
        bool exists = true;
        if (const auto bookmark = Bookmark::create(take)) {
            entry = FinishedTakeEntry::entry(take, projectFolder, *bookmark, facts, runTimes,
                                             QDateTime::currentDateTimeUtc());
        } else {
            exists = QFileInfo::exists(take);
        }
        // One queue and one hand-back per take: entries follow the order the
        // takes finished.
        runOnMain([managers, take, entry = std::move(entry), exists] { applyFinished(*managers, take, entry, exists); });
    });
}

void TakeCompletion::applyFinished(const Managers& managers, const QString& take,
                                   const std::optional<ProjectRecording>& entry, bool exists)
{
    const QPointer<AppState> state = managers.state;
    const QPointer<ProjectManager> project = managers.project;
    if (project) {
        const QString filename = QFileInfo(take).fileName();
        const QList<ProjectRecording>& listed = project->recordings();
        const bool already = std::any_of(listed.begin(), listed.end(),
                                         [&](const ProjectRecording& r) { return r.filename == filename; });
        if (!already) {
            if (entry) {
                QList<ProjectRecording> recordings = listed;
                recordings.append(*entry);
                // Setting the list drops the cached resolved locations.
                project->setRecordings(recordings);
                project->setIsDirty(true);
            } else {
                logTakeError(managers.log, kTakeProjectCategory,
                             QStringLiteral("bookmark %1 failed: %2")
                                 .arg(take, exists ? QStringLiteral("The file could not be bookmarked.")
                                                   : QStringLiteral("The file does not exist.")));
            }
        }
    }
    // Does nothing while the project has no file.
    if (project && state)
        project->saveProjectInBackground(*state);
    // Also when the project could not list it: the library reads the take
    // off the main thread and adds it once.
    if (managers.library)
        managers.library->addRecording(take);
}

}  // namespace corvallet
