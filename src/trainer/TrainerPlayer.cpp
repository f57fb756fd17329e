/*
 * Plays a take's picture through a MoviePlayer and its sound through a separate feeder and output
 * stream, and publishes playhead, duration and playing state as signals on the main thread.
 * Transport calls act on the movie player at once and post the matching sound work to a serial
 * queue, where a stop posted before a start also runs before it. Playhead and rate come back from
 * the clock queue through runOnMain into report(). The Sound object is shared with the queued
 * closures, so it lives until the last of them has run.
 */
#include "trainer/TrainerPlayer.h"

#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "log/AppLog.h"
#include "platform/audio/AudioOutputStream.h"
#include "platform/audio/AudioSystem.h"
#include "platform/media/MoviePlayer.h"
#include "playback/PlaybackAudioFeeder.h"

#include <QFutureWatcher>
#include <QPointer>

#include <cmath>
#include <mutex>

namespace corvallet {

// What the sound queue and the feeder's queue share: the output stream (the
// feeder hands each chunk to it) and, on the sound queue only, the feeder.
struct TrainerPlayer::Sound {
    // Set in the constructor before any sound work is posted and not changed afterwards, so it is
    // read without the lock.
    std::shared_ptr<AudioSystem> system;
    // Weak, so the feeder's callbacks don't keep the movie player alive.
    std::weak_ptr<MoviePlayer> player;
    mutable std::mutex lock;
    std::shared_ptr<AudioOutputStream> stream;  // under lock
    std::optional<QString> openedFor;            // under lock
    std::shared_ptr<PlaybackAudioFeeder> feeder;  // sound queue only

    // Sound queue: the stream on `device` ("" = default), opened and running.
    std::shared_ptr<AudioOutputStream> streamOn(const QString& device)
    {
        {
            // A stream that has stopped running fails this test and is reopened even for the same
            // device. The inner scope must end before closeStream(), which takes the same
            // non-recursive mutex.
            std::lock_guard guard(lock);
            if (stream && openedFor == device && stream->isRunning())
                return stream;
        }
        closeStream();
        AudioOutputConfig config;
        config.deviceUid = device;
        config.channelCount = 2;
        config.sampleRate = PlaybackAudioFeeder::kSampleRate;
        // As many frames as the sample rate, so the queue holds one second of sound.
        config.queueCapacityFrames = PlaybackAudioFeeder::kSampleRate;
        config.clientName = QStringLiteral("Corvallet Trainer");
        auto opened = system->openOutput(config);
        if (!opened) {
            // The caller gets null and starts no feeder, so the picture plays on in silence.
            applog::error(QStringLiteral("calling"),
                          QStringLiteral("The trainer's sound could not open its output (%1)").arg(opened.error().code), true);
            return nullptr;
        }
        std::shared_ptr<AudioOutputStream> made = std::move(opened).value();
        if (auto started = made->start(); !started) {
            applog::error(QStringLiteral("calling"),
                          QStringLiteral("The trainer's sound did not start: ") + started.error().message, true);
            return nullptr;
        }
        // Published only once it has started, so play() doesn't hand chunks to a stream that
        // failed to start. The stream and its device name change together under the lock.
        std::lock_guard guard(lock);
        stream = made;
        openedFor = device;
        return made;
    }

    void closeStream()
    {
        // The stream is moved out under the lock but stopped after it is released, so the feeder's
        // queue isn't held up in play() while the device stops.
        std::shared_ptr<AudioOutputStream> old;
        {
            std::lock_guard guard(lock);
            old = std::move(stream);
            openedFor.reset();
        }
        if (old)
            old->stop();
    }

