#pragma once

#include <QWidget>

class QMenu;
class QPushButton;
class QToolButton;
class QUrl;

namespace corvallet {

class PlaybackView;

// The bottom row of the playback screen: open a recording, the session
// summary, the in/out clip; the transport (previous and next recording,
// note and lighting cue, play and pause); the recent recordings; the
// OUTPUTS, SKIP INT and FOLLOW switches.
class PlaybackToolbar : public QWidget {
    Q_OBJECT

public:
    explicit PlaybackToolbar(PlaybackView& view, QWidget* parent = nullptr);

    void refresh();

    QPushButton* openButton() const { return m_open; }
    QPushButton* summaryButton() const { return m_summary; }
    QPushButton* clipButton() const { return m_clip; }
    QPushButton* previousRecordingButton() const { return m_previousRecording; }
    QPushButton* previousNoteButton() const { return m_previousNote; }
    QPushButton* previousCueButton() const { return m_previousCue; }
    QPushButton* playPauseButton() const { return m_playPause; }
    QPushButton* nextCueButton() const { return m_nextCue; }
    QPushButton* nextNoteButton() const { return m_nextNote; }
    QPushButton* nextRecordingButton() const { return m_nextRecording; }
    QToolButton* recentButton() const { return m_recent; }
    QPushButton* outputsBadge() const { return m_outputs; }
    QPushButton* skipBadge() const { return m_skip; }
    QPushButton* followBadge() const { return m_follow; }

    // The context menu of one recent entry: "Export Recording…" (the whole
    // take through the export sheet) and "Show in Folder". Owned by
    // `parent`; deletes itself once closed.
    QMenu* recentEntryMenu(const QUrl& url, QWidget* parent);

private:
    QPushButton* transportButton(const QString& symbol, int pixelSize, const QString& tooltip);
    QPushButton* badge(const QString& objectName);
    void setBadge(QPushButton* badge, const QString& symbol, const QString& text, const QColor& colour,
                  const QColor& fill, const QColor& outline, int radius);
    void fillRecentMenu();
    void showRecentEntryMenu(const QPoint& position);

    PlaybackView& m_view;
    QPushButton* m_open = nullptr;
    QPushButton* m_summary = nullptr;
    QPushButton* m_clip = nullptr;
    QPushButton* m_previousRecording = nullptr;
    QPushButton* m_previousNote = nullptr;
    QPushButton* m_previousCue = nullptr;
    QPushButton* m_playPause = nullptr;
    QPushButton* m_nextCue = nullptr;
    QPushButton* m_nextNote = nullptr;
    QPushButton* m_nextRecording = nullptr;
    QToolButton* m_recent = nullptr;
    QPushButton* m_outputs = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_follow = nullptr;
    QPushButton* m_removeAndNext = nullptr;
    bool m_isPlayingShown = false;
};

}  // namespace corvallet
