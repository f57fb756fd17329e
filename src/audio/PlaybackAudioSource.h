#pragma once

#include <QMetaObject>

#include <functional>
#include <vector>

class QObject;

namespace corvallet {

// What the audio setup needs of the player whose recording it sends to the
// output buses: the decoded audio chunk by chunk, the seeks and whether it
// plays. The player implements it; the audio setup wires itself in once.
class PlaybackAudioSource {
public:
    // One list of samples (48 kHz) per playback source row: 0 to 2 the
    // input tracks, 3 the LTC (padded to at least four rows when the player
    // makes LTC), 4 the spoken cue calls.
    using Chunk = std::vector<std::vector<float>>;
    using ChunkHandler = std::function<void(const Chunk& chunk)>;

    virtual ~PlaybackAudioSource();

    // Called on the player's audio feeder thread for every decoded chunk.
    virtual void setOnPlaybackAudioChunk(ChunkHandler handler) = 0;
    // Called on the main thread whenever the playhead moves.
    virtual void setOnPlaybackSeek(std::function<void()> handler) = 0;
    // Main thread.
    virtual bool isPlaying() const = 0;
    // Each later value of isPlaying, queued to `context`'s thread while
    // `context` lives; the connection ends the subscription.
    virtual QMetaObject::Connection observeIsPlaying(QObject* context, std::function<void(bool playing)> handler) = 0;
};

}  // namespace corvallet
