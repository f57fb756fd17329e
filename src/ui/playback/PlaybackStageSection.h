#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace corvallet {

class PlaybackView;

// The stage section at the foot of the side panel, for a take with tracking
// data: a hairline, the compact stage replaying the tracked positions (a
// click enlarges it into the main column) and the header row with the
// pop-out and expand buttons. Hidden for a take without tracking data.
class PlaybackStageSection : public QWidget {
    Q_OBJECT

public:
    explicit PlaybackStageSection(PlaybackView& view, QWidget* parent = nullptr);

    void refresh();

    QWidget* compactStage() const { return m_stageHolder; }
    QLabel* statusLabel() const { return m_status; }
    QToolButton* popOutButton() const { return m_popOut; }
    QToolButton* expandButton() const { return m_expand; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PlaybackView& m_view;
    QWidget* m_stageHolder = nullptr;
    QWidget* m_stage = nullptr;
    QLabel* m_status = nullptr;
    QToolButton* m_popOut = nullptr;
    QToolButton* m_expand = nullptr;
};

}  // namespace corvallet
