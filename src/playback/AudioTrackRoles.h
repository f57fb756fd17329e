#pragma once

#include "platform/media/MovieTrack.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

// Which of the four playback outputs each audio track of a take feeds, and
// what the outputs are called. The sound tracks take outputs 0 to 2 in track
// order; the LTC track (the first whose name contains "LTC") takes output 3.
// Pure functions: the player's metadata step reads the tracks and hands them in.
class AudioTrackRoles {
public:
    using Titles = QList<std::optional<QString>>;

    // Each track's own title (through the one title reader of the media
    // analysis), placed at its track's index; none where a track has none.
    static Titles loadTrackTitles(const QList<MovieTrack>& audioTracks);

    // One output (0 … 3) per track, in track order. The sidecar's names are
    // used only when they are as many as the tracks, else the titles.
    static QList<int> computePlaybackTrackMap(const Titles& titles, const QStringList& sidecarNames);
    // The same, reading the tracks' titles itself.
    static QList<int> computePlaybackTrackMap(const QList<MovieTrack>& audioTracks, const QStringList& sidecarNames);

    // The first name that, trimmed and upper-cased, contains "LTC"; -1 when none.
    // (The library analysis and the LTC scan go by the exact name "LTC".)
    static int ltcTrackIndex(const QStringList& names);

    // The four output names; an empty name where nothing names an output.
    static QStringList buildPlaybackSourceNames(const Titles& titles, const QStringList& sidecarNames,
                                                const QList<int>& trackMap);

    // The tracks of the player's item to switch off, by their index, since the
    // feeder plays all sound: every audio track, and any other track that is
    // one of the given audio tracks.
    static QList<int> playerTracksToDisable(const QList<MovieTrack>& playerTracks,
                                            const QList<MovieTrack>& audioTracks);
};

}  // namespace corvallet
