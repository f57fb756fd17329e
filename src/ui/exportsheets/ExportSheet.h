#pragma once

#include "export/ExportRequest.h"
#include "export/ExportSheetModel.h"
#include "foundation/MainThread.h"
#include "ui/exportsheets/ExportSheetEngine.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QComboBox;
class QGraphicsOpacityEffect;
class QStackedWidget;
class QTimer;

namespace corvallet {

class ExportAudioRoutingPicker;
class ExportTimelineView;
class FrameGrabber;
class ProjectManager;
class SegmentedControl;
class ToggleSwitch;
class UserDefaults;

// The clip export sheet: cuts a clip out of one recording on a strip of
// frames with a preview, chooses the output (a copy at the original quality
// or a re-encode), the audio, the cue metadata and a watermark, then writes
// it through the export engine with its progress and cancel. The rules live
// in ExportSheetModel; this is its view and the jobs that feed it (source
// facts, free space, preview and strip frames, the run), all off the main
// thread and applied on it while the sheet exists.
class ExportSheet : public QDialog {
    Q_OBJECT

public:
    struct Links {
        UserDefaults* defaults = nullptr;  // required
        // The project's remembered watermark; none: neither read nor stored.
        ProjectManager* project = nullptr;
        // The writer; none: ExportSheetEngine::standard().
        ExportSheetEngine::Run engine;
        // Shows a written file in the file manager; none: the application's Workspace.
        std::function<void(const QString& file)> reveal;
        // Closes the sheet (the presenter clears its request).
        std::function<void()> onClose;
        // Where the encoder probe may try its file; empty: the temporary folder.
        QString probeFolder;
    };

    ExportSheet(const ExportRequest& request, Links links, QWidget* parent = nullptr);
    ~ExportSheet() override;

    ExportSheetModel& model() { return *m_model; }
    const QHash<int, QImage>& stripFrames() const { return m_stripFrames; }
    const QImage& rawFrame() const { return m_rawFrame; }
    const QImage& shownFrame() const { return m_shownFrame; }

    // The pieces tests drive.
    QPushButton* exportButton() const { return m_export; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* revealButton() const { return m_reveal; }
    QPushButton* closeButton() const { return m_close; }
    QLineEdit* inField() const { return m_inField; }
    QLineEdit* outField() const { return m_outField; }
    QLineEdit* inCueField() const { return m_inCueField; }
    QLineEdit* watermarkTextField() const { return m_watermarkText; }
    QCheckBox* watermarkToggle() const { return m_watermarkOn; }
    SegmentedControl* bitRateControl() const { return m_bitRate; }
    SegmentedControl* resolutionControl() const { return m_resolution; }
    QCheckBox* metadataToggle() const { return m_metadata; }
    ExportTimelineView* strip() const { return m_strip; }
    ExportAudioRoutingPicker* audioPicker() const { return m_audio; }
    QLabel* progressLabel() const { return m_progressText; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QLabel* watermarkHint() const { return m_watermarkHint; }
    QLabel* summaryLine() const { return m_summary; }
    QLabel* finishedDetail() const { return m_finishedDetail; }
    QLabel* previewBadge() const { return m_badge; }
    bool isLoaded() const { return !m_model->loadingAudio(); }

    // Export…: the save panel, then the run.
    void startExport();
    void cancelAndClose();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildEditor();
    QWidget* buildPictureColumn();
    QWidget* buildSettingsColumn();
    QWidget* buildProgress();
    QWidget* buildFinished();
    void load();
    void watchFreeSpace();
    void refresh();
    void schedulePreview();
    void runPreviewJob();
    void scheduleStrip();
    void runStripJob();
    void refreshShownFrame();
    void showPreview();
    void runExport(const QString& destination, bool replaceApproved);

    std::unique_ptr<ExportSheetModel> m_model;
    Links m_links;
    QThreadPool m_frames;  // one decode at a time, ahead of the sheet's end
    std::shared_ptr<FrameGrabber> m_previewGrabber;
    std::shared_ptr<FrameGrabber> m_stripGrabber;
    quint64 m_previewGeneration = 0;
    quint64 m_stripGeneration = 0;
    QString m_stripKey;
    QString m_signature;
    std::pair<double, bool> m_frameKey{-1, false};
    QImage m_rawFrame;
    QImage m_shownFrame;
    QHash<int, QImage> m_stripFrames;
    std::shared_ptr<ExportCancel> m_runCancel;
    QElapsedTimer m_runClock;
    QTimer* m_previewTimer = nullptr;
    QTimer* m_stripTimer = nullptr;
    QTimer* m_spaceTimer = nullptr;
    QTimer* m_progressTick = nullptr;
    bool m_closed = false;
    qint64 m_finishedBytes = 0;
    QString m_finishedSound;  // what the written file holds of sound

    QStackedWidget* m_main = nullptr;
    QLabel* m_preview = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_readout = nullptr;
    QLabel* m_readoutDetail = nullptr;
    ExportTimelineView* m_strip = nullptr;
    QLabel* m_length = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_scope = nullptr;
    QLineEdit* m_inField = nullptr;
    QLineEdit* m_outField = nullptr;
    QLineEdit* m_inCueField = nullptr;
    QLineEdit* m_outCueField = nullptr;
    QWidget* m_inCueRow = nullptr;
    QWidget* m_outCueRow = nullptr;
    QLabel* m_inDetail = nullptr;
    QLabel* m_outDetail = nullptr;
    SegmentedControl* m_bitRate = nullptr;
    QLabel* m_mbpsUnit = nullptr;
    QWidget* m_resolutionRow = nullptr;
    QGraphicsOpacityEffect* m_resolutionFade = nullptr;
    SegmentedControl* m_resolution = nullptr;
    ExportAudioRoutingPicker* m_audio = nullptr;
    QCheckBox* m_metadata = nullptr;
    QCheckBox* m_watermarkOn = nullptr;
    QWidget* m_watermarkRows = nullptr;
    SegmentedControl* m_watermarkKind = nullptr;
    QWidget* m_logoRow = nullptr;
    QLabel* m_logoName = nullptr;
    QLineEdit* m_watermarkText = nullptr;
    QComboBox* m_position = nullptr;
    QSlider* m_opacity = nullptr;
    QLabel* m_opacityValue = nullptr;
    QSlider* m_size = nullptr;
    QLabel* m_sizeValue = nullptr;
    QLabel* m_watermarkHint = nullptr;
    QLabel* m_progressPreview = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_progressText = nullptr;
    QLabel* m_timeLeft = nullptr;
    QLabel* m_finishedName = nullptr;
    QLabel* m_finishedDetail = nullptr;
    QLabel* m_spaceLabel = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_reveal = nullptr;
    QPushButton* m_close = nullptr;
    // The workers' way back to this sheet (its folder's reads, the frames,
    // the run): ended with it, so none reaches the main thread after it.
    MainHandBack m_handBack;
};

}  // namespace corvallet
