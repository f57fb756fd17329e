#pragma once

#include "playback/PlaybackCueLaneSetup.h"
#include "playback/PlaybackScreenRules.h"

#include <QWidget>

class QStackedWidget;

namespace corvallet {

class PlaybackCueLanePanel;
class PlaybackCuepointsLane;
class PlaybackView;
class SegmentedControl;

// The Cues tab: a lane picker (shown when more than one lane has content)
// over the chosen lane. A lane's view comes from the screen's links when
// given there; otherwise the screen's own: a cue lane panel (jump, fire, clip
// export) for the cue lanes and the cuepoints lane.
class PlaybackCuesTab : public QWidget {
    Q_OBJECT

public:
    explicit PlaybackCuesTab(PlaybackView& view, QWidget* parent = nullptr);

    void refresh();
    SegmentedControl* lanePicker() const { return m_picker; }
    QWidget* laneContent(PlaybackCueLane lane) const;
    // The screen's own lane views (none when the links supply the lane).
    PlaybackCueLanePanel* lanePanel(PlaybackCueLane lane) const;
    PlaybackCuepointsLane* cuepointsLane() const;
    // How a cue lane is set up now (its cues, its current cue, its actions).
    PlaybackCueLaneSetup laneSetup(PlaybackCueLane lane) const;
    // A lane's fire button: the per-cue operation of the links.
    void fireCueNow(PlaybackCueLaneSetup::Fire fire, const CueEvent& cue);

private:
    void refreshLane(PlaybackCueLane lane);
    void jumpToCue(const CueEvent& cue);

    PlaybackView& m_view;
    SegmentedControl* m_picker = nullptr;
    QStackedWidget* m_lanes = nullptr;
    QList<PlaybackCueLane> m_offered;
};

}  // namespace corvallet
