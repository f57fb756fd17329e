#pragma once

#include "app/live/ReportHandOff.h"
#include "reports/ReportWrite.h"
#include "foundation/Expected.h"
#include "foundation/Tasks.h"
#include "model/AfterTakeInputs.h"
#include "model/ShowIntervalTiming.h"
#include "project/ProjectRecording.h"
#include "reports/SessionSummaryPdf.h"
#include "tracking/SafeZone.h"
#include "tracking/SafeZoneCueRule.h"
#include "tracking/SafeZoneViolation.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class TakeRunTimes;

class AlertCenter;
class AppState;
class CueManager;
class ProjectManager;

// The follow-up work for one finished take, in order: the overview waveform
// stored with the take's cue metadata, interval suggestions after a long
// dress rehearsal or show of a project without interval timings, and, with
// automatic export on, the session summary PDF in the export folder followed
// by the report hand-off (only for a summary written whole; a failed one is
// marked failed and shown in a banner). The waveform and summary steps report in AppState's
// finalisation task list, which is emptied (and its popup hidden) at the end
// of every path, or once the summary's write is past its bound (ReportWrite:
// said not saved, written once its folder answers and handed on then). The
// chain runs on the main thread and holds its own copy of its inputs, so a
// new take may start while it runs. The waveform analysis runs off the main
// thread; the summary's stills, earlier sidecars and tracking file are read
// on the take's folder's queue and the PDF written on the export folder's
// (FolderQueues); the PDF is drawn on the main thread (it draws text, and
// fonts are not shared safely between threads).
class AfterTakeChain {
public:
    struct Neighbours {
        // The take's programme waveform (off the main thread); none: the
        // waveform analyser's overview of the programme track.
        std::function<QCoro::Task<Expected<QList<float>>>(QString moviePath)> overviewBins;
        // Interval detection and the suggestion sheet: given the take's cues
        // and running time, the live screen detects candidates and, when there
        // are any, offers them. None: no suggestions.
        std::function<void(const QList<CueEvent>& cues, double runningSeconds)> suggestIntervals;
        // The recording time the recorder last reported (AppState's
        // recordingTimestamp when none).
        std::function<double()> recordingTimestamp;
        // The take's safe-zone violations, worked out from its tracking file
        // against the project's zones and rules. Called off the main thread.
        // None: the summary lists no violations.
        std::function<QList<SafeZoneViolation>(const QUrl& videoURL, const QList<SafeZone>& zones,
                                               const QList<SafeZoneCueRule>& rules, const QList<CueEvent>& cues)>
            safeZoneViolations;
        // Strokes a note's drawing over its still in the summary (the notes
        // views' annotation painter). None: stills without their drawings.
        std::function<void(QPainter& painter, const QList<AnnotationShape>& shapes, const QRectF& frame)>
            drawAnnotationShapes;
        // The take's run times and index entry published to the cloud show,
        // given the take's inputs and its measured run times (empty while
        // none are measured). Called first, while the cue manager still holds
        // the take. None: nothing is published.
        std::function<void(const AfterTakeInputs& inputs, const ShowRunTimes& runTimes)> publishToCloud;
        // The take's run times as measured once for it (shared with the take's
        // filing); none: measured here.
        std::shared_ptr<TakeRunTimes> runTimes;
        // Where a summary not saved within its bound is said, with the
        // offer to save it elsewhere; none: the log and the banner alone.
        AlertCenter* alerts = nullptr;
        // How long a summary's write may take before it is said not saved.
        std::chrono::milliseconds summaryWriteBound = ReportWrite::kBound;
        // How long the summary waits for what it reads (its stills, earlier
        // takes' cues, the tracking file) before it leaves out what is not in.
        std::chrono::milliseconds summaryReadBound = ReportWrite::kBound;
    };

    AfterTakeChain(AppState& appState, ProjectManager& project, CueManager& cues, ReportHandOff& handOff,
                   Neighbours neighbours);
    AfterTakeChain(AppState& appState, ProjectManager& project, CueManager& cues, ReportHandOff& handOff);
    // A chain still waiting to start never starts, and one waiting on a
    // worker or a save ends there when it resumes, touching nothing.
    ~AfterTakeChain();
    AfterTakeChain(const AfterTakeChain&) = delete;
    AfterTakeChain& operator=(const AfterTakeChain&) = delete;

    // Starts the chain for one take as a main-thread task and returns at once.
    void runAfterTakeChain(AfterTakeInputs inputs);
    // The chain itself; completes when the hand-off has been made (the tasks
    // the hand-off starts are not waited for).
    QCoro::Task<void> run(AfterTakeInputs inputs);

    // ---- the chain's rules, for the steps and their tests ----
    // Whether the project still lacks interval timings: no entry with a start
    // cue or with an observed start before its observed end.
    static bool projectLacksIntervals(const QList<ShowIntervalTiming>& intervals);
    // A dress rehearsal or show (by the labels users see) of 45 minutes or more.
    static bool takeQualifiesForIntervals(const QString& sessionLabel, double recordingSeconds);
    // The summary's options from the report settings and the take (automatic
    // export: no position section, no written summary, no logo file).
    static SessionSummaryExportOptions summaryOptions(const AppState& appState, const AfterTakeInputs& inputs);

    // The banner of a summary that could not be drawn or written.
    static QString summaryFailedText(const QString& takeFileName);
    // The banner of a summary whose folder has not answered within the
    // write's bound (it is written once the folder answers).
    static QString summaryNotYetSavedText(const QString& takeFileName, const QString& folder);

    static constexpr double kIntervalMinimumSeconds = 2700;
    static constexpr double kWaveformFrameRate = 25;

private:
    // `record`: the take's own record (AfterTakeInputs::record).
    QCoro::Task<void> makeWaveform(const QUrl& videoURL, std::optional<SidecarData> record);
    void offerIntervals(const AfterTakeInputs& inputs);
    // Where the PDF was written whole (the export folder, or where the
    // person saved it instead); a summary not drawn or not written is
    // marked failed and shown to the operator.
    QCoro::Task<std::optional<QString>> exportSummary(const AfterTakeInputs& inputs, QString path);
    // The take's task list is done (the list shown is then the newest left's).
    void endFinalisationList(const AfterTakeInputs& inputs);

    // Cancelled as the chain goes; each step holds a copy across its waits.
    CancelToken m_gone;
    AppState& m_appState;
    ProjectManager& m_project;
    CueManager& m_cues;
    ReportHandOff& m_handOff;
    Neighbours m_neighbours;
};

}  // namespace corvallet
