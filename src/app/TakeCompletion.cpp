/*
 * Does the bookkeeping around a recorded file once the recorder has closed it. segmentSealed()
 * ends the running cue capture and has the cues saved into the sealed file, with the outcome
 * reported through a callback. finished() works in a fixed order: it settles the take's path,
 * gathers facts from the cues, lists the take in the project, saves the project and hands the take
 * to the library. A failure to list the take is logged and does not stop the later steps.
 */
#include "app/TakeCompletion.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Bookmark.h"
#include "library/RecordingLibraryManager.h"
#include "log/AppLogManager.h"
#include "project/FinishedTakeEntry.h"
#include "project/ProjectManager.h"
#include "shared-client/TelemetrySink.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace corvallet {

namespace {

const QString kTakeMetadataCategory = QStringLiteral("metadata");
const QString kTakeProjectCategory = QStringLiteral("project");

// Errors reach the telemetry sink even when there is no log to write to.
void logTakeError(AppLogManager* log, const QString& category, const QString& message)
{
    if (log)
        log->error(category, message);
    CorvalletKit::TelemetrySink::shared().record(QStringLiteral("error"), category, message);
}

}  // namespace

void TakeCompletion::segmentSealed(const QString& path) const
{
    const QPointer<CueManager> cues = m_managers.cues;
    const QPointer<AppState> state = m_managers.state;
    if (!cues || !state)
        return;
    cues->stopRecoveryAutosave();
    // The open run of timecode ends where the sealed file does.
    cues->closeTimecodeSegment(state->recordingTimestamp, 30);
    // Stays empty when there is no current recording info. Otherwise a recording named X gives
    // X_cues.json in the recording folder.
    std::optional<QString> sidecar;
    if (const auto info = state->currentRecordingInfo())
        sidecar = QDir(state->recordingFolder().toLocalFile()).filePath(info->filename + QStringLiteral("_cues.json"));
    const QString name = QFileInfo(path).fileName();
    AppLogManager* log = m_managers.log;
    // The callback holds copies of the name and the log pointer and nothing of this object, so it
    // stays valid however late it is called. The log pointer is a plain one and relies on the log
    // outliving it.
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

void TakeCompletion::finished(const QString& path) const
{
    const QPointer<AppState> state = m_managers.state;
    const QPointer<CueManager> cues = m_managers.cues;
    const QPointer<ProjectManager> project = m_managers.project;

    // The state may map the recorder's path to another one. Every later step uses `take`, so
    // project and library agree on the file; without a state the path is used as it came.
    const QString take = state ? state->effectiveRecordingURL(QUrl::fromLocalFile(path)).toLocalFile() : path;

    FinishedTakeEntry::Facts facts;
    // Without a cue manager the facts keep their default values and the take is still listed.
    if (cues) {
        // A scan result is preferred as soon as there is one, even an empty list; the live
        // segments, with the open one, stand in only when there is none. Just whether any segment
        // exists goes into the facts.
        const QList<TimecodeSegment> segments =
            cues->scannedTimecodeSegments().value_or(cues->timecodeSegmentsIncludingOpen());
        facts = FinishedTakeEntry::facts(cues->cues(), cues->lightingCues(), !segments.isEmpty());
    }

    if (project) {
        const QString filename = QFileInfo(take).fileName();
        const QList<ProjectRecording>& listed = project->recordings();
        // Compared by file name alone, without the folder. This makes a second call for the same
        // take harmless to the list.
        const bool already = std::any_of(listed.begin(), listed.end(),
                                         [&](const ProjectRecording& r) { return r.filename == filename; });
        if (!already) {
            // An entry cannot be built without a bookmark, so a failure leaves the list untouched
            // and the project clean.
            if (const auto bookmark = Bookmark::create(take)) {
                // Run times wait for the show timing measurement; until then
                // the entry carries none.
                const ProjectRecording entry = FinishedTakeEntry::entry(
                    take, project->projectFolderURL(), *bookmark, facts, std::nullopt, QDateTime::currentDateTimeUtc());
                // `listed` refers to the project's own list, so the entry is added to a copy and
                // goes in through setRecordings().
                QList<ProjectRecording> recordings = listed;
                recordings.append(entry);
                // Setting the list drops the cached resolved locations.
                project->setRecordings(recordings);
                project->setIsDirty(true);
            } else {
                logTakeError(m_managers.log, kTakeProjectCategory,
                             QStringLiteral("bookmark %1 failed: %2")
                                 .arg(take, QFileInfo::exists(take) ? QStringLiteral("The file could not be bookmarked.")
                                                                    : QStringLiteral("The file does not exist.")));
            }
        }
    }
    // Does nothing while the project has no file.
    if (project && state)
        project->saveProject(*state);
    // Also when the project could not list it: the library reads the take
    // off the main thread and adds it once.
    if (m_managers.library)
        m_managers.library->addRecording(take);
}

}  // namespace corvallet
