/*
 * Runs a three-page dialog whose state is m_step, which only moves forward: choose, running, done.
 * The check boxes edit m_selected; chooseFolderAndGenerate() turns that set and a picked folder
 * into one batch, whose progress callback moves the mark on the running page and whose completion
 * callback stores the results and builds the last page. After a state change refresh() brings the
 * step line, the visible page and the buttons into line with it. The batch callbacks hold a
 * guarded pointer, and both closing and destroying the sheet cancel the batch.
 */
#include "ui/exportsheets/GenerateReportsSheet.h"
#include "ui/kit/PlainLabel.h"

#include "ui/exportsheets/ExportSheetStyle.h"
#include "platform/desktop/Workspace.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace corvallet {

namespace {

QFrame* generateReportsDivider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    return line;
}

}  // namespace

GenerateReportsSheet::GenerateReportsSheet(ReportBatchInputs inputs, Links links, QWidget* parent)
    : QDialog(parent), m_inputs(std::move(inputs)), m_links(std::move(links))
{
    setObjectName(QStringLiteral("GenerateReportsSheet"));
    setFixedWidth(520);
    const QList<ReportKind> available = m_inputs.availableKinds();
    // Each available report starts ticked, so the person unticks what is not wanted.
    m_selected = QSet<ReportKind>(available.cbegin(), available.cend());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(18, 14, 18, 14);
    header->setSpacing(4);
    header->addWidget(ExportSheetStyle::text(tr("Generate Reports"), Typography::systemFont(15, Typography::Weight::Semibold),
                                             Palette::primary()));
    m_stepLabel = ExportSheetStyle::text(QString(), Typography::systemFont(11), Palette::secondary());
    header->addWidget(m_stepLabel);
    column->addLayout(header);
    column->addWidget(generateReportsDivider());

    m_body = new QStackedWidget;
    auto* choose = new QWidget;
    auto* chooseLayout = new QVBoxLayout(choose);
    chooseLayout->setContentsMargins(18, 14, 18, 14);
    chooseLayout->setSpacing(10);
    // Unavailable kinds get a row too: the box is disabled and the reason, in orange, takes the
    // place of the description.
    for (const ReportKind kind : allReportKinds()) {
        auto* row = new QHBoxLayout;
        auto* box = new QCheckBox;
        box->setChecked(m_selected.contains(kind));
        const std::optional<QString> reason = m_inputs.unavailableReason(kind);
        box->setEnabled(!reason);
        // Connected after setChecked(), so building the rows never calls refresh() while the
        // footer buttons it uses are still null.
        connect(box, &QCheckBox::toggled, this, [this, kind](bool on) {
            if (on)
                m_selected.insert(kind);
            else
                m_selected.remove(kind);
            refresh();
        });
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(ExportSheetStyle::text(title(kind), Typography::systemFont(12, Typography::Weight::Medium),
                                                reason ? Palette::tertiary() : Palette::primary()));
        texts->addWidget(ExportSheetStyle::text(reason.value_or(description(kind)), Typography::systemFont(10),
                                                reason ? Palette::orange() : Palette::secondary()));
        row->addWidget(box, 0, Qt::AlignTop);
        row->addLayout(texts, 1);
        chooseLayout->addLayout(row);
        m_boxes.append(box);
    }
    chooseLayout->addStretch(1);
    // The pages must be added in the order of Step (choose 0, running 1, done 2), because
    // refresh() uses the enum value as the page index.
    m_body->addWidget(choose);

    auto* running = new QWidget;
    m_runningRows = new QVBoxLayout(running);
    m_runningRows->setContentsMargins(18, 14, 18, 14);
    m_runningRows->setSpacing(12);
    m_body->addWidget(running);

    auto* done = new QWidget;
    m_resultRows = new QVBoxLayout(done);
    m_resultRows->setContentsMargins(18, 14, 18, 14);
    m_resultRows->setSpacing(10);
    m_body->addWidget(done);
    column->addWidget(m_body);
    column->addWidget(generateReportsDivider());

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(18, 12, 18, 12);
    m_reveal = new QPushButton(tr("Show in Folder"));
    // Push buttons in a QDialog are auto-default unless told otherwise, which would let Enter
    // press this one while it has focus.
    m_reveal->setAutoDefault(false);
    connect(m_reveal, &QPushButton::clicked, this, &GenerateReportsSheet::revealInFolder);
    footer->addWidget(m_reveal);
    footer->addStretch(1);
    // Shared by Cancel and Done. m_closed is set before anything else runs, so a second click, or
    // a close triggered from inside onClose, does not notify twice. When onClose is set the dialog
    // does not accept itself; taking it off the screen is then up to that callback.
    const auto close = [this] {
        if (m_closed)
            return;
        m_closed = true;
        // A batch still running stops before its next report.
        if (m_batch)
            m_batch->cancel();
        if (m_links.onClose)
            m_links.onClose();
        else
            accept();
    };
    m_cancel = new QPushButton(tr("Cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, close);
    m_choose = new QPushButton(tr("Choose Folder…"));
    ExportSheetStyle::makeProminent(m_choose);
    connect(m_choose, &QPushButton::clicked, this, &GenerateReportsSheet::chooseFolderAndGenerate);
    m_done = new QPushButton(tr("Done"));
    ExportSheetStyle::makeProminent(m_done);
    connect(m_done, &QPushButton::clicked, this, close);
    footer->addWidget(m_cancel);
    footer->addWidget(m_choose);
    footer->addWidget(m_done);
    column->addLayout(footer);
    // Has to come last, since refresh() uses the labels, pages and buttons created above.
    refresh();
}

// Covers a sheet destroyed without passing through the close lambda. After a normal close the same
// handle can be cancelled a second time here.
GenerateReportsSheet::~GenerateReportsSheet()
{
    if (m_batch)
        m_batch->cancel();
}

QString GenerateReportsSheet::title(ReportKind kind)
{
    switch (kind) {
    case ReportKind::sessionSummary:
        return tr("Session Report");
    case ReportKind::timecodeReport:
        return tr("Timecode Report");
    case ReportKind::cueListCSV:
        return tr("Cue List (CSV)");
    case ReportKind::cueListFDX:
        return tr("Cue List (Final Draft)");
    }
    // Reached only by a value outside the enumerators. Leaving out a default label lets compilers
    // warn when a new kind has no case.
    return {};
}

QString GenerateReportsSheet::description(ReportKind kind)
{
    switch (kind) {
    case ReportKind::sessionSummary:
        return tr("The full PDF, run-of-show timing, cue list, notes and snapshots.");
    case ReportKind::timecodeReport:
        return tr("Every timecode block with its range, duration and the LX cues inside it.");
    case ReportKind::cueListCSV:
        return tr("Every cue and note as a spreadsheet.");
    case ReportKind::cueListFDX:
        return tr("Cues and notes as a Final Draft script.");
    }
    return {};
}

QString GenerateReportsSheet::stepLine(Step step)
{
    switch (step) {
    case Step::choose:
        return tr("Step 1 of 3, choose which reports to produce.");
    case Step::running:
        return tr("Step 2 of 3, writing reports…");
    case Step::done:
        return tr("Step 3 of 3, finished.");
    }
    return {};
}

// A QSet has no dependable iteration order, so the full list is walked and filtered instead. The
// running rows and the batch both take their order from here, which keeps them in agreement.
QList<ReportKind> GenerateReportsSheet::orderedSelection() const
{
    QList<ReportKind> kinds;
    for (const ReportKind kind : allReportKinds()) {
        if (m_selected.contains(kind))
            kinds.append(kind);
    }
    return kinds;
}

void GenerateReportsSheet::chooseFolderAndGenerate()
{
    // m_step never returns to choose, so this also limits a sheet to one batch.
    if (m_step != Step::choose || m_selected.isEmpty())
        return;
    FilePanels::OpenOptions options;
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.prompt = tr("Generate");
    options.message = tr("Choose a folder for this recording's reports.");
    // Starts the panel beside the recording: a video at /shows/a.mov opens it in /shows. Without a
    // video the panel's own starting directory applies.
    if (m_inputs.videoPath)
        options.directory = QFileInfo(*m_inputs.videoPath).absolutePath();
    const FilePanels::OpenResult chosen = FilePanels::shared().runOpenPanel(options, this);
    // m_closed is read after the panel returns, so that a sheet closed while the panel was up does
    // not start writing. A cancelled panel leaves the step at choose, and the person can try
    // again.
    if (!chosen || chosen->isEmpty() || m_closed)
        return;
    m_folder = chosen->first();
    // The step and the rows are in place before write() is called, so the first progress callback
    // finds its mark already built.
    m_step = Step::running;
    showRunning();
    refresh();
    // The callbacks may arrive after the sheet has been deleted. QPointer turns null at that
    // point, where a captured this would dangle.
    const QPointer<GenerateReportsSheet> self(this);
    const auto write = m_links.write ? m_links.write : &ReportBatch::write;
    m_batch = write(
        orderedSelection(), m_inputs, *m_folder,
        [self](ReportKind kind) {
            if (!self)
                return;
            self->m_current = kind;
            self->showRunning();
        },
        [self](QList<ReportResult> results) {
            if (!self)
                return;
            // The order matters: showResults() reads m_results, and refresh() then switches to the
            // finished page once its rows exist.
            self->m_current.reset();
            self->m_results = std::move(results);
            self->m_step = Step::done;
            self->showResults();
            self->refresh();
        });
}

void GenerateReportsSheet::revealInFolder()
{
    // Collects only results that have a path: of three reports with one lacking a path, two are
    // shown. When none has a path the chosen folder is shown instead, and before a folder is
    // chosen the call does nothing.
    QStringList paths;
    for (const ReportResult& result : m_results) {
        if (result.path)
            paths.append(*result.path);
    }
    if (paths.isEmpty() && m_folder)
        paths.append(*m_folder);
    if (paths.isEmpty())
        return;
    if (m_links.reveal)
        m_links.reveal(paths);
    else
        Workspace::shared().revealFiles(paths);
}

void GenerateReportsSheet::showRunning()
{
    // The first call builds one row per selected kind; later calls, one per progress report, find
    // the marks there and only repaint them.
    if (m_runningMarks.isEmpty()) {
        for (const ReportKind kind : orderedSelection()) {
            auto* row = new QHBoxLayout;
            row->setSpacing(9);
            auto* mark = new PlainLabel;
            row->addWidget(mark);
            row->addWidget(ExportSheetStyle::text(title(kind), Typography::systemFont(12), Palette::primary()));
            row->addStretch(1);
            m_runningRows->addLayout(row);
            m_runningMarks.append({kind, mark});
        }
        m_runningRows->addStretch(1);
    }
    for (const auto& [kind, mark] : m_runningMarks) {
        // An empty m_current equals no kind, so before the first progress report every mark reads
        // as waiting. With reports A and B and m_current at B, B gets the arrows and A the plain
        // circle again.
        const bool now = m_current == kind;
        mark->setObjectName(now ? QStringLiteral("writing") : QStringLiteral("waiting"));
        mark->setPixmap(SymbolIcon::pixmap(now ? QStringLiteral("arrow.triangle.2.circlepath") : QStringLiteral("circle"),
                                           14, now ? Palette::accent() : Palette::tertiary(), devicePixelRatioF()));
    }
}

// Appends rows without clearing old ones, so it must run once per sheet; the completion callback
// is its only caller.
void GenerateReportsSheet::showResults()
{
    bool any = false;
    for (const ReportResult& result : m_results) {
        const bool ok = result.succeeded();
        any = any || ok;
        auto* row = new QHBoxLayout;
        row->setSpacing(9);
        auto* mark = new PlainLabel;
        mark->setPixmap(SymbolIcon::pixmap(ok ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle.fill"),
                                           14, ok ? Palette::green() : Palette::orange(), devicePixelRatioF()));
        row->addWidget(mark);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(ExportSheetStyle::text(title(result.kind), Typography::systemFont(12, Typography::Weight::Medium),
                                                Palette::primary()));
        // The file name if there is a path, else the writer's error, else a plain "Failed", so the
        // line is never left without a reason.
        const QString detail = result.path ? QFileInfo(*result.path).fileName() : result.error.value_or(tr("Failed"));
        QLabel* detailLabel = ExportSheetStyle::text(detail, Typography::systemFont(10), ok ? Palette::secondary() : Palette::orange());
        texts->addWidget(detailLabel);
        m_details.append(detailLabel);
        row->addLayout(texts, 1);
        m_resultRows->addLayout(row);
    }
    m_empty = ExportSheetStyle::text(tr("Nothing was written."), Typography::systemFont(11), Palette::secondary());
    // Starts from false, so the line appears for an empty result list as well as for a batch in
    // which each report failed; failed rows stay visible above it.
    m_empty->setVisible(!any);
    m_resultRows->addWidget(m_empty);
    m_resultRows->addStretch(1);
}

// Safe to repeat, as it only derives widget state from m_step, m_selected and m_folder. Choosing
// shows Cancel and Choose Folder, running shows Cancel greyed out, and done shows Done with Show
// in Folder.
void GenerateReportsSheet::refresh()
{
    m_stepLabel->setText(stepLine(m_step));
    m_body->setCurrentIndex(int(m_step));
    m_reveal->setVisible(m_step == Step::done && m_folder.has_value());
    m_cancel->setVisible(m_step != Step::done);
    m_cancel->setEnabled(m_step == Step::choose);
    m_choose->setVisible(m_step == Step::choose);
    // Unticking the last box disables the button, matching the empty-selection check in
    // chooseFolderAndGenerate().
    m_choose->setEnabled(!m_selected.isEmpty());
    m_done->setVisible(m_step == Step::done);
}

}  // namespace corvallet
