#pragma once

// Qt first: moc reads the standard headers behind it in C++20 terms.
#include <QObject>

#include "platform/media/MediaTime.h"
#include "platform/media/MoviePlayer.h"
#include "platform/media/VideoFrame.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

namespace corvallet {

// The TimeWarp player: plays a queue of preview segments one after another
// (the current item is the queue's head), muted. Two MoviePlayers take turns:
// while one shows the current item the other holds the next item open and
// paused on its first picture (pre-rolled), so going on to it, by playing on
// or by a seek into it, opens no file. When an item plays to its end it says
// so (itemDidPlayToEnd) and goes on with the next one; after the last one it
// holds that item's last picture, paused.
// Main thread; the decoding runs on the movie players' own threads.
class TimeshiftQueuePlayer : public QObject {
    Q_OBJECT

public:
    explicit TimeshiftQueuePlayer(QObject* parent = nullptr);
    ~TimeshiftQueuePlayer() override;

    const QStringList& items() const { return m_items; }
    bool hasCurrentItem() const { return !m_items.isEmpty(); }
    QString currentItem() const { return m_items.isEmpty() ? QString() : m_items.front(); }

    void removeAllItems();
    void insertItem(const QString& path);
    void advanceToNextItem();

    double rate() const { return m_rate; }
    void play();
    void pause();

    // The current item's time; invalid without an item.
    MediaTime currentTime() const;
    // Exact seek of the current item.
    void seek(MediaTime time);
    // The picture on show; null before the first frame is decoded.
    VideoFrame currentFrame() const;

    // The player of the current item, and the one holding the next item
    // pre-rolled (no item when there is no next one).
    MoviePlayer& moviePlayer() { return *m_current; }
    const MoviePlayer& nextMoviePlayer() const { return *m_next; }
    // The item the next player holds open; empty when none.
    QString prerolledItem() const { return m_prerolled; }

signals:
    void itemDidPlayToEnd(const QString& item);
    void rateChanged();
    // A new picture may be on show (driven by the player's own timer).
    void frameAdvanced();

private:
    void poll();
    void setRateValue(double rate);

    void prerollNext();

    MoviePlayer m_players[2];
    MoviePlayer* m_current = &m_players[0];
    MoviePlayer* m_next = &m_players[1];
    QString m_prerolled;
    QStringList m_items;
    double m_rate = 0;
    QTimer m_timer;
};

}  // namespace corvallet
