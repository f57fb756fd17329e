/*
 * Shows the result of a calling run and exports it as a PDF, with or without a certificate. The
 * constructor builds the whole dialog from m_inputs; later only the caller field and the verify
 * button change. Both exports meet in exportPDF(), which asks for a path, has document() gather
 * the page and passes it to writeInBackground(), whose outcome returns as exportFinished().
 * verifyAndExport() first awaits a certificate in a coroutine, with m_exporting barring a second
 * run and m_cancel ending it when the sheet goes away.
 */
#include "ui/trainer/CallScorecardSheet.h"

#include "ui/trainer/CallLaneCard.h"

#include "foundation/DialogTracker.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "log/AppLogManager.h"
#include "trainer/TrainerAttestClient.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PdfPages.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/trainer/TrainerSheetParts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

namespace {

QFrame* scorecardDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

PlainLabel* scorecardLabel(const QString& text, const QFont& font, QWidget* parent, const QColor& colour = QColor())
{
    return TrainerSheetParts::label(text, font, parent, colour);
}

QColor scorecardSecondary()
{
    return TrainerSheetParts::secondaryColor();
}

}  // namespace

// Matches the exact capital letter; every other text, an empty one included, falls through to red.
QColor CallScorecardSheet::gradeColor(const QString& grade)
{
    if (grade == QLatin1String("A"))
        return Palette::green();
    if (grade == QLatin1String("B"))
        return Palette::mint();
    if (grade == QLatin1String("C"))
        return Palette::yellow();
    if (grade == QLatin1String("D"))
        return Palette::orange();
    return Palette::red();
}

// The lane cards' colours, so a department and a grade look the same on the
// screen and in its scorecard.
QColor CallScorecardSheet::typeColor(CallType type)
{
    return CallLaneCard::laneColour(type);
}

QColor CallScorecardSheet::callGradeColor(CallGrade grade)
{
    return CallLaneCard::gradeColour(grade);
}

// A show called Demo proposes Demo-scorecard.pdf, and an empty show name proposes
// calling-scorecard.pdf.
QString CallScorecardSheet::proposedFileName(const QString& showName)
{
    return (showName.isEmpty() ? QStringLiteral("calling") : showName) + QStringLiteral("-scorecard.pdf");
}

QString CallScorecardSheet::deltaText(const std::optional<int>& deltaMs)
{
    // The test is for a present value, not a nonzero one: 0 ms prints +0.0s, while a call without
    // a delta prints a dash.
    return deltaMs ? QString::asprintf("%+.1fs", *deltaMs / 1000.0) : QStringLiteral("\u2014");
}

// Strips spaces and tabs from both ends and leaves other characters, such as line breaks, in
// place. For a space, "ab" and a tab, start stops at 1 and end at 3, so mid(1, 2) returns "ab". In
// blank text start reaches end, the second loop does not run and the result is empty.
QString CallScorecardSheet::trimmedCaller(const QString& caller)
{
    qsizetype start = 0;
    qsizetype end = caller.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(caller.at(start)))
        ++start;
    while (end > start && blank(caller.at(end - 1)))
        --end;
    return caller.mid(start, end - start);
}