    // The feeder's queue: programme audio (the first output) on both channels.
    void play(const PlaybackAudioFeeder::Chunk& chunk)
    {
        if (chunk.empty() || chunk.front().empty())
            return;
        // Held during the enqueue as well, so closeStream() can't take the stream away midway.
        // With no stream open the chunk is dropped.
        std::lock_guard guard(lock);
        if (stream)
            stream->enqueue(chunk.front(), 0, chunk.front(), 1);
    }
};

TrainerPlayer::TrainerPlayer(std::shared_ptr<AudioSystem> audio, QObject* parent)
    : QObject(parent),
      m_clockQueue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.trainer.player-clock"))),
      m_player(std::make_shared<MoviePlayer>()),
      m_self(std::make_shared<TrainerPlayer*>(this))
{
    // Without an audio system both the sound and its queue stay null; startSound() and stopSound()
    // test m_sound before they touch the queue.
    if (audio) {
        m_sound = std::make_shared<Sound>();
        m_sound->system = std::move(audio);
        m_sound->player = m_player;
        m_soundQueue = std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.trainer.sound"));
    }
    std::weak_ptr<TrainerPlayer*> weak = m_self;
    MoviePlayer* player = m_player.get();
    // The raw player pointer relies on the observer being removed before m_player is released, as
    // the destructor does.
    m_observer = m_player->addPeriodicTimeObserver(MediaTime{1, 12}, *m_clockQueue, [weak, player](MediaTime time) {
        // An invalid time travels as NaN: report() then keeps the old playhead but still updates
        // the playing flag.
        const double seconds = time.isValid() ? time.seconds() : std::nan("");
        const bool playing = player->rate() != 0;
        // The pointer is checked on the main thread, where the destructor runs too, so the object
        // can't go between the check and the call.
        runOnMain([weak, seconds, playing] {
            if (auto self = weak.lock(); self && *self)
                (*self)->report(seconds, playing);
        });
    });
}

// The shared pointer is cleared first, so reports already posted to the main thread find null and
// do nothing.
TrainerPlayer::~TrainerPlayer()
{
    *m_self = nullptr;
    m_player->removeTimeObserver(m_observer);
    m_player->pause();
    if (m_soundQueue) {
        // The last work item holds the queue, so it ends on its own thread
        // and the main thread waits for no device.
        std::shared_ptr<SerialQueue> queue = std::move(m_soundQueue);
        queue->async([queue, sound = m_sound]() mutable {
            if (sound->feeder)
                sound->feeder->stop();
            sound->feeder.reset();
            sound->closeStream();
            queue.reset();
        });
    }
}

void TrainerPlayer::setAudioDeviceUID(const std::optional<QString>& uid)
{
    m_audioDeviceUID = uid && !uid->isEmpty() ? uid : std::nullopt;
}

void TrainerPlayer::applyAudioDevice()
{
    if (!m_sound)
        return;
    // The next start opens the chosen device; a playing take moves at once.
    if (m_isPlaying || m_player->rate() != 0) {
        // Both go to the same serial queue, so the old feeder has stopped before streamOn() finds
        // another device name and reopens. The position comes from the player, since the published
        // playhead can be a tick behind.
        stopSound();
        startSound(m_player->currentSeconds());
    }
}

std::optional<QString> TrainerPlayer::soundDeviceForTest() const
{
    if (!m_sound)
        return std::nullopt;
    std::lock_guard guard(m_sound->lock);
    return m_sound->openedFor;
}

void TrainerPlayer::startSound(double seconds)
{
    if (!m_sound || !m_loadedURL)
        return;
    // Path and device are copied here so the queued work reads no members of this main-thread
    // object.
    const QString path = m_loadedURL->toLocalFile();
    const QString device = m_audioDeviceUID.value_or(QString());
    m_soundQueue->async([sound = m_sound, path, device, seconds] {
        const std::shared_ptr<AudioOutputStream> stream = sound->streamOn(device);
        if (!stream)
            return;
        stream->stopPlayer();
        if (!stream->play())
            return;
        // The feeder is kept over pauses and seeks and rebuilt only for another file, so its
        // callbacks are wired once per feeder. Pausing and resuming the same take just calls
        // start() with the new position.
        if (!sound->feeder || sound->feeder->path() != path) {
            if (sound->feeder)
                sound->feeder->stop();
            sound->feeder = PlaybackAudioFeeder::create(path);
            // Sound owns the feeder, so a strong capture in the feeder's callback would form a
            // cycle and neither would be freed.
            std::weak_ptr<Sound> weak = sound;
            sound->feeder->setOnChunk([weak](const PlaybackAudioFeeder::Chunk& chunk, double) {
                if (auto held = weak.lock())
                    held->play(chunk);
            });
            std::weak_ptr<MoviePlayer> player = sound->player;
            sound->feeder->setPositionProvider([player] {
                const auto held = player.lock();
                return held ? held->currentSeconds() : 0.0;
            });
            sound->feeder->setRateProvider([player] {
                const auto held = player.lock();
                return held ? float(held->rate()) : 0.0f;
            });
            sound->feeder->setLogicalTrackMap({0}, 1);
        }
        sound->feeder->start(seconds);
    });
}

// Stops the feeder before the stream's player, so no new chunks are being fed when the player
// stops. The stream itself stays open, ready for reuse by the next start on the same device.
void TrainerPlayer::stopSound()
{
    if (!m_sound)
        return;
    m_soundQueue->async([sound = m_sound] {
        if (sound->feeder)
            sound->feeder->stop();
        std::lock_guard guard(sound->lock);
        if (sound->stream)
            sound->stream->stopPlayer();
    });
}

// The playing flag follows the player's actual rate; play() and pause() don't set it themselves,
// so it changes when the next report arrives.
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
    // A report that repeats the target seek() has just published emits no second signal.
    if (seconds == m_currentTime)
        return;
    m_currentTime = seconds;
    emit currentTimeChanged();
}

