#pragma once

#include "model/AudioChannelRoute.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvallet {

// The channel map stored with a recording (which file channel plays on which
// playback row) put into effect: the audio feeder routes by it, the playback
// rows it uses keep their names and the others are blanked, and a feeder that
// is playing restarts at the playhead so the new routes are heard at once.
// Applied after a load and again when the playback screen saved a new map.
// Main thread.
class RecordedChannelMap {
public:
    // What the player hands in of itself, its feeder and the cue manager.
    struct Player {
        // The loaded metadata's map; none without a cue manager, metadata or map.
        std::function<std::optional<QList<AudioChannelRoute>>()> audioChannelMap;
        std::function<bool()> hasFeeder;
        // PlaybackAudioFeeder::setChannelRoutes (queued on the feeder's queue
        // ahead of what follows); none and an empty list mean "no routes".
        std::function<void(const std::optional<QList<AudioChannelRoute>>& routes)> setChannelRoutes;
        // PlaybackAudioFeeder::stop, synchronous on the feeder's queue.
        std::function<void()> stopFeeder;
        // PlaybackAudioFeeder::start at a position in seconds.
        std::function<void(double seconds)> startFeeder;
        std::function<bool()> isPlaying;
        std::function<double()> currentTime;
        std::function<void(const QStringList& names)> setPlaybackSourceNames;
    };

    explicit RecordedChannelMap(Player player) : m_player(std::move(player)) {}

    void applyRecordedChannelMap() const;

    // The four playback row names a map leaves: a row's fixed name when a
    // route plays on it, else empty; none for an empty map (the names stay).
    static std::optional<QStringList> sourceNames(const QList<AudioChannelRoute>& routes);

private:
    Player m_player;
};

}  // namespace corvallet
