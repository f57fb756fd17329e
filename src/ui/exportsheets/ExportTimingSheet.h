#pragma once

#include "foundation/MainThread.h"
#include "model/CueEvent.h"
#include "model/NoteEvent.h"
#include "model/ShowEvent.h"
#include "model/ShowIntervalTiming.h"
#include "project/ShowRunTimes.h"
#include "reports/AIShowSummary.h"
#include "reports/ShowRunningTimes.h"
#include "statistics/CueTimingTrendRow.h"
#include "tracking/SafeZoneViolation.h"

#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <QMap>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPainter;
class QPushButton;
class QWidget;

namespace corvallet {

class AppState;
class ProjectManager;
class AnnotationShape;

// "Export Session Summary": the running times of the recording under review
// as a preview, the choice of what the PDF holds (remembered), an optional
// written overview from the cloud service, then the save panel and the PDF.
// What the page needs from other takes and the disk (the previous run, the
// missed cues, the cue trend, the safe-zone scan, the stills) is gathered
// off the main thread before the panel opens; the page is drawn on the main
// thread and written by a worker. Closing the sheet while the overview is
// being asked for cancels the rest: no panel opens after the sheet is gone.
class ExportTimingSheet : public QDialog {
    Q_OBJECT

public:
    struct Inputs {
        QString showName;
        QString sessionType;
        QString showNumber;
        QDateTime date;
        QList<CueEvent> cues;
        QList<NoteEvent> notes;
        QList<ShowEvent> showEvents;
        std::optional<QUrl> videoURL;
        std::optional<double> sidecarShowStartCue;
        QList<ShowIntervalTiming> sidecarTimingIntervals;
        std::optional<double> sidecarShowEndCue;
    };

    // What the page takes from beyond the recording, read on a worker.
    struct Gathered {
        std::optional<ShowRunTimes> previousRunTimes;
        QList<double> missingCues;
        QList<CueTimingTrendRow> cueTrend;
        QList<SafeZoneViolation> violations;
        QMap<QString, QImage> snapshots;
    };
    struct GatherRequest {
        std::optional<QString> fileName;
        QList<CueEvent> cues;
        std::optional<double> startCue;
        std::optional<QUrl> videoURL;
        bool includeSnapshots = false;
    };

    struct Links {
        AppState* appState = nullptr;         // the remembered choices, company name and logo
        ProjectManager* project = nullptr;    // show timing, curtain, project settings
        std::function<std::optional<QString>()> accessToken;
        // Asks for the written overview; answers on the main thread. None: no overview.
        std::function<void(const AIShowSummary::Input& input, const QString& token,
                           std::function<void(std::optional<QString>)> done)>
            requestSummary;
        // Reads the rest off the main thread; answers on the main thread.
        // None: the stills only.
        std::function<void(const GatherRequest& request, std::function<void(Gathered)> done)> gather;
        std::function<void(QPainter& painter, const QList<AnnotationShape>& shapes, const QRectF& frame)> drawAnnotationShapes;
        // The usage event "export_done" with its kind.
        std::function<void(const QString& kind)> trackExport;
        std::function<void()> onClose;
        // The page was written (path) or not (none); after the sheet closed.
        std::function<void(std::optional<QString> path)> onFinished;
    };

    ExportTimingSheet(Inputs inputs, Links links, QWidget* parent = nullptr);
    ~ExportTimingSheet() override;

    bool hasShowTiming() const;
    ShowTimingCues effectiveTiming() const;
    bool offersAISummary() const;
    bool isGeneratingSummary() const { return m_generating; }
    void beginExport();
    void closeSheet();

    QCheckBox* cueListBox() const { return m_cueList; }
    QCheckBox* everyLXCueBox() const { return m_everyLX; }
    QCheckBox* snapshotsBox() const { return m_snapshots; }
    QCheckBox* notesBox() const { return m_notes; }
    QCheckBox* eventsBox() const { return m_events; }
    QCheckBox* positionBox() const { return m_positions; }
    QCheckBox* aiSummaryBox() const { return m_ai; }
    QWidget* runningTimesPreview() const { return m_preview; }
    QWidget* noTimingNotice() const { return m_notice; }
    QList<QLabel*> previewCells() const { return m_cells; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void exportPDF(const QString& overview);
    void gathered(const QString& overview, Gathered reads);
    void buildPreview(QWidget* holder);
    void refresh();

    Inputs m_inputs;
    Links m_links;
    bool m_generating = false;
    bool m_closed = false;
    quint64 m_generation = 0;

    QWidget* m_preview = nullptr;
    QWidget* m_notice = nullptr;
    QList<QLabel*> m_cells;
    QCheckBox* m_cueList = nullptr;
    QCheckBox* m_everyLX = nullptr;
    QCheckBox* m_snapshots = nullptr;
    QCheckBox* m_notes = nullptr;
    QCheckBox* m_events = nullptr;
    QCheckBox* m_positions = nullptr;
    QCheckBox* m_ai = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_export = nullptr;
    // The folder work's way back to this sheet, ended with it: none reaches
    // the main thread after it.
    MainHandBack m_handBack;
};

}  // namespace corvallet