void TrainerPlayer::load(const std::optional<QUrl>& url)
{
    if (url == m_loadedURL)
        return;
    // All the fields are reset before the first signal, so a slot reading the playhead or duration
    // sees 0 and not the previous file's values.
    m_loadedURL = url;
    ++m_loadGeneration;
    m_currentTime = 0;
    m_duration = 0;
    emit loadedURLChanged();
    emit currentTimeChanged();
    emit durationChanged();
    m_player->pause();
    stopSound();
    // The generation has already moved on, so a duration still being read for the previous file is
    // dropped and the duration stays 0.
    if (!url) {
        m_player->replaceCurrentItem(QString());
        return;
    }
    const QString path = url->toLocalFile();
    m_player->replaceCurrentItem(path);
    // The duration is read from the file on the pool; a later load wins.
    const int generation = m_loadGeneration;
    // A child of this object: if the trainer player goes first, the watcher goes with it and the
    // callback doesn't run.
    auto* watcher = new QFutureWatcher<std::optional<double>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        const std::optional<double> seconds = watcher->result();
        // If file A loads as generation 1 and B as generation 2, A's late answer carries 1 and is
        // ignored. A file without a readable duration stays at 0.
        if (generation != m_loadGeneration || !seconds)
            return;
        m_duration = *seconds;
        emit durationChanged();
    });
    // Set after the connection, so a future that finishes at once is still noticed.
    watcher->setFuture(FolderQueues::future(FolderQueues::folderOf(path), [path]() -> std::optional<double> {
        const auto info = MoviePlayer::loadItemInfo(path);
        if (!info || !info->duration.isValid())
            return std::nullopt;
        const double seconds = info->duration.seconds();
        return std::isfinite(seconds) ? std::optional<double>(seconds) : std::nullopt;
    }));
}

void TrainerPlayer::play()
{
    // A second call while playing stops here, so the sound isn't restarted.
    if (!m_player->hasItem() || m_player->rate() != 0)
        return;
    m_player->play();
    startSound(m_player->currentSeconds());
}

void TrainerPlayer::pause()
{
    // The rate has to be read before the player is paused, or a running take would look stopped
    // and its sound would go on.
    if (m_player->rate() != 0)
        stopSound();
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
    // A target of -2.5 becomes 0.
    const double target = std::max(0.0, seconds);
    const bool playing = m_player->rate() != 0;
    if (playing)
        stopSound();
    // Zero tolerance on both sides asks for the exact time, in steps of 1/600 s: 12.5 s is
    // 7500/600.
    m_player->seek(MediaTime::fromSeconds(target, 600), MediaTime{0, 600}, MediaTime{0, 600});
    setCurrentTime(target);
    // A seek while paused starts no sound; the next play() starts it from the player's position
    // then.
    if (playing)
        startSound(target);
}

}  // namespace corvallet
