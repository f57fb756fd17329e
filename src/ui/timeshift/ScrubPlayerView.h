#pragma once

#include "ui/kit/VideoView.h"

#include <QMetaObject>
#include <QPointer>

namespace corvallet {

class TimeshiftQueuePlayer;

// The scrub-back picture: the time-shift player's current frame, fitted on
// black, following each frame the player advances to. Main thread.
class ScrubPlayerView : public VideoView {
public:
    explicit ScrubPlayerView(QWidget* parent = nullptr);

    // The player whose frames are shown (none: the last picture stays).
    void setPlayer(TimeshiftQueuePlayer* player);
    // Shows the player's current frame, while the view is visible.
    void showCurrentFrame();

private:
    QPointer<TimeshiftQueuePlayer> m_player;
    QMetaObject::Connection m_frames;
};

}  // namespace corvallet
