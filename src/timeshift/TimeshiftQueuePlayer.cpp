/*
 * Plays a list of files through two movie players, reached by the pointers m_current and m_next,
 * which change places as the queue moves on. The first insertItem starts a 20 ms timer; its poll
 * announces new pictures and notices an item's end, and the timer stops once the queue is empty.
 * m_prerolled keeps the path that m_next was given, and advanceToNextItem compares it with the new
 * head to choose between a swap and a fresh open. The wanted rate (m_rate) and the current
 * player's own rate are separate values, and poll reads an item's end from their disagreement.
 */
#include "timeshift/TimeshiftQueuePlayer.h"

namespace corvallet {

TimeshiftQueuePlayer::TimeshiftQueuePlayer(QObject* parent) : QObject(parent)
{
    // The segments' own sound is never heard.
    for (MoviePlayer& player : m_players) {
        player.setMuted(true);
        player.setOutputPixelFormat(VideoFrame::PixelFormat::bgra);
    }
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &TimeshiftQueuePlayer::poll);
}

TimeshiftQueuePlayer::~TimeshiftQueuePlayer()
{
    m_timer.stop();
    for (MoviePlayer& player : m_players)
        player.replaceCurrentItem({});
}

void TimeshiftQueuePlayer::removeAllItems()
{
    // m_rate stays as it is, so an item inserted after this starts at the rate the queue had
    // before.
    m_items.clear();
    m_current->replaceCurrentItem({});
    m_next->replaceCurrentItem({});
    m_prerolled.clear();
    m_timer.stop();
    emit frameAdvanced();
}

void TimeshiftQueuePlayer::insertItem(const QString& path)
{
    m_items.append(path);
    if (m_items.size() == 1) {
        m_current->replaceCurrentItem(path);
        m_current->setRate(m_rate);
        m_timer.start();
    } else if (m_items.size() == 2) {
        prerollNext();
    }
}

void TimeshiftQueuePlayer::prerollNext()
{
    const QString next = m_items.size() > 1 ? m_items.at(1) : QString();
    // The same next item is not opened twice. With no next item both strings are empty and m_next
    // is left alone.
    if (next == m_prerolled)
        return;
    m_prerolled = next;
    // Opened now and held paused at its start: its first picture decodes
    // while the current item plays.
    m_next->setRate(0);
    m_next->replaceCurrentItem(next);
}

void TimeshiftQueuePlayer::advanceToNextItem()
{
    if (m_items.isEmpty())
        return;
    // With a, b, c queued and b pre-rolled, a is dropped, b matches m_prerolled and is shown by a
    // swap, and the player that held a is emptied and then opens c.
    m_items.removeFirst();
    const QString now = currentItem();
    if (!now.isEmpty() && now == m_prerolled) {
        // The next player has it open: the two change roles.
        std::swap(m_current, m_next);
        m_next->replaceCurrentItem({});
    } else {
        m_current->replaceCurrentItem(now);
        m_next->replaceCurrentItem({});
    }
    // Must be cleared before prerollNext: if the same path is queued twice in a row, the old value
    // would match and the player just emptied would stay empty.
    m_prerolled.clear();
    if (m_items.isEmpty()) {
        m_timer.stop();
        emit frameAdvanced();
        return;
    }
    // A swapped-in player was held at rate 0, so it has to be given the queue's rate.
    m_current->setRate(m_rate);
    prerollNext();
    emit frameAdvanced();
}

void TimeshiftQueuePlayer::play()
{
    // Held at the end of an item with the next one queued: go on with it.
    if (m_items.size() > 1 && m_current->itemStatus() == MoviePlayer::ItemStatus::readyToPlay) {
        const std::optional<MovieItemInfo> info = m_current->itemInfo();
        // This happens when the last item ended, poll set the rate to 0 and another item came
        // later: insertItem only pre-rolls that one. A seek under way may be leaving the end, so
        // it does not count.
        if (info && info->duration.isValid() && m_current->currentTime() >= info->duration && !m_current->isSeeking())
            advanceToNextItem();
    }
    setRateValue(1);
    m_current->setRate(1);
}

void TimeshiftQueuePlayer::pause()
{
    setRateValue(0);
    m_current->setRate(0);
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
    return m_current->currentTime();
}

void TimeshiftQueuePlayer::seek(MediaTime time)
{
    if (m_items.isEmpty())
        return;
    const MediaTime zero{0, 1};
    m_current->seek(time, zero, zero);
    emit frameAdvanced();
}

VideoFrame TimeshiftQueuePlayer::currentFrame() const
{
    if (m_items.isEmpty())
        return {};
    return m_current->currentFrame();
}

void TimeshiftQueuePlayer::poll()
{
    if (!m_items.isEmpty() && m_current->hasNewFrame(m_current->currentTime()))
        emit frameAdvanced();
    // A paused queue has a stopped player too, so it is ruled out before a player rate of 0 is
    // read as the end.
    if (m_rate <= 0 || m_items.isEmpty())
        return;
    // The movie player stops its clock at the item's end.
    if (m_current->itemStatus() != MoviePlayer::ItemStatus::readyToPlay || m_current->rate() != 0 || m_current->isSeeking())
        return;
    // Kept now because advanceToNextItem removes it from the queue.
    const QString ended = currentItem();
    if (m_items.size() > 1) {
        advanceToNextItem();
    } else {
        setRateValue(0);
    }
    // Sent after the advance, so a listener already finds the next item as the current one.
    emit itemDidPlayToEnd(ended);
}

}  // namespace corvallet
