#pragma once

#include "diagnostics/ConnectivityPips.h"
#include "foundation/Clock.h"
#include "ui/overlays/ShowStateWidgetRenderView.h"
#include "ui/stagedisplay/RackDisplayTexts.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace corvallet {

class AnimatedVisibility;
class AppState;
class ConnectivityPillView;
class CorvalletLiveServer;
class LevelMeterWidget;
class QRCodeView;
class RollingTextLabel;
class RackCapsule;
class RackRecordControl;
class RackStageMessagePill;
class RefreshCoalescer;
class SerialQueue;
class StatusDot;
class Ticker;

// The live status screen of the rack's front panel, laid out on a canvas of
// exactly 1280 by 400 (its host scales it): the programme picture with the
// wordmark, the not-recording badge, the stage message pill, the activity
// toasts and the show-state box; beside it the information column (status,
// session, link pills, cue, meters, and the bottom row of figures, the Live
// Notes code and the record control); a red border while recording (green
// on the panel otherwise) and the operator's message as a banner.
// Widgets are made once; the 4 Hz clock and published changes only set
// texts. Only the record control acts. Main thread.
class RackDisplayView : public QWidget {
    Q_OBJECT

public:
    struct RackToast {
        QUuid id;
        QString icon;  // a symbol name
        QString text;
        QColor tint;
    };
    static constexpr int maxToasts = 5;
    static constexpr int shownToasts = 4;
    static constexpr std::chrono::milliseconds toastLife{4500};

    static QColor recordingRed();
    static QColor noteBlue();

    // A media server's running cues: how many, and the last one's title.
    struct RunningCues {
        int count = 0;
        QString lastNumber;
        QString lastName;
    };
    struct Track {
        QString id;
        QString name;
        bool enabled = true;
    };
    // What the panel reads of the managers other than the application state,
    // at every refresh (published values already in memory).
    struct Figures {
        int notesCount = 0;
        int cloudNoteToasts = 0;
        QString lastCloudNoteAuthor;
        QString lastCloudNoteText;
        RunningCues qlab;
        RunningCues disguise;
        RunningCues millumin;
        QString pixeraLabel;
        QStringList lanViewers;
        QStringList cloudPresence;
        double cpuPercent = 0;
        RackDisplayTexts::LiveNotesLink liveNotes;
        QList<Track> tracks;
        QList<float> trackLevels;
    };
    // The two file-system figures of the recording folder's volume.
    struct Disk {
        std::optional<qint64> freeBytes;       // for the time left
        std::optional<qint64> availableBytes;  // for DISK
        bool operator==(const Disk&) const = default;
    };
    struct Sources {
        std::function<Figures()> figures;
        // The link indicators, with no drive.
        std::function<ConnectivityPips::Inputs()> links;
        // Runs on the view's own queue (a network share may hang); must not
        // touch main-thread objects. Made on the main thread for each reading.
        std::function<std::function<Disk()>()> makeDiskRead;
        ShowStateWidgetRenderView::Source showState;
        // The programme picture; none: black.
        std::function<QWidget*()> makePicture;
        CorvalletLiveServer* liveServer = nullptr;
        // The wall clock (the current time by default).
        std::function<QDateTime()> now;
    };

    RackDisplayView(AppState& state, Sources sources, bool isPreview, Scheduler* scheduler = nullptr,
                    QWidget* parent = nullptr);
    ~RackDisplayView() override;

    bool isPreview() const { return m_isPreview; }
    // Adds one toast (at most five are kept; each leaves 4.5 s after it came).
    void showToast(const QString& icon, const QString& text, const QColor& tint);
    const QList<RackToast>& toasts() const { return m_toasts; }
    // The toasts on screen: the last four, oldest first.
    QStringList shownToastTexts() const;
    // Reads everything again and sets the texts (the 4 Hz clock calls it).
    void refresh();
    void readDisk();