CallScorecardSheet::CallScorecardSheet(Inputs inputs, QWidget* parent) : QDialog(parent), m_inputs(std::move(inputs))
{
    setObjectName(objectNameForSheet());
    setWindowTitle(QStringLiteral("Scorecard"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(580);
    // The inputs parameter was moved from in the initialiser list, so the constructor reads the
    // member from here on.
    const CallScorecard& card = m_inputs.card;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(scorecardLabel(QStringLiteral("Scorecard"),
                                     Typography::font(Typography::TextStyle::Title2, Typography::Weight::Bold), this));
    // An empty show name leaves the line out instead of keeping a blank row under the title.
    if (!m_inputs.showName.isEmpty()) {
        auto* show = scorecardLabel(m_inputs.showName, Typography::font(Typography::TextStyle::Caption), this,
                                    scorecardSecondary());
        show->setObjectName(QStringLiteral("showName"));
        titles->addWidget(show);
    }
    header->addLayout(titles);
    header->addStretch(1);
    auto* grade = scorecardLabel(card.grade, Typography::systemFont(40, Typography::Weight::Black), this,
                                 gradeColor(card.grade));
    grade->setObjectName(QStringLiteral("grade"));
    header->addWidget(grade);
    column->addLayout(header);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(24);
    tiles->addStretch(1);
    tiles->addWidget(tile(QString::number(card.totalScore), QStringLiteral("Score")));
    // accuracyPct is already on a scale of 100 and is only rounded: 87.6 prints 88%.
    tiles->addWidget(tile(QString::asprintf("%.0f%%", card.accuracyPct), QStringLiteral("Accuracy")));
    tiles->addWidget(tile(QString::number(card.bestStreak), QStringLiteral("Best streak")));
    // The average is in milliseconds and is shown in seconds: 1200 prints 1.2s.
    tiles->addWidget(tile(QString::asprintf("%.1fs", card.avgAbsDeltaMs / 1000.0), QStringLiteral("Avg \u0394")));
    tiles->addWidget(tile(QString::number(card.misses), QStringLiteral("Misses")));
    tiles->addWidget(tile(QString::number(card.wrongCalls), QStringLiteral("Wrong")));
    tiles->addWidget(tile(QString::number(card.videoShownPct) + QLatin1Char('%'), QStringLiteral("Video shown")));
    tiles->addStretch(1);
    column->addLayout(tiles);

    column->addWidget(scorecardDivider(this));
    column->addWidget(scorecardLabel(QStringLiteral("By type"), Typography::font(Typography::TextStyle::Headline), this));
    for (const CallTypeBreakdown& row : card.byType)
        column->addWidget(typeRow(row));
    column->addWidget(scorecardDivider(this));
    column->addWidget(scorecardLabel(QStringLiteral("Calls"), Typography::font(Typography::TextStyle::Headline), this));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("calls"));
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(220);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(2);
    // callRow() creates each row as a child of the sheet; adding it to this layout moves it under
    // the scrolled list.
    for (const ScoredCall& call : card.calls)
        listColumn->addWidget(callRow(call));
    // Keeps a short list at the top of the viewport instead of spreading its rows over the full
    // height.
    listColumn->addStretch(1);
    // Called once the list has its layout, which QScrollArea needs for the content to show.
    scroll->setWidget(list);
    column->addWidget(scroll);

    auto* callerRow = new QHBoxLayout;
    callerRow->addWidget(scorecardLabel(QStringLiteral("Caller"), Typography::font(Typography::TextStyle::Callout), this,
                                        scorecardSecondary()));
    m_callerField = new QLineEdit(m_inputs.caller, this);
    m_callerField->setObjectName(QStringLiteral("caller"));
    m_callerField->setPlaceholderText(QStringLiteral("Your name, printed on the certificate"));
    callerRow->addWidget(m_callerField, 1);
    column->addLayout(callerRow);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* exportButton = new QPushButton(SymbolIcon::icon(QStringLiteral("doc.richtext"), palette().buttonText().color()),
                                         QStringLiteral("Export PDF"), this);
    exportButton->setObjectName(QStringLiteral("exportPDF"));
    // Push buttons in a dialog are auto-default, so Return in the caller field could press one.
    // Turning that off here and on the verify button keeps Return from starting an export.
    exportButton->setAutoDefault(false);
    // A QPushButton reads a lone ampersand as a shortcut mark, so this label goes through
    // plainButtonText(), both here and when setExporting() restores it.
    m_verifyButton = new QPushButton(SymbolIcon::icon(QStringLiteral("checkmark.seal"), palette().buttonText().color()),
                                     plainButtonText(QStringLiteral("Verify & Export")), this);
    m_verifyButton->setObjectName(QStringLiteral("verifyAndExport"));
    m_verifyButton->setAutoDefault(false);
    // A run without calls cannot be verified; setExporting() repeats this condition so that
    // finishing an export does not enable the button.
    m_verifyButton->setEnabled(!card.calls.isEmpty());
    QPushButton* done = TrainerSheetParts::doneButton(this, m_inputs.onClose);
    buttons->addWidget(exportButton);
    buttons->addWidget(m_verifyButton);
    buttons->addStretch(1);
    buttons->addWidget(done);
    column->addLayout(buttons);

    // The plain export passes no certificate, and the lambda also drops the checked flag that
    // clicked() carries.
    connect(exportButton, &QPushButton::clicked, this, [this] { exportPDF(std::nullopt); });
    connect(m_verifyButton, &QPushButton::clicked, this, &CallScorecardSheet::verifyAndExport);
}

CallScorecardSheet::~CallScorecardSheet()
{
    // Tells a pending certificate request to stop. A PDF write already handed over is not
    // cancelled; only its result goes unreported.
    m_cancel.cancel();
}

QString CallScorecardSheet::caller() const
{
    return m_callerField->text();
}

QWidget* CallScorecardSheet::tile(const QString& value, const QString& caption)
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* number = scorecardLabel(value, Typography::monospacedFont(18, Typography::Weight::Bold), box);
    number->setAlignment(Qt::AlignHCenter);
    // The object name is built from the caption, so rewording a caption also changes the name by
    // which the tile's number can be found.
    number->setObjectName(QStringLiteral("tile:") + caption);
    auto* label = scorecardLabel(caption, Typography::font(Typography::TextStyle::Caption2), box, scorecardSecondary());
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(number);
    column->addWidget(label);
    return box;
}

