/*
 * Runs the dialog that turns one recorded session into a PDF summary. Control passes from
 * beginExport, through an optional request for a written overview, to exportPDF, which has the
 * remaining data read, and then to gathered, which asks for a path, draws the page, closes the
 * dialog and starts the write. The waits in between are asynchronous, so m_generation and m_closed
 * decide whether an answer still counts when it arrives. The preview and the page both take their
 * running times from effectiveTiming, where values stored with the recording win over the
 * project's.
 */
#include "ui/exportsheets/ExportTimingSheet.h"

#include "appstate/AppState.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/Tasks.h"
#include "foundation/TextFormat.h"
#include "log/AlertCenter.h"
#include "log/AppLog.h"
#include "project/ProjectManager.h"
#include "reports/SessionSummaryPDFView.h"
#include "reports/ReportWrite.h"
#include "reports/SessionSummaryPdf.h"
#include "ui/exportsheets/ReportElsewherePanel.h"
#include "ui/exportsheets/ExportSheetStyle.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QCoro/QCoroTask>

namespace corvallet {

// The order matters here: the preview is built before refresh reads its "empty" property, and
// every box and button that refresh touches exists before the first signal is connected to it.
ExportTimingSheet::ExportTimingSheet(Inputs inputs, Links links, QWidget* parent)
    : QDialog(parent), m_inputs(std::move(inputs)), m_links(std::move(links))
{
    setObjectName(QStringLiteral("ExportTimingSheet"));
    setFixedWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(ExportSheetStyle::text(tr("Export Session Summary"),
                                             Typography::font(Typography::TextStyle::Title2, Typography::Weight::Bold),
                                             Palette::primary()));
    QLabel* intro = ExportSheetStyle::text(
        tr("Running times come from the show timing in Project Settings. Choose what to include in the PDF."),
        Typography::font(Typography::TextStyle::Callout), Palette::secondary());
    intro->setWordWrap(true);
    header->addWidget(intro);
    column->addLayout(header);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    m_preview = new QWidget;
    m_preview->setObjectName(QStringLiteral("runningTimesPreview"));
    // Built once from the timing at opening. The settings button below closes the sheet, so a
    // preview never has to follow timing edited there.
    buildPreview(m_preview);
    column->addWidget(m_preview);

    m_notice = new QGroupBox;
    auto* notice = new QHBoxLayout(m_notice);
    notice->setSpacing(10);
    auto* noticeTexts = new QVBoxLayout;
    noticeTexts->setSpacing(4);
    noticeTexts->addWidget(ExportSheetStyle::text(tr("No show timing set"),
                                                  Typography::font(Typography::TextStyle::Callout, Typography::Weight::Semibold),
                                                  Palette::primary()));
    noticeTexts->addWidget(ExportSheetStyle::caption(
        tr("Set the start, interval, and end cues in Project Settings to include running times. This is optional. The "
           "report exports without them."),
        Palette::secondary()));
    notice->addLayout(noticeTexts, 1);
    auto* settings = new QPushButton(tr("Project Settings…"));
    // Buttons in a QDialog are auto-default unless told otherwise, so Enter could press this one
    // instead of the export button.
    settings->setAutoDefault(false);
    connect(settings, &QPushButton::clicked, this, [this] {
        // The project is told first, because closeSheet hands control to the owner's onClose.
        if (m_links.project)
            m_links.project->setShowProjectSettings(true);
        closeSheet();
    });
    notice->addWidget(settings, 0, Qt::AlignTop);
    column->addWidget(m_notice);

    auto* options = new QGroupBox;
    auto* optionsColumn = new QVBoxLayout(options);
    optionsColumn->setSpacing(8);
    optionsColumn->addWidget(ExportSheetStyle::heading(QStringLiteral("INCLUDE IN PDF")));
    m_cueList = new QCheckBox(tr("Cue list"));
    m_everyLX = new QCheckBox(tr("Show every LX cue"));
    m_snapshots = new QCheckBox(tr("Snapshots"));
    m_notes = new QCheckBox(tr("Notes"));
    m_events = new QCheckBox(tr("Events (time of day)"));
    m_positions = new QCheckBox(tr("Position / automation moves"));
    for (QCheckBox* box : {m_cueList, m_everyLX, m_snapshots, m_notes, m_events, m_positions})
        optionsColumn->addWidget(box);
    m_ai = new QCheckBox(tr("AI summary"));
    m_ai->setToolTip(tr("Adds a written overview at the top of the report. Requires a signed-in account and internet."));
    auto* aiBlock = new QWidget;
    auto* aiLayout = new QVBoxLayout(aiBlock);
    aiLayout->setContentsMargins(0, 2, 0, 0);
    aiLayout->setSpacing(1);
    aiLayout->addWidget(m_ai);
    aiLayout->addWidget(ExportSheetStyle::caption(
        tr("Adds a written overview at the top of the report. Requires a signed-in account and internet."),
        Palette::secondary()));
    // Decided once: the session type comes from m_inputs, which does not change after
    // construction. A hidden box stays unchecked unless code checks it through aiSummaryBox, and
    // beginExport asks offersAISummary again for that case.
    aiBlock->setVisible(offersAISummary());
    optionsColumn->addWidget(aiBlock);
    column->addWidget(options);

    // The remembered choices, then every change stored at once.
    if (AppState* state = m_links.appState) {
        // Restored before the toggled connections below are made, so loading the remembered
        // choices does not write them straight back. The AI box is not among them and starts
        // unchecked each time.
        m_everyLX->setChecked(state->sessionReportIncludeEveryLXCue());
        m_cueList->setChecked(state->sessionReportIncludeCueList());
        m_snapshots->setChecked(state->sessionReportIncludeSnapshots());
        m_notes->setChecked(state->sessionReportIncludeNotes());
        m_events->setChecked(state->sessionReportIncludeEvents());
        m_positions->setChecked(state->sessionReportIncludePositionEvents());
        // The connections live as long as the sheet, which does not own the state. The weak
        // pointer turns a toggle after the state's end into a no-op.
        const QPointer<AppState> weak(state);
        const auto store = [this, weak](QCheckBox* box, void (AppState::*setter)(bool)) {
            connect(box, &QCheckBox::toggled, this, [weak, setter](bool on) {
                if (weak)
                    (weak->*setter)(on);
            });
        };
        store(m_everyLX, &AppState::setSessionReportIncludeEveryLXCue);
        store(m_cueList, &AppState::setSessionReportIncludeCueList);
        store(m_snapshots, &AppState::setSessionReportIncludeSnapshots);
        store(m_notes, &AppState::setSessionReportIncludeNotes);
        store(m_events, &AppState::setSessionReportIncludeEvents);
        store(m_positions, &AppState::setSessionReportIncludePositionEvents);
    } else {
        // With no stored choices, these four start checked, while events and position moves stay
        // off.
        for (QCheckBox* box : {m_cueList, m_everyLX, m_snapshots, m_notes})
            box->setChecked(true);
    }
    // Connected after the boxes are set, so restoring them does not run refresh; the call at the
    // end of the constructor covers the initial state.
    connect(m_cueList, &QCheckBox::toggled, this, &ExportTimingSheet::refresh);

    auto* divider2 = new QFrame;
    divider2->setFrameShape(QFrame::HLine);
    column->addWidget(divider2);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cancel = new QPushButton(tr("Cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &ExportTimingSheet::closeSheet);
    m_export = new QPushButton(tr("Export PDF…"));
    ExportSheetStyle::makeProminent(m_export);
    connect(m_export, &QPushButton::clicked, this, &ExportTimingSheet::beginExport);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_export);
    column->addLayout(buttons);
    refresh();
}

// Answers still on their way test m_closed after the QPointer, so one that arrives while the sheet
// is being torn down is dropped too. Unlike closeSheet, this does not call onClose.
ExportTimingSheet::~ExportTimingSheet()
{
    m_closed = true;
}

// Fills the holder with one captioned value per segment, then the total and the curtain-to-curtain
// time where they exist. m_cells keeps the value labels only, in that order, without the captions.
void ExportTimingSheet::buildPreview(QWidget* holder)
{
    const ShowRunningTimes running = ShowRunningTimes::compute(m_inputs.cues, effectiveTiming());
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    // The selector matches the object name set in the constructor, so the tint stays on the holder
    // and is not inherited by the labels inside. Renaming one means renaming the other.
    holder->setStyleSheet(QStringLiteral("QWidget#runningTimesPreview { background: rgba(59,110,246,20); border-radius: 8px; }"));
    if (running.segments.isEmpty() && !running.total) {
        // Timing can be set and still give nothing to show, for example when no cue matches it.
        // refresh reads this property to keep the empty box hidden even though hasShowTiming is
        // true.
        holder->setProperty("empty", true);
        return;
    }
    layout->addWidget(ExportSheetStyle::heading(QStringLiteral("RUNNING TIMES")));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    QList<std::pair<QString, double>> cells;
    for (const ShowDurationSegment& segment : running.segments)
        cells.append({segment.label, segment.duration.value_or(0)});
    if (running.total)
        cells.append({QStringLiteral("RUNNING"), *running.total});
    if (running.curtainToCurtain)
        cells.append({QStringLiteral("CURTAIN TO CURTAIN"), *running.curtainToCurtain});
    for (int i = 0; i < cells.size(); ++i) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(1);
        cell->addWidget(ExportSheetStyle::text(cells[i].first, Typography::monospacedFont(7, Typography::Weight::Bold),
                                               Palette::secondary()));
        QLabel* value = ExportSheetStyle::text(formatClockDuration(cells[i].second),
                                               Typography::monospacedFont(13, Typography::Weight::Semibold), Palette::primary());
        m_cells.append(value);
        cell->addWidget(value);
        // Four cells to a row, filled left to right: with three segments, a total and a
        // curtain-to-curtain time, the fifth cell (i = 4) lands in row 1, column 0.
        grid->addLayout(cell, i / 4, i % 4, Qt::AlignLeft);
    }
    layout->addLayout(grid);
}

// True as soon as any one of start, end or intervals is known from either source. The recording's
// cues are optionals tested for presence, so a start cue of 0 counts as set.
bool ExportTimingSheet::hasShowTiming() const
{
    const ProjectManager* project = m_links.project;
    const bool start = m_inputs.sidecarShowStartCue || (project && project->showStartCue());
    const bool end = m_inputs.sidecarShowEndCue || (project && project->showEndCue());
    const bool intervals = !m_inputs.sidecarTimingIntervals.isEmpty() || (project && !project->timingIntervals().isEmpty());
    return start || end || intervals;
}

// Each of the three parts falls back on its own, so the result can mix sources. With a recorded
// start of 12 and no recorded end, and a project start of 5 and end of 90, the timing runs from 12
// to 90. An empty interval list counts as not recorded, so the project's intervals are used.
ShowTimingCues ExportTimingSheet::effectiveTiming() const
{
    const ProjectManager* project = m_links.project;
    ShowTimingCues timing;
    timing.showStartCue = m_inputs.sidecarShowStartCue ? m_inputs.sidecarShowStartCue
                                                       : (project ? project->showStartCue() : std::nullopt);
    timing.intervals = !m_inputs.sidecarTimingIntervals.isEmpty()
                           ? m_inputs.sidecarTimingIntervals
                           : (project ? project->timingIntervals() : QList<ShowIntervalTiming>());
    timing.showEndCue = m_inputs.sidecarShowEndCue ? m_inputs.sidecarShowEndCue
                                                   : (project ? project->showEndCue() : std::nullopt);
    return timing;
}

// Surrounding spaces are ignored but case is not: " Show " qualifies, "show" does not.
bool ExportTimingSheet::offersAISummary() const
{
    const QString type = m_inputs.sessionType.trimmed();
    return type == QLatin1String("Dress Rehearsal") || type == QLatin1String("Show");
}

void ExportTimingSheet::beginExport()
{
    // m_generating stops a second request while an overview is pending, also when this is called
    // directly and not through the disabled button.
    if (m_generating || m_closed)
        return;
    if (m_ai->isChecked() && offersAISummary() && m_links.requestSummary) {
        // No token source and no token both become an empty string; the request is still made and
        // left to answer for itself.
        const QString token = m_links.accessToken ? m_links.accessToken().value_or(QString()) : QString();
        const ShowRunningTimes running = ShowRunningTimes::compute(m_inputs.cues, effectiveTiming());
        AIShowSummary::Input input;
        input.cues = m_inputs.cues;
        input.notes = m_inputs.notes;
        input.showEvents = m_inputs.showEvents;
        input.runTimes = running;
        input.showName = m_inputs.showName;
        input.sessionType = m_inputs.sessionType;
        // The curtain-to-curtain time is preferred; the running total stands in only when that is
        // absent, and the value stays empty if neither is known.
        input.durationSeconds = running.curtainToCurtain ? running.curtainToCurtain : running.total;
        m_generating = true;
        refresh();
        // The number marks this request as the current one. closeSheet and each later exportPDF
        // raise it, so an answer carrying 1 is ignored once the counter stands at 2.
        const quint64 generation = ++m_generation;
        const QPointer<ExportTimingSheet> self(this);
        m_links.requestSummary(input, token, [self, generation](std::optional<QString> summary) {
            // A sheet closed meanwhile has cancelled the rest.
            if (!self || self->m_closed || self->m_generation != generation)
                return;
            // Cleared before going on, so the button gets its normal label back; exportPDF then
            // disables it again. A missing overview becomes an empty one, and the export continues
            // without it.
            self->m_generating = false;
            self->refresh();
            self->exportPDF(summary.value_or(QString()));
        });
        return;
    }
    exportPDF(QString());
}

// Collects what the readers need as plain values while still on the main thread, then waits for
// them. Both routes below end in the same callback, so gathered does not know which one supplied
// the data.
void ExportTimingSheet::exportPDF(const QString& overview)
{
    GatherRequest request;
    if (m_inputs.videoURL)
        request.fileName = QFileInfo(m_inputs.videoURL->toLocalFile()).fileName();
    request.cues = m_inputs.cues;
    request.startCue = effectiveTiming().showStartCue;
    request.videoURL = m_inputs.videoURL;
    request.includeSnapshots = m_snapshots->isChecked();
    // Not enabled again on success or cancel, since gathered closes the sheet on every path.
    m_export->setEnabled(false);
    const quint64 generation = ++m_generation;
    const QPointer<ExportTimingSheet> self(this);
    // Takes a fresh number, so starting another gather makes the answer to an earlier one stale.
    const auto done = [self, generation, overview](Gathered reads) {
        if (!self || self->m_closed || self->m_generation != generation)
            return;
        self->gathered(overview, std::move(reads));
    };
    if (m_links.gather) {
        m_links.gather(request, done);
        return;
    }
    // Without the project's readers: the stills only, read on the take's
    // folder's queue.
    FolderQueues::run(request.videoURL ? FolderQueues::folderOf(request.videoURL->toLocalFile()) : QString(),
                      [request, done, handBack = m_handBack.way()] {
                          // Runs on the folder's queue and touches only the copied request, never
                          // the widgets. The other fields of Gathered stay empty on this route.
                          Gathered reads;
                          reads.snapshots = noteSnapshotsForSummary(request.videoURL, request.includeSnapshots);
                          // The result is posted back because the callback opens a panel and reads
                          // the boxes, which must happen on the main thread.
                          handBack.post([done, reads = std::move(reads)] { done(reads); });
                      });
}

void ExportTimingSheet::gathered(const QString& overview, Gathered reads)
{
    FilePanels::SaveOptions save;
    save.suggestedName = sessionSummaryPDFFileName(m_inputs.showName, m_inputs.date);
    save.allowedExtensions = {QStringLiteral("pdf")};
    const FilePanels::SaveResult chosen = FilePanels::shared().runSavePanel(save, this);
    // Copied so that it can still be called once the sheet has closed, including from the write
    // task at the end.
    const auto finishedWith = m_links.onFinished;
    // Dismissing the panel ends the whole export: the sheet closes and the owner hears that no
    // file was made. m_closed is tested again because the sheet may have been closed while the
    // panel was up.
    if (!chosen || chosen->isEmpty() || m_closed) {
        closeSheet();
        if (finishedWith)
            finishedWith(std::nullopt);
        return;
    }
    const QString path = FilePanels::withRequiredExtension(*chosen, save.allowedExtensions);

    SessionSummaryExportOptions options;
    options.includeEveryLXCue = m_everyLX->isChecked();
    options.includeCueList = m_cueList->isChecked();
    options.includeSnapshots = m_snapshots->isChecked();
    options.includeNotes = m_notes->isChecked();
    options.includeEvents = m_events->isChecked();
    options.includePositionEvents = m_positions->isChecked();
    if (AppState* state = m_links.appState) {
        options.companyName = state->sessionReportCompanyName();
        options.logoPNGData = state->sessionReportLogoData();
    }
    options.showNumber = m_inputs.showNumber;
    options.showEvents = m_inputs.showEvents;
    if (m_links.project)
        options.scheduledCurtain = m_links.project->nextCurtainTime();
    options.aiSummary = overview;
    options.cueTrend = reads.cueTrend;

    SessionSummaryPDFView page;
    page.cues = m_inputs.cues;
    // Unchecked notes are withheld from the page altogether, in addition to the option being off.
    page.notes = options.includeNotes ? m_inputs.notes : QList<NoteEvent>{};
    page.showName = m_inputs.showName;
    page.sessionType = m_inputs.sessionType;
    page.date = m_inputs.date;
    page.runTimes = ShowRunningTimes::compute(m_inputs.cues, effectiveTiming());
    page.snapshots = reads.snapshots;
    page.options = options;
    page.previousRunTimes = reads.previousRunTimes;
    page.missingCues = reads.missingCues;
    page.violations = reads.violations;
    page.drawAnnotationShapes = m_links.drawAnnotationShapes;
    // Drawn here (text needs the main thread); written by a worker.
    const std::optional<QByteArray> data = renderSessionSummaryPDF(page, summaryGeneratedStamp(QDateTime::currentDateTime()));
    // By now the PDF is complete in memory, so the sheet can go before the slower disk write.
    // Success or failure then reaches the owner through finishedWith.
    closeSheet();
    if (!data) {
        applog::error(QStringLiteral("pdf"), QStringLiteral("Session summary PDF: render failed"), true);
        if (finishedWith)
            finishedWith(std::nullopt);
        return;
    }
    // Written on the chosen folder's queue within its bound (ReportWrite):
    // a folder that does not answer is said, and the summary offered to be
    // saved elsewhere.
    const auto track = m_links.trackExport;
    ReportWrite::Request write;
    write.path = path;
    write.bytes = *data;
    write.what = QStringLiteral("the session summary ") + QFileInfo(path).fileName();
    write.alerts = &AlertCenter::shared();
    write.chooseElsewhere = chooseReportElsewhere;
    // The task holds its own copies of the request and callbacks and does not use the sheet, which
    // may be gone before the write ends.
    spawnOnMain([write = std::move(write), track, finishedWith]() -> QCoro::Task<void> {
        QCoro::Task<Expected<QString>> saving = ReportWrite::write(write);
        const Expected<QString> written = co_await saving;
        if (written) {
            applog::info(QStringLiteral("pdf"), QStringLiteral("Exported session summary PDF: ") + *written);
            if (track)
                track(QStringLiteral("report"));
        } else {
            applog::error(QStringLiteral("pdf"),
                          QStringLiteral("Session summary PDF export failed: ") + written.error().message, true);
        }
        if (finishedWith)
            finishedWith(written ? std::optional<QString>(*written) : std::nullopt);
    });
}

// Repeat calls do nothing, so onClose runs at most once. The flag is set and the number raised
// before the owner is called, so a call back into the sheet from onClose already finds it closed.
// An owner that sets onClose must take the dialog down itself, because reject is used only without
// one.
void ExportTimingSheet::closeSheet()
{
    if (m_closed)
        return;
    m_closed = true;
    ++m_generation;
    m_generating = false;
    if (m_links.onClose)
        m_links.onClose();
    else
        reject();
}

// Derives visibility and button state from the current fields, so it can be called at any time.
// The notice and the preview are never shown together, and both are hidden when timing is set but
// yields no running times.
void ExportTimingSheet::refresh()
{
    const bool timing = hasShowTiming();
    m_notice->setVisible(!timing);
    m_preview->setVisible(timing && !m_preview->property("empty").toBool());
    // Only disabled, not unchecked: the choice for single LX cues survives switching the cue list
    // off and on.
    m_everyLX->setEnabled(m_cueList->isChecked());
    m_export->setEnabled(!m_generating);
    m_export->setText(m_generating ? tr("Generating summary…") : tr("Export PDF…"));
}

}  // namespace corvallet