    // The parts, for the tests.
    QString statusWord() const;
    QString elapsed() const;
    QString timecode() const;
    QString sourceLine() const;
    QString sessionLine() const;
    QString showNameText() const;  // empty when hidden
    QString timeLeft() const;
    QString cueNumber() const;
    QString cueLabelText() const;  // empty when hidden
    QString previousRun() const;   // empty when hidden
    QString diskFree() const;
    QString notesCount() const;
    QString viewers() const;  // empty when hidden
    QString cpu() const;
    QColor cpuColor() const;
    QString liveNotesCaption() const;  // "Live Notes off" or the code's caption
    QString liveNotesCode() const;     // the code's content, empty when none
    QStringList meterLabels() const;
    QList<ConnectivityPip> pills() const;
    // The border's colour; none: no border.
    std::optional<QColor> borderColor() const;
    bool showsNotRecordingBadge() const;
    QString bannerText() const;  // empty when hidden
    QColor bannerColor() const;
    QPoint contentOffset() const;
    RackRecordControl* recordControl() const { return m_recordControl; }
    RackStageMessagePill* stageMessagePill() const { return m_pill; }
    ShowStateWidgetRenderView* showStateBox() const { return m_showState; }
    // Widgets made since the view was (to check that refreshes only set texts).
    int widgetsMade() const { return m_widgetsMade; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void buildVideoColumn(QWidget* column);
    QWidget* buildInfoColumn();
    void placeOverlays();
    void watchForToasts(const Figures& figures);
    void updatePills();
    void updateMeters(const Figures& figures);
    void updateToastStack();
    void placeToasts();
    void applyDisk(const Disk& disk);
    void shift();
    QDateTime wallNow() const;
    template <typename T> T* made(T* widget)
    {
        ++m_widgetsMade;
        return widget;
    }

    AppState& m_state;
    Sources m_sources;
    bool m_isPreview;
    Scheduler* m_scheduler;
    QList<RackToast> m_toasts;

    // The last figures seen, for the toasts; none before the first reading.
    std::optional<Figures> m_lastFigures;
    bool m_lastRecording = false;
    int m_lastEncoderTick = 0;

    // The session row's take; empty: to be worked out at the next refresh.
    QString m_takeLabel;
    std::optional<Disk> m_disk;
    bool m_diskReading = false;
    bool m_diskReadAgain = false;
    std::shared_ptr<SerialQueue> m_queue;
    std::shared_ptr<int> m_alive;

    QWidget* m_content = nullptr;
    QWidget* m_video = nullptr;
    QWidget* m_border = nullptr;
    RackCapsule* m_banner = nullptr;
    AnimatedVisibility* m_bannerMotion = nullptr;
    RackCapsule* m_wordmark = nullptr;
    RackCapsule* m_notRecording = nullptr;
    // The toasts on screen, oldest first (those leaving are no longer here).
    struct ToastCapsule {
        QUuid id;
        RackCapsule* capsule = nullptr;
        AnimatedVisibility* motion = nullptr;
    };
    QList<ToastCapsule> m_toastCapsules;
    RackStageMessagePill* m_pill = nullptr;
    ShowStateWidgetRenderView* m_showState = nullptr;

    StatusDot* m_recordingDot = nullptr;
    QLabel* m_statusWord = nullptr;
    QLabel* m_elapsed = nullptr;
    QLabel* m_timecode = nullptr;
    QLabel* m_sourceLine = nullptr;
    QLabel* m_session = nullptr;
    QLabel* m_showDot = nullptr;
    QLabel* m_showName = nullptr;
    QLabel* m_timeLeft = nullptr;
    QWidget* m_links = nullptr;
    QList<ConnectivityPillView*> m_pills;
    RollingTextLabel* m_cueNumber = nullptr;
    QLabel* m_cueLabel = nullptr;
    QLabel* m_previousRun = nullptr;
    QVBoxLayout* m_meterColumn = nullptr;
    QStringList m_meterIDs;
    QList<QLabel*> m_meterLabels;
    QList<LevelMeterWidget*> m_meters;
    QList<int> m_meterIndexes;
    QLabel* m_liveNotesOff = nullptr;
    QLabel* m_diskFree = nullptr;
    QLabel* m_notes = nullptr;
    QWidget* m_viewersStat = nullptr;
    QLabel* m_viewers = nullptr;
    QLabel* m_cpu = nullptr;
    QWidget* m_codeColumn = nullptr;
    QRCodeView* m_code = nullptr;
    QLabel* m_codeCaption = nullptr;
    RackRecordControl* m_recordControl = nullptr;

    RefreshCoalescer* m_refresh = nullptr;
    std::unique_ptr<Ticker> m_fast;
    std::unique_ptr<Ticker> m_slow;
    int m_widgetsMade = 0;
};

}  // namespace corvallet