QWidget* CallScorecardSheet::typeRow(const CallTypeBreakdown& row)
{
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("type:") + rawValue(row.type));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    const QFont callout = Typography::font(Typography::TextStyle::Callout);
    auto* name = scorecardLabel(label(row.type), callout, line, typeColor(row.type));
    // Fixed widths line the columns up across rows, since each row has a layout of its own.
    name->setFixedWidth(70);
    // With 7 good calls out of 9 this reads 7/9 on point.
    auto* good = scorecardLabel(QStringLiteral("%1/%2 on point").arg(row.good).arg(row.total), callout, line);
    good->setFixedWidth(130);
    layout->addWidget(name);
    layout->addWidget(good);
    layout->addWidget(scorecardLabel(QStringLiteral("%1 missed").arg(row.misses), callout, line, scorecardSecondary()));
    layout->addStretch(1);
    layout->addWidget(scorecardLabel(QStringLiteral("avg ") + QString::asprintf("%.1fs", row.avgAbsDeltaMs / 1000.0),
                                     Typography::monospacedFont(callout.pixelSize()), line, scorecardSecondary()));
    return line;
}

QWidget* CallScorecardSheet::callRow(const ScoredCall& call)
{
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("call"));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QFont caption = Typography::font(Typography::TextStyle::Caption);
    auto* dot = new PlainLabel(line);
    // The pixmap is sized in device pixels and tagged with the ratio, so drawing still uses 8 by 8
    // units: at a ratio of 2 it holds 16 by 16 pixels and the dot stays sharp.
    QPixmap circle(8 * devicePixelRatioF(), 8 * devicePixelRatioF());
    circle.setDevicePixelRatio(devicePixelRatioF());
    // A new pixmap starts with undefined content, so it is cleared before the circle is drawn.
    circle.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is handed to the label; a pixmap should not
        // be copied while it is being painted on.
        QPainter painter(&circle);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(callGradeColor(call.grade));
        painter.drawEllipse(QRectF(0, 0, 8, 8));
    }
    dot->setPixmap(circle);
    dot->setFixedSize(8, 8);
    auto* chip = scorecardLabel(label(call.type) + QLatin1Char(' ') + TrainerAttestClient::chipNumber(call), caption, line);
    chip->setFixedWidth(90);
    auto* grade = scorecardLabel(rawValue(call.grade), caption, line, scorecardSecondary());
    grade->setFixedWidth(70);
    // A missing delta shows its dash in the secondary colour, so real offsets stand out.
    auto* delta = scorecardLabel(deltaText(call.deltaMs), Typography::monospacedFont(caption.pixelSize()), line,
                                 call.deltaMs ? QColor() : scorecardSecondary());
    delta->setObjectName(QStringLiteral("delta"));
    layout->addWidget(dot);
    layout->addWidget(chip);
    layout->addWidget(grade);
    layout->addStretch(1);
    layout->addWidget(delta);
    return line;
}

void CallScorecardSheet::setExporting(bool on)
{
    // Returning on an unchanged state means exportingChanged() is emitted only for a real switch.
    if (m_exporting == on)
        return;
    m_exporting = on;
    m_verifyButton->setText(on ? QStringLiteral("Signing\u2026") : plainButtonText(QStringLiteral("Verify & Export")));
    m_verifyButton->setEnabled(!on && !m_inputs.card.calls.isEmpty());
    emit exportingChanged();
}

