/*
 * Wires audio consumers to the player through a weak pointer, so once the player is destroyed the
 * setters do nothing and isPlaying() reads false. Chunk handlers are chained by wrapping the one
 * already held, while seeks and playing changes are ordinary Qt connections.
 */
#include "app/links/PlayerAudioSource.h"

#include "playback/PlayerManager.h"

namespace corvallet {

PlayerAudioSource::PlayerAudioSource(PlayerManager& player) : m_player(&player) {}

void PlayerAudioSource::setOnPlaybackAudioChunk(ChunkHandler handler)
{
    if (!m_player)
        return;
    // The earlier handler is captured by value, so each call adds a link: installing B after A
    // runs A, then B. An empty handler leaves the chain working and does not clear it.
    m_player->setOnPlaybackAudioChunk([previous = m_player->playbackAudioChunkHandler(),
                                       handler = std::move(handler)](const Chunk& chunk) {
        if (previous)
            previous(chunk);
        if (handler)
            handler(chunk);
    });
}

void PlayerAudioSource::setOnPlaybackSeek(std::function<void()> handler)
{
    if (!m_player)
        return;
    // After every handler connected before this one.
    if (handler)
        QObject::connect(m_player.data(), &PlayerManager::playbackSeekStarted, m_player.data(), std::move(handler));
}

bool PlayerAudioSource::isPlaying() const { return m_player && m_player->isPlaying(); }

QMetaObject::Connection PlayerAudioSource::observeIsPlaying(QObject* context, std::function<void(bool playing)> handler)
{
    if (!m_player)
        return {};
    // Each later value as it was when it changed, handed to the context's
    // thread after a hop.
    const QPointer<PlayerManager> player = m_player;
    const QPointer<QObject> target(context);
    return QObject::connect(m_player.data(), &PlayerManager::isPlayingChanged, context,
                            [player, target, handler = std::move(handler)] {
                                if (!player || !target || !handler)
                                    return;
                                // Read here, not in the queued call: if playing goes true and then
                                // false before the context's thread runs, the handler gets true,
                                // then false, not false twice.
                                const bool playing = player->isPlaying();
                                QMetaObject::invokeMethod(
                                    target.data(), [handler, playing] { handler(playing); }, Qt::QueuedConnection);
                            });
}

}  // namespace corvallet
