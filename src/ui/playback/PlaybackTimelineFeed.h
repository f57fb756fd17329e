#pragma once

#include "model/ShowSpan.h"
#include "ui/timeline/TimelineScrubberInputs.h"

#include <QList>

namespace corvallet {

class PlaybackView;

// What the playback screen hands its timeline: the loaded take's lanes, cues,
// notes, loop and timecode read from the screen's managers, and the
// timeline's actions (seeks, loop marks, lane folds, mute and solo, picks)
// routed back to the screen and its player. Holds nothing between calls: the
// screen asks again after every change it sees. Main thread.
class PlaybackTimelineFeed {
public:
    // `view` owns the feed.
    explicit PlaybackTimelineFeed(PlaybackView& view) : m_view(view) {}

    // Empty while the screen has no player or cue manager. The actions check
    // that the screen still stands (and mostly that a take is ready) when
    // they run.
    TimelineScrubberInputs inputs() const;
    // The acts and intervals of the open take: its own timing cues, else the
    // project's.
    QList<ShowSpan> showSpans() const;

private:
    PlaybackView& m_view;
};

}  // namespace corvallet
