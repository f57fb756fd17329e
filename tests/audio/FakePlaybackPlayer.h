#pragma once

#include "audio/PlaybackAudioSource.h"

#include <QObject>

#include <mutex>
#include <thread>
#include <vector>

namespace corvallet::test {

// The player's side of the playback wiring, as the player does it: chunks are
// handed over on a feeder thread of its own, seeks and playing changes on the
// main thread, the playing changes queued.
class FakePlaybackPlayer : public QObject, public PlaybackAudioSource {
    Q_OBJECT
public:
    ~FakePlaybackPlayer() override { join(); }

    void setOnPlaybackAudioChunk(ChunkHandler handler) override
    {
        std::lock_guard guard(m_lock);
        m_onChunk = std::move(handler);
    }
    void setOnPlaybackSeek(std::function<void()> handler) override { m_onSeek = std::move(handler); }
    bool isPlaying() const override { return m_playing; }
    QMetaObject::Connection observeIsPlaying(QObject* context, std::function<void(bool)> handler) override
    {
        return connect(this, &FakePlaybackPlayer::isPlayingChanged, context,
                       [handler = std::move(handler)](bool playing) { handler(playing); }, Qt::QueuedConnection);
    }

    void setPlaying(bool playing)
    {
        if (m_playing == playing)
            return;
        m_playing = playing;
        emit isPlayingChanged(playing);
    }
    void seek()
    {
        if (m_onSeek)
            m_onSeek();
    }
    // Plays the chunks in order on a new feeder thread, after the ones before.
    void feed(std::vector<Chunk> chunks)
    {
        join();
        m_feeder = std::thread([this, chunks = std::move(chunks)] {
            for (const Chunk& chunk : chunks) {
                ChunkHandler handler;
                {
                    std::lock_guard guard(m_lock);
                    handler = m_onChunk;
                }
                if (handler)
                    handler(chunk);
            }
        });
    }
    void join()
    {
        if (m_feeder.joinable())
            m_feeder.join();
    }

signals:
    void isPlayingChanged(bool playing);

private:
    std::mutex m_lock;
    ChunkHandler m_onChunk;
    std::function<void()> m_onSeek;
    bool m_playing = false;
    std::thread m_feeder;
};

}  // namespace corvallet::test
