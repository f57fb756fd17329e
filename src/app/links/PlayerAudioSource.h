#pragma once

#include "audio/PlaybackAudioSource.h"

#include <QPointer>

namespace corvallet {

class PlayerManager;

// The player as the audio setup wires itself to it: chunks, seeks and the
// playing state of the application's player. A chunk handler installed here
// runs after the one the player held before (the NDI sender's playback sound),
// so each chunk reaches every consumer.
class PlayerAudioSource final : public PlaybackAudioSource {
public:
    explicit PlayerAudioSource(PlayerManager& player);

    void setOnPlaybackAudioChunk(ChunkHandler handler) override;
    void setOnPlaybackSeek(std::function<void()> handler) override;
    bool isPlaying() const override;
    QMetaObject::Connection observeIsPlaying(QObject* context, std::function<void(bool playing)> handler) override;

private:
    QPointer<PlayerManager> m_player;
};

}  // namespace corvallet
