#pragma once

#include "model/LTCSection.h"
#include "model/TimecodeSection.h"
#include "ui/environment/Environment.h"
#include "ui/kit/State.h"
#include "export/ExportRequest.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QToolButton;

namespace corvallet {

class CueManager;
class RefreshCoalescer;
class RowList;
class SheetPresenter;
class Spinner;
class Ticker;
class TimecodeSectionRow;
class TimecodeSectionsPeers;

// The timecode panel of the playback screen: the loaded recording's LTC
// stretches, each with the project's named section that covers it (named
// sections are stored in show timecode, so a name applies to every recording
// passing through its span), the section editor, the sections CSV import, the
// batch clip export and the timecode report. Main thread.
class TimecodeListPanel : public QWidget {
    Q_OBJECT

public:
    // The section editor while it is open: a fresh id for every opening.
    struct SectionEditor {
        QUuid id;
        std::optional<QUuid> existingID;
        QString name;
        QString startLTC;
        QString endLTC;
        bool operator==(const SectionEditor&) const = default;
    };
    using BatchProgress = std::pair<int, int>;  // done, total

    // `env` must carry the application state and the project manager;
    // `peers` stands for the player and the cloud notes client.
    TimecodeListPanel(Environment& env, TimecodeSectionsPeers& peers, std::function<void(double)> onJump,
                      QWidget* parent = nullptr);
    ~TimecodeListPanel() override;

    // ---- View state --------------------------------------------------------
    State<std::optional<QString>> importResultMessage;
    State<std::optional<QUuid>> exportingSectionID;
    State<std::optional<QString>> exportErrorMessage;
    State<std::optional<SectionEditor>> editorSection;
    State<bool> showBatchExport{false};
    QStringList batchTrackNames;
    State<std::optional<BatchProgress>> batchProgress;

    // ---- Sections ----------------------------------------------------------
    std::optional<TimecodeSection> namedSection(const LTCSection& segment) const;
    void saveSection(const SectionEditor& editor, const QString& name, const QString& start, const QString& end);
    void deleteSection(const SectionEditor& editor);
    void cancelEditor();
    void nameSectionAtPlayhead();
    void openEditor(const LTCSection& segment);

    // ---- Rows ----------------------------------------------------------------
    std::optional<int> currentSegmentIndex() const;
    void jumpToSegmentStart(const LTCSection& segment);
    void exportSegment(const LTCSection& segment, int index);
    static double segmentProgress(const LTCSection& segment, double time);
    static QColor segmentColor(int index);
    static QString durationText(double seconds, double fps);
    static QString recordingTimeText(double seconds);
    // "-Act1", "-Section3": the clip name suffix of a stretch.
    static QString exportNameSuffix(const std::optional<TimecodeSection>& named, int index);

    // ---- Import, batch clips, report -----------------------------------------
    void importSectionsCSV();
    // The import of a chosen file (after the open panel).
    void importSectionsCSVFile(const QString& path);
    // UTF-8, UTF-16 with a byte-order mark, else Windows-1252/Latin-1; none
    // when the file cannot be read or holds binary data.
    static std::optional<QString> readCSVText(const QString& path);
    void prepareBatchExport();
    void loadBatchTrackNames(int trackCount);
    void exportSectionsAsClips(const QList<int>& indices, double before, double after, const QList<int>& trackSlots);
    void exportTimecodeReport();
    // The report text of the loaded recording.
    QString timecodeReportCSV() const;

    // ---- Widgets (tests) -------------------------------------------------------
    QToolButton* importButton() const { return m_import; }
    QToolButton* clipExportButton() const { return m_clipExport; }
    QToolButton* reportButton() const { return m_report; }
    QToolButton* nameButton() const { return m_name; }
    QLabel* countLabel() const { return m_count; }
    QLabel* progressLabel() const { return m_progressText; }
    QLabel* emptyText() const { return m_emptyText; }
    RowList* rows() const { return m_rows; }
    TimecodeSectionRow* rowAt(int index) const;
    SheetPresenter* editorPresenter() const { return m_editorSheet; }
    SheetPresenter* batchPresenter() const { return m_batchSheet; }
    bool showsEmptyState() const;
    void refreshNow();

signals:
    // A stretch handed to clip export; the wiring opens the export sheet.
    void segmentExportRequested(const corvallet::ExportRequest& request);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void updateRow(TimecodeSectionRow* row, const LTCSection& segment, int index, std::optional<int> current);
    void postNotices();
    void tickCurrentRow();
    QList<TimecodeSection> projectSections() const;
    CueManager* cueManager() const;

    Environment& m_env;
    QPointer<TimecodeSectionsPeers> m_peers;
    std::function<void(double)> m_onJump;
    QList<LTCSection> m_shownSegments;

    QToolButton* m_import = nullptr;
    QToolButton* m_clipExport = nullptr;
    QWidget* m_progress = nullptr;
    QLabel* m_progressText = nullptr;
    Spinner* m_progressSpinner = nullptr;
    QToolButton* m_report = nullptr;
    QToolButton* m_name = nullptr;
    QLabel* m_count = nullptr;
    RowList* m_rows = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyText = nullptr;
    SheetPresenter* m_editorSheet = nullptr;
    SheetPresenter* m_batchSheet = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
    Ticker* m_ticker = nullptr;
};

}  // namespace corvallet
