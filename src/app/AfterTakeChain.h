#pragma once

#include "app/ReportHandOff.h"
#include "app/SessionSummaryPdf.h"
#include "foundation/Expected.h"
#include "model/AfterTakeInputs.h"
#include "model/ShowIntervalTiming.h"
#include "project/ProjectRecording.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace corvallet {

class AppState;
class CueManager;
class ProjectManager;

// The follow-up work for one finished take, in order: the overview waveform
// stored with the take's cue metadata, interval suggestions after a long
// dress rehearsal or show of a project without interval timings, and, with
// automatic export on, the session summary PDF in the export folder followed
// by the report hand-off. The waveform and summary steps report in AppState's
// finalisation task list, which is emptied (and its popup hidden) at the end
// of every path. The chain runs on the main thread and holds its own copy of
// its inputs, so a new take may start while it runs; the waveform analysis
// and the PDF's rendering and writing run off the main thread.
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
    };

    AfterTakeChain(AppState& appState, ProjectManager& project, CueManager& cues, ReportHandOff& handOff,
                   Neighbours neighbours = {});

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
    // The run times of the first recording after the take's own entry (from
    // the top when it is not listed) that is another file with a measurement.
    static std::optional<ShowRunTimes> previousRunTimes(const QList<ProjectRecording>& recordings, const QString& takeFileName);
    // The lighting cue numbers of that earlier recording (first other one with
    // a non-empty list) that no lighting cue of this take matches within 0.001.
    static QList<double> missedCues(const QList<ProjectRecording>& recordings, const QString& takeFileName,
                                    const QList<CueEvent>& cues);

    static constexpr double kIntervalMinimumSeconds = 2700;
    static constexpr double kWaveformFrameRate = 25;

private:
    QCoro::Task<void> makeWaveform(const QUrl& videoURL);
    void offerIntervals(const AfterTakeInputs& inputs);
    QCoro::Task<void> exportSummary(const AfterTakeInputs& inputs, QString path);
    void endFinalisationList();

    AppState& m_appState;
    ProjectManager& m_project;
    CueManager& m_cues;
    ReportHandOff& m_handOff;
    Neighbours m_neighbours;
};

}  // namespace corvallet
