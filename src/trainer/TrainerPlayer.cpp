#include "trainer/TrainerPlayer.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "platform/media/MoviePlayer.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent>

#include <cmath>

namespace corvallet {

TrainerPlayer::TrainerPlayer(QObject* parent)
    : QObject(parent),
      m_clockQueue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.trainer.player-clock"))),
      m_player(std::make_unique<MoviePlayer>()),
      m_self(std::make_shared<TrainerPlayer*>(this))
{
    std::weak_ptr<TrainerPlayer*> weak = m_self;
    MoviePlayer* player = m_player.get();
    m_observer = m_player->addPeriodicTimeObserver(MediaTime{1, 12}, *m_clockQueue, [weak, player](MediaTime time) {
        const double seconds = time.isValid() ? time.seconds() : std::nan("");
        const bool playing = player->rate() != 0;
        runOnMain([weak, seconds, playing] {
            if (auto self = weak.lock(); self && *self)
                (*self)->report(seconds, playing);
        });
    });
}

TrainerPlayer::~TrainerPlayer()
{
    *m_self = nullptr;
    m_player->removeTimeObserver(m_observer);
    m_player->pause();
}

void TrainerPlayer::report(double seconds, bool playing)
{
    if (std::isfinite(seconds))
        setCurrentTime(seconds);
    if (playing != m_isPlaying) {
        m_isPlaying = playing;
        emit isPlayingChanged();
    }
}

void TrainerPlayer::setCurrentTime(double seconds)
{
    if (seconds == m_currentTime)
        return;
    m_currentTime = seconds;
    emit currentTimeChanged();
}

void TrainerPlayer::load(const std::optional<QUrl>& url)
{
    if (url == m_loadedURL)
        return;
    m_loadedURL = url;
    ++m_loadGeneration;
    m_currentTime = 0;
    m_duration = 0;
    emit loadedURLChanged();
    emit currentTimeChanged();
    emit durationChanged();
    m_player->pause();
    if (!url) {
        m_player->replaceCurrentItem(QString());
        return;
    }
    const QString path = url->toLocalFile();
    m_player->replaceCurrentItem(path);
    // The duration is read from the file on the pool; a later load wins.
    const int generation = m_loadGeneration;
    auto* watcher = new QFutureWatcher<std::optional<double>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        const std::optional<double> seconds = watcher->result();
        if (generation != m_loadGeneration || !seconds)
            return;
        m_duration = *seconds;
        emit durationChanged();
    });
    watcher->setFuture(QtConcurrent::run([path]() -> std::optional<double> {
        const auto info = MoviePlayer::loadItemInfo(path);
        if (!info || !info->duration.isValid())
            return std::nullopt;
        const double seconds = info->duration.seconds();
        return std::isfinite(seconds) ? std::optional<double>(seconds) : std::nullopt;
    }));
}

void TrainerPlayer::play()
{
    if (m_player->hasItem())
        m_player->play();
}

void TrainerPlayer::pause()
{
    m_player->pause();
}

void TrainerPlayer::togglePlayback()
{
    if (m_isPlaying)
        pause();
    else
        play();
}

void TrainerPlayer::seek(double seconds)
{
    const double target = std::max(0.0, seconds);
    m_player->seek(MediaTime::fromSeconds(target, 600), MediaTime{0, 600}, MediaTime{0, 600});
    setCurrentTime(target);
}

}  // namespace corvallet
