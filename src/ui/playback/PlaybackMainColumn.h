#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvallet {

class PlaybackRestoredBanner;

class MissingFileCard;
class OverlayHost;
class PlaybackLoadingCard;
class PlaybackPlayerView;
class PlaybackRulerRow;
class PlaybackToolbar;
class PlaybackView;
class Spinner;
class TrackpadScrubCatcher;

// The loaded recording's column: the top bar with the file's name, the
// notices (restored from a backup, healed from a sidecar, Follow Show on),
// the picture with its annotation, missing-file card and preparing card,
// and the timeline section (the waveform progress row, the timeline, the
// toolbar). It takes the screen's keys and dropped files while it has focus.
class PlaybackMainColumn : public QWidget {
    Q_OBJECT

public:
    PlaybackMainColumn(PlaybackView& view, MissingFileCard* missingCard, PlaybackLoadingCard* preparingCard,
                       QWidget* parent = nullptr);

    void refresh();

    PlaybackPlayerView* playerView() const { return m_player; }
    TrackpadScrubCatcher* pictureScrubCatcher() const { return m_scrubCatcher; }
    QWidget* pictureArea() const { return m_pictureArea; }
    QWidget* expandedStage() const { return m_stage; }
    PlaybackToolbar* toolbar() const { return m_toolbar; }
    PlaybackRulerRow* rulerRow() const { return m_ruler; }
    QWidget* timeline() const { return m_timeline; }
    QWidget* timelineSection() const { return m_timelineSection; }
    QLabel* fileNameLabel() const { return m_fileName; }
    QPushButton* libraryButton() const { return m_library; }
    PlaybackRestoredBanner* backupBanner() const { return m_backupBanner; }
    PlaybackRestoredBanner* healBanner() const { return m_healBanner; }
    QWidget* followBanner() const { return m_followBanner; }
    QWidget* projectCard() const { return m_projectCard; }
    QLabel* projectTitle() const { return m_projectTitle; }
    QPushButton* disableFollowButton() const { return m_disableFollow; }
    QWidget* waveformProgressRow() const { return m_waveformRow; }
    // The timeline's inputs were handed on (tests count the hand-overs).
    int timelineUpdates() const { return m_timelineUpdates; }
    void updateTimeline();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    PlaybackView& m_view;
    QPushButton* m_library = nullptr;
    QLabel* m_fileName = nullptr;
    PlaybackRestoredBanner* m_backupBanner = nullptr;
    PlaybackRestoredBanner* m_healBanner = nullptr;
    QWidget* m_followBanner = nullptr;
    QWidget* m_projectCard = nullptr;
    QLabel* m_projectTitle = nullptr;
    QLabel* m_projectDetail = nullptr;
    QPushButton* m_disableFollow = nullptr;
    QWidget* m_pictureArea = nullptr;
    // The full-size stage in place of the picture (made when first expanded).
    QWidget* m_stageArea = nullptr;
    QWidget* m_stage = nullptr;
    PlaybackPlayerView* m_player = nullptr;
    TrackpadScrubCatcher* m_scrubCatcher = nullptr;
    OverlayHost* m_pictureOverlays = nullptr;
    MissingFileCard* m_missingCard = nullptr;
    PlaybackLoadingCard* m_preparingCard = nullptr;
    QWidget* m_timelineSection = nullptr;
    QWidget* m_waveformRow = nullptr;
    QWidget* m_timeline = nullptr;
    PlaybackRulerRow* m_ruler = nullptr;
    PlaybackToolbar* m_toolbar = nullptr;
    int m_timelineUpdates = 0;
};

}  // namespace corvallet
