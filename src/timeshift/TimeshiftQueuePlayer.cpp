#include "timeshift/TimeshiftQueuePlayer.h"

namespace corvallet {

TimeshiftQueuePlayer::TimeshiftQueuePlayer(QObject* parent) : QObject(parent)
{
    // The segments' own sound is never heard.
    m_player.setMuted(true);
    m_player.setOutputPixelFormat(VideoFrame::PixelFormat::bgra);
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &TimeshiftQueuePlayer::poll);
}

TimeshiftQueuePlayer::~TimeshiftQueuePlayer()
{
    m_timer.stop();
    m_player.replaceCurrentItem({});
}

void TimeshiftQueuePlayer::removeAllItems()
{
    m_items.clear();
    m_player.replaceCurrentItem({});
    m_timer.stop();
    emit frameAdvanced();
}

void TimeshiftQueuePlayer::insertItem(const QString& path)
{
    m_items.append(path);
    if (m_items.size() == 1) {
        m_player.replaceCurrentItem(path);
        m_player.setRate(m_rate);
        m_timer.start();
    }
}

void TimeshiftQueuePlayer::advanceToNextItem()
{
    if (m_items.isEmpty())
        return;
    m_items.removeFirst();
    m_player.replaceCurrentItem(currentItem());
    if (m_items.isEmpty()) {
        m_timer.stop();
        emit frameAdvanced();
        return;
    }
    m_player.setRate(m_rate);
}

void TimeshiftQueuePlayer::play()
{
    // Held at the end of an item with the next one queued: go on with it.
    if (m_items.size() > 1 && m_player.itemStatus() == MoviePlayer::ItemStatus::readyToPlay) {
        const std::optional<MovieItemInfo> info = m_player.itemInfo();
        if (info && info->duration.isValid() && m_player.currentTime() >= info->duration && !m_player.isSeeking())
            advanceToNextItem();
    }
    setRateValue(1);
    m_player.setRate(1);
}

void TimeshiftQueuePlayer::pause()
{
    setRateValue(0);
    m_player.setRate(0);
}

void TimeshiftQueuePlayer::setRateValue(double rate)
{
    if (m_rate == rate)
        return;
    m_rate = rate;
    emit rateChanged();
}

MediaTime TimeshiftQueuePlayer::currentTime() const
{
    if (m_items.isEmpty())
        return MediaTime::invalid();
    return m_player.currentTime();
}

void TimeshiftQueuePlayer::seek(MediaTime time)
{
    if (m_items.isEmpty())
        return;
    const MediaTime zero{0, 1};
    m_player.seek(time, zero, zero);
    emit frameAdvanced();
}

VideoFrame TimeshiftQueuePlayer::currentFrame() const
{
    if (m_items.isEmpty())
        return {};
    return m_player.currentFrame();
}

void TimeshiftQueuePlayer::poll()
{
    if (!m_items.isEmpty() && m_player.hasNewFrame(m_player.currentTime()))
        emit frameAdvanced();
    if (m_rate <= 0 || m_items.isEmpty())
        return;
    // The movie player stops its clock at the item's end.
    if (m_player.itemStatus() != MoviePlayer::ItemStatus::readyToPlay || m_player.rate() != 0 || m_player.isSeeking())
        return;
    const QString ended = currentItem();
    if (m_items.size() > 1) {
        advanceToNextItem();
    } else {
        setRateValue(0);
    }
    emit itemDidPlayToEnd(ended);
}

}  // namespace corvallet
