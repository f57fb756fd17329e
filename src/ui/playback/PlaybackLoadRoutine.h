#pragma once

#include <QUrl>

#include <optional>

namespace corvallet {

class AppState;
class PlaybackView;

// The one routine that brings an opened recording onto the playback screen,
// in a fixed order: the cue metadata (read off the main thread, published on
// it), the track names, the player, the cue list and timecode markers, a
// deferred seek or auto-play, the channel routing or a timecode scan, the
// recent recordings, the project entry, a suggested project, the merged
// timecode sections, focus and the cloud notes. It gives up quietly once
// AppState.playbackLoadingURL names another file, and clears that marker
// only while it still names its own.
class PlaybackLoadRoutine {
public:
    static void start(PlaybackView& view, const QUrl& url, std::optional<double> startAt, bool autoPlay);

    // Clears the marker when it still names `url`.
    static void clearPlaybackLoadingMarker(AppState& state, const QUrl& url);
    // Whether the recording counts as having metadata (track names, or a
    // sidecar with a show name or a channel map).
    static bool hasMetadata(const struct SidecarData* sidecar);
};

}  // namespace corvallet
