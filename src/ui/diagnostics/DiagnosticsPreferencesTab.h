#pragma once

#include "diagnostics/BlackBoxReport.h"
#include "diagnostics/DiagnosticsSummary.h"
#include "model/AppStateTypes.h"
#include "osc/ConsoleType.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace corvallet {

class AppLogManager;
class AppState;
class CueManager;
class MIDIInputManager;
class OSCManager;
class OutputAuditLog;
class OutputAuditView;
class PlayerManager;
class ProjectManager;
class RefreshCoalescer;
class SerialQueue;

// The preferences window's "Diagnostics" tab: a read-only column of cards
// showing what the station has loaded and receives right now (playback, cue
// load, signals), the application log with its newest lines, the bug report
// action and the output audit trail. It reads the application's managers and
// never creates one; every change they publish redraws the rows.
class DiagnosticsPreferencesTab : public QWidget {
    Q_OBJECT
public:
    // The application's shared managers (none may be absent).
    struct Managers {
        AppState* appState = nullptr;
        CueManager* cueManager = nullptr;
        PlayerManager* player = nullptr;
        OSCManager* oscManager = nullptr;
        MIDIInputManager* midiManager = nullptr;
        ProjectManager* projectManager = nullptr;
        AppLogManager* appLog = nullptr;
        OutputAuditLog* outputAudit = nullptr;
    };
    using Row = QPair<QString, QString>;

    DiagnosticsPreferencesTab(const Managers& managers, QWidget* parent = nullptr);
    ~DiagnosticsPreferencesTab() override;

    static QString tabTitle() { return QStringLiteral("Diagnostics"); }
    static QString tabSymbol() { return QStringLiteral("list.bullet.rectangle"); }
    static constexpr int liveLogLines = 120;

    // The rows' texts, computed from published values (pure, for any state).
    struct PlaybackState {
        std::optional<QString> loadedPath;
        double duration = 0;
        double fps = 0;
        QString currentTimecode;
        int ltcSectionCount = 0;
    };
    static QList<Row> playbackRows(const PlaybackState& state);
    static QString ltcExtractionText(bool loaded, int ltcSectionCount);
    static QList<Row> cueLoadRows(int cueCount, const std::optional<QString>& metadataPath, bool metadataExists,
                                  bool recoveryExists, const std::optional<QString>& lightingCue);
    struct SignalsState {
        LTCStatus ltc = LTCStatus::noSignal;
        std::optional<double> detectedFps;
        bool cueInputListening = false;
        bool remoteControlListening = false;
        std::optional<ConsoleType> console;
        bool midiListening = false;
        QStringList midiSources;
    };
    static QList<Row> signalsRows(const SignalsState& state);
    static QString consoleName(const std::optional<ConsoleType>& console);
    // Where a saved bug report went: "on the Desktop" only when it is there
    // (the report falls back to the home folder on a computer without one).
    static QString savedReportText(const QString& archive, const QString& desktopFolder);

    // What the cards show now, from the managers.
    QList<Row> shownPlaybackRows() const;
    QList<Row> shownCueLoadRows() const;
    QList<Row> shownSignalsRows() const;
    // The live box's lines ("No log entries yet" alone when the log is empty).
    QStringList shownLogLines() const;
    // The status line under the header; none before the first press.
    std::optional<QString> bugReportStatus() const { return m_bugReportStatus; }
    // The summary the bug report carries, from the managers now.
    DiagnosticsSummaryInputs summaryInputs() const;

    // Options for the report (the archive's folder, the sample); the stacks
    // are always left out while a take records or finalises.
    void setReportOptions(const BlackBoxReport::Options& options) { m_reportOptions = options; }
    // The options a press hands the report now.
    BlackBoxReport::Options bugReportOptions() const;

    QPushButton* saveBugReportButton() const { return m_saveBugReport; }
    QPushButton* revealLogsButton() const { return m_revealLogs; }
    QLabel* statusLabel() const { return m_status; }
    QPlainTextEdit* liveLogBox() const { return m_logBox; }
    OutputAuditView* outputAuditView() const { return m_outputAudit; }

    void saveBugReport();
    void revealLogs();
    void refresh();

signals:
    // After a report's outcome is shown.
    void bugReportFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void checkCueFiles();
    QWidget* card(QWidget* content);
    QWidget* titledSection(const QString& title, const QString& symbol, QVBoxLayout** rows);
    void fillRows(QVBoxLayout* rows, QList<QWidget*>& shown, const QList<Row>& values);
    void refreshLog();
    void setStatus(const QString& text);

    Managers m_managers;
    BlackBoxReport::Options m_reportOptions;
    std::optional<QString> m_bugReportStatus;
    QVBoxLayout* m_playbackRows = nullptr;
    QVBoxLayout* m_cueLoadRows = nullptr;
    QVBoxLayout* m_signalsRows = nullptr;
    QList<QWidget*> m_playbackShown;
    QList<QWidget*> m_cueLoadShown;
    QList<QWidget*> m_signalsShown;
    QLabel* m_status = nullptr;
    QLabel* m_logPath = nullptr;
    QPlainTextEdit* m_logBox = nullptr;
    QStringList m_logLines;
    QPushButton* m_saveBugReport = nullptr;
    QPushButton* m_revealLogs = nullptr;
    OutputAuditView* m_outputAudit = nullptr;
    RefreshCoalescer* m_rows = nullptr;
    RefreshCoalescer* m_log = nullptr;
    std::unique_ptr<SerialQueue> m_files;
    quint64 m_fileCheck = 0;
    bool m_metadataExists = false;
    bool m_recoveryExists = false;
};

}  // namespace corvallet
