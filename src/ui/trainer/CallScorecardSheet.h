#pragma once

#include "foundation/Expected.h"
#include "foundation/MainThread.h"
#include "foundation/Tasks.h"
#include "model/CallScorecard.h"
#include "trainer/CallReportDocument.h"
#include "trainer/TrainerCertificate.h"
#include "trainer/TrainerCloud.h"

#include <QByteArray>
#include <QColor>
#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QWidget;

namespace corvallet {

// The scorecard of a finished calling run: the grade, seven statistic tiles,
// the breakdown by department and the scored calls. "Export PDF" writes the
// one-page assessment; "Verify & Export" first has the run certified by the
// cloud service and prints its link, QR code, the recording's digest and a
// line describing the recording. The PDF is drawn and written on the thread
// pool; the certificate request runs under the sheet's token, cancelled when
// the sheet goes. Main thread only.
class CallScorecardSheet : public QDialog {
    Q_OBJECT
public:
    struct Inputs {
        CallScorecard card;
        QString showName;
        QString caller;
        QString companyName;
        QString logoPath;
        std::optional<QByteArray> logoData;
        double passPercent = 70;
        std::optional<QUrl> recordingURL;
        int cueCount = 0;
        std::function<void()> onClose;
        TrainerCloud::Route route = TrainerCloud::sharedRoute();
    };

    explicit CallScorecardSheet(Inputs inputs, QWidget* parent = nullptr);
    ~CallScorecardSheet() override;

    static QString objectNameForSheet() { return QStringLiteral("callScorecardSheet"); }

    // "A" green, "B" mint, "C" yellow, "D" orange, anything else red.
    static QColor gradeColor(const QString& grade);
    static QColor typeColor(CallType type);
    static QColor callGradeColor(CallGrade grade);
    // "<show>-scorecard.pdf", or "calling-scorecard.pdf" without a show name.
    static QString proposedFileName(const QString& showName);
    // "+0.4s", "-1.2s"; "—" without a delta.
    static QString deltaText(const std::optional<int>& deltaMs);
    // Spaces and tabs off both ends (line breaks stay).
    static QString trimmedCaller(const QString& caller);

    bool exporting() const { return m_exporting; }
    QString caller() const;
    // Asks for a destination and writes the page; none: a plain export.
    void exportPDF(const std::optional<TrainerCertificate::Info>& certificate);
    void verifyAndExport();
    // The page of this run at this moment.
    CallReportDocument document(const std::optional<TrainerCertificate::Info>& certificate) const;
    // Writes the page as a one-page PDF of its own size. Blocking.
    static Expected<void> writePDF(const CallReportDocument& page, const QString& path);

signals:
    // A PDF was written (or failed to be) at `path`.
    void exportFinished(const QString& path, bool written);
    void exportingChanged();

private:
    void setExporting(bool on);
    QWidget* tile(const QString& value, const QString& caption);
    QWidget* typeRow(const CallTypeBreakdown& row);
    QWidget* callRow(const ScoredCall& call);
    void writeInBackground(CallReportDocument page, const QString& path);

    Inputs m_inputs;
    bool m_exporting = false;
    CancelToken m_cancel;
    QLineEdit* m_callerField = nullptr;
    QPushButton* m_verifyButton = nullptr;
    // The folder work's way back to this sheet, ended with it: none reaches
    // the main thread after it.
    MainHandBack m_handBack;
};

}  // namespace corvallet