// Collects everything the PDF needs into a value that no longer depends on the sheet, so it can be
// written elsewhere. Without a certificate the QR image, address, hash and meta line keep their
// defaults.
CallReportDocument CallScorecardSheet::document(const std::optional<TrainerCertificate::Info>& certificate) const
{
    CallReportDocument page;
    page.card = m_inputs.card;
    page.showName = m_inputs.showName;
    page.caller = caller();
    page.date = QDateTime::currentDateTime();
    page.companyName = m_inputs.companyName;
    page.logoPath = m_inputs.logoPath;
    page.logoData = m_inputs.logoData;
    page.passPercent = m_inputs.passPercent;
    if (certificate) {
        page.qrImage = certificate->qrImage;
        page.verifyURL = certificate->verifyURL;
        page.fileHash = certificate->fileHash;
        page.fileMetaLine = certificate->metaLine;
    }
    return page;
}

// Has to stay static: the queued job in writeInBackground() calls it without a sheet, which may be
// gone by then.
Expected<void> CallScorecardSheet::writePDF(const CallReportDocument& page, const QString& path)
{
    return page.writePDF(path);
}

void CallScorecardSheet::exportPDF(const std::optional<TrainerCertificate::Info>& certificate)
{
    FilePanels::SaveOptions options;
    options.suggestedName = proposedFileName(m_inputs.showName);
    options.allowedExtensions = {QStringLiteral("pdf")};
    const FilePanels::SaveResult chosen = FilePanels::shared().runSavePanel(options, this);
    // Without a chosen path the export ends here: nothing is written and exportFinished() is not
    // emitted.
    if (!chosen || chosen->isEmpty())
        return;
    // The extension is checked against the same list the panel was given, so the two cannot drift
    // apart.
    writeInBackground(document(certificate), FilePanels::withRequiredExtension(*chosen, options.allowedExtensions));
}

void CallScorecardSheet::writeInBackground(CallReportDocument page, const QString& path)
{
    // The sheet may be closed while the file is being written. The job therefore works on its own
    // copies of the page and path, and the guarded pointer is tested only in the callback that
    // reports back.
    QPointer<CallScorecardSheet> self(this);
    FolderQueues::run(FolderQueues::folderOf(path), [self, handBack = m_handBack.way(), page = std::move(page), path] {
        const Expected<void> written = writePDF(page, path);
        if (!written)
            AppLogManager::shared().warn(QStringLiteral("calling"),
                                         QStringLiteral("Scorecard PDF not written: ") + written.error().message);
        // Only success or failure travels back to the sheet; the error message goes to the log.
        const bool ok = bool(written);
        handBack.post([self, path, ok] {
            if (self)
                emit self->exportFinished(path, ok);
        });
    });
}

void CallScorecardSheet::verifyAndExport()
{
    // The verify button is disabled during a run, but this also turns away a call that does not
    // come from the button.
    if (m_exporting)
        return;
    const QString name = caller();
    // Trimming serves only this test, so a name made of spaces and tabs is refused, while an
    // accepted name is passed on as typed.
    if (trimmedCaller(name).isEmpty()) {
        DialogTracker::shared().runModalAlert(
            {QStringLiteral("Add your name first"),
             QStringLiteral("The certificate needs a caller name to show who the result belongs to."),
             DialogTracker::ModalAlert::Style::warning,
             {QStringLiteral("OK")}});
        return;
    }
    // Set before the coroutine starts, so that a second call is already refused while the first
    // one waits.
    setExporting(true);
    QPointer<CallScorecardSheet> self(this);
    // The coroutine gets its own copy of the inputs and does not read the sheet's members while it
    // waits.
    const Inputs inputs = m_inputs;
    spawnOnMain(
        [self, inputs, name](CancelToken cancel) -> QCoro::Task<void> {
            QCoro::Task<Expected<TrainerCertificate::Info>> creating = TrainerCertificate::create(
                inputs.card, name, inputs.showName, inputs.recordingURL, inputs.cueCount, cancel, inputs.route);
            const Expected<TrainerCertificate::Info> info = co_await creating;
            // The sheet may have been deleted or the run cancelled during the wait, so this comes
            // before any use of self.
            if (!self || cancel.isCancelled())
                co_return;
            // Ends the signing state before a save panel or an alert opens, so the button does not
            // read Signing while either is up.
            self->setExporting(false);
            // A certificate goes on to the save panel; a failure shows its message and writes no
            // file, leaving the sheet ready for another try.
            if (info) {
                self->exportPDF(*info);
                co_return;
            }
            DialogTracker::shared().runModalAlert({QStringLiteral("Couldn't create a verified certificate"),
                                                   info.error().message, DialogTracker::ModalAlert::Style::warning,
                                                   {QStringLiteral("OK")}});
        },
        m_cancel);
}

}  // namespace corvallet
