#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace corvallet {

class PlaybackView;
class Ticker;

// The row under the timeline: the ruler's label mode (time from the start,
// or the time of day), the playhead in that form, and the chip naming the
// project timecode section the playhead is in.
class PlaybackRulerRow : public QWidget {
    Q_OBJECT

public:
    explicit PlaybackRulerRow(PlaybackView& view, QWidget* parent = nullptr);

    void refresh();
    // The playhead label's text for a time in the screen's mode.
    QString labelText(double time) const;

    QPushButton* elapsedButton() const { return m_elapsed; }
    QPushButton* wallClockButton() const { return m_wallClock; }
    QLabel* playheadLabel() const { return m_playhead; }
    QWidget* sectionChip() const { return m_chip; }
    QLabel* sectionName() const { return m_sectionName; }

private:
    PlaybackView& m_view;
    QPushButton* m_elapsed = nullptr;
    QPushButton* m_wallClock = nullptr;
    QLabel* m_playhead = nullptr;
    QWidget* m_chip = nullptr;
    QLabel* m_sectionName = nullptr;
    Ticker* m_ticker = nullptr;
};

}  // namespace corvallet
