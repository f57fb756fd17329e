#pragma once

#include "playback/PlaybackScreenRules.h"

#include <QWidget>

class QListWidget;
class QStackedWidget;

namespace corvallet {

class PlaybackView;
class SegmentedControl;

// The Cues tab: a lane picker (shown when more than one lane has content)
// over the chosen lane's list. A lane's list comes from the screen's links
// when given there; otherwise a plain list of the lane's cues (or
// cuepoints) whose rows jump the playhead.
class PlaybackCuesTab : public QWidget {
    Q_OBJECT

public:
    explicit PlaybackCuesTab(PlaybackView& view, QWidget* parent = nullptr);

    void refresh();
    SegmentedControl* lanePicker() const { return m_picker; }
    QWidget* laneContent(PlaybackCueLane lane) const;
    // The plain list of a lane (none when the links supply the lane).
    QListWidget* laneList(PlaybackCueLane lane) const;

private:
    void fillList(PlaybackCueLane lane);
    void activateRow(PlaybackCueLane lane, int row);

    PlaybackView& m_view;
    SegmentedControl* m_picker = nullptr;
    QStackedWidget* m_lanes = nullptr;
    QList<PlaybackCueLane> m_offered;
};

}  // namespace corvallet
