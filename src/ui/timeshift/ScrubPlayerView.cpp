/*
 * Shows the frames of whichever player is set, converting each to an image as it arrives.
 */
#include "ui/timeshift/ScrubPlayerView.h"

#include "platform/media/StillImageEncoder.h"
#include "timeshift/TimeshiftQueuePlayer.h"

namespace corvallet {

ScrubPlayerView::ScrubPlayerView(QWidget* parent) : VideoView(parent)
{
    setObjectName(QStringLiteral("ScrubPlayerView"));
    setBackgroundColor(Qt::black);
    setContentMode(ContentMode::Fit);
}

void ScrubPlayerView::setPlayer(TimeshiftQueuePlayer* player)
{
    // Dropped first, or the view would go on following the earlier player as well.
    disconnect(m_frames);
    m_player = player;
    if (player)
        m_frames = connect(player, &TimeshiftQueuePlayer::frameAdvanced, this, &ScrubPlayerView::showCurrentFrame);
}

void ScrubPlayerView::showCurrentFrame()
{
    if (!m_player || !isVisible())
        return;
    const VideoFrame frame = m_player->currentFrame();
    // A null frame leaves the last picture standing instead of blanking the view.
    if (frame.isNull())
        return;
    setImage(StillImageEncoder::toImage(frame));
}

}  // namespace corvallet
