#pragma once

#include "audio/ImportAudioTrackInfo.h"
#include "model/AudioChannelRoute.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

struct MovieTrack;

// The rules of the imported-track mapping: what each channel of each audio
// track of a recording holds (a playback mixer row), shared by the sheet that
// edits it and the playback screen that proposes and stores it. Pure
// functions over route lists.
namespace ImportAudioMapping {

inline constexpr int kProgrammeRow = 0;
inline constexpr int kCommsRow = 1;
inline constexpr int kAuxRow = 2;
inline constexpr int kTimecodeRow = 3;
inline constexpr int kNotUsedRow = -1;

struct RowOption {
    int row;
    QString label;
};
// In menu order: Programme, Comms, Aux, Timecode, Not used.
QList<RowOption> rowOptions();

// The row of the first route for the channel; -1 (not used) when none.
int assignedRow(const QList<AudioChannelRoute>& routes, int track, int channel);
// The channel's routes removed, then one route with `row` appended (also for
// "not used", which stays in the edited list as row -1).
QList<AudioChannelRoute> withoutChannel(const QList<AudioChannelRoute>& routes, int track, int channel);
QList<AudioChannelRoute> assignRow(const QList<AudioChannelRoute>& routes, int row, int track, int channel);
// Two or more used routes (row 0 or above) carry the same row.
bool hasSharedRows(const QList<AudioChannelRoute>& routes);
// "Mono" for one channel; "Left" and "Right" for two; else "Ch <n>".
QString channelLabel(int channel, int channelCount);
// What Save hands back: the used routes, in order.
QList<AudioChannelRoute> savedRoutes(const QList<AudioChannelRoute>& routes);

// The file's audio tracks as the sheet lists them.
QList<ImportAudioTrackInfo> trackInfos(const QList<MovieTrack>& audioTracks);
// False for at most one track none of which has more than one channel: the
// playback screen then says there is nothing to route.
bool hasSomethingToRoute(const QList<ImportAudioTrackInfo>& tracks);
// The first proposal for a recording without a stored map: the first channel
// of the first track with channels on the programme row, every other channel
// not used.
QList<AudioChannelRoute> proposedRoutes(const QList<ImportAudioTrackInfo>& tracks);
// Timecode found on a channel: it moves to the timecode row; when it was the
// programme channel, the first unused route becomes programme.
QList<AudioChannelRoute> withDetectedTimecode(const QList<AudioChannelRoute>& routes, int track, int channel);
// "Timecode on Track <t> (<label>), <n> block." or "... blocks."; the label
// is "Mono" when the track is not listed.
QString detectedText(const QList<ImportAudioTrackInfo>& tracks, int track, int channel, int blockCount);
// A stored map with a timecode route opens with this; none otherwise.
std::optional<QString> storedMapDetectedText(const QList<AudioChannelRoute>& routes);

}  // namespace ImportAudioMapping

}  // namespace corvallet
