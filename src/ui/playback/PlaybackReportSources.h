#pragma once

#include "library/LibraryRecording.h"
#include "model/CueEvent.h"
#include "model/LTCSection.h"
#include "model/NoteEvent.h"
#include "model/ShowEvent.h"
#include "model/SidecarData.h"
#include "model/TimecodeSection.h"
#include "project/ProjectRecording.h"
#include "project/ShowRunTimes.h"
#include "reports/SessionSummaryExportOptions.h"
#include "reports/ShowRunningTimes.h"

#include <QDateTime>

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvallet {

// The session summary sheet's inputs, as the screen gathers them.
struct PlaybackSummarySheetInputs {
    QString showName;
    QString sessionType;
    QString showNumber;  // the run label
    QDateTime date;
    QList<CueEvent> cues;
    QList<NoteEvent> notes;
    QList<ShowEvent> showEvents;
    std::optional<QUrl> videoURL;
    std::optional<double> sidecarShowStartCue;
    QList<ShowIntervalTiming> sidecarTimingIntervals;
    std::optional<double> sidecarShowEndCue;
};

// The reports sheet's inputs for one take.
struct PlaybackReportBatchInputs {
    QString showName;
    QString sessionType;
    QString showNumber;
    QDateTime date;
    QList<CueEvent> cues;
    QList<NoteEvent> notes;
    ShowTimingCues timing;
    std::optional<QUrl> videoURL;
    QList<LTCSection> ltcSections;
    std::function<std::optional<QString>(const LTCSection&)> sectionName;
    SessionSummaryExportOptions options;
    std::optional<ShowRunTimes> previousRunTimes;
    QList<double> missingCues;
};

// What the session summary and report sheets are given about the loaded take
// beyond its own metadata: its run label from the library, the previous
// run's times and the lighting cues that run fired but this take did not
// (both from the project's other recordings), and the project section of an
// LTC stretch. No widgets, no state; main thread (the lists are the
// managers' own).
class PlaybackReportSources {
public:
    // "S3", "T1"…; empty without a loaded take, a library entry, or a run
    // number ("—").
    static QString runLabel(const std::optional<QUrl>& loaded, const QList<LibraryRecording>& library);
    // The loaded take's file name, by which the project's earlier recordings
    // are searched (SummaryReportInputs).
    static std::optional<QString> takeFileName(const std::optional<QUrl>& loaded);
    // The project section an LTC stretch falls in, for the report sheet.
    static std::function<std::optional<QString>(const LTCSection&)> sectionName(const QList<TimecodeSection>& sections);

    // What the loaded take gives both sheets.
    struct Take {
        std::optional<QUrl> loaded;
        std::optional<SidecarData> metadata;
        QList<CueEvent> cues;
        QList<NoteEvent> notes;
        QList<ShowEvent> showEvents;
        QList<LTCSection> ltcSections;
        QString runLabel;
    };
    // The summary sheet's fields; without metadata the date is `now`.
    static PlaybackSummarySheetInputs summaryInputs(const Take& take, const QDateTime& now);
    // The reports sheet's fields. `cueTrend` is the cue timing across the
    // project's recordings (read off the main thread by the caller).
    struct Project {
        QList<ProjectRecording> recordings;
        QList<TimecodeSection> sections;
        std::optional<QDateTime> nextCurtain;
        QString companyName;
        std::optional<QByteArray> logoPNGData;
        QList<CueTimingTrendRow> cueTrend;
    };
    static PlaybackReportBatchInputs reportInputs(const Take& take, const Project& project, const QDateTime& now);
};

}  // namespace corvallet
