/*
 * Builds and edits the route lists that say which mixer row each channel holds. Each function
 * returns a new list or value and leaves its input as it was. A recording goes from `trackInfos`
 * to `proposedRoutes`, is changed by `assignRow` or `withDetectedTimecode`, and ends in
 * `savedRoutes`. A channel counts as not used both with a route of row -1 and with no route at
 * all, which is why `savedRoutes` can drop the former without changing what `assignedRow` answers.
 */
#include "audio/ImportAudioMapping.h"

#include "platform/media/MovieTrack.h"

#include <QHash>

#include <algorithm>

namespace corvallet::ImportAudioMapping {

QList<RowOption> rowOptions()
{
    return {{kProgrammeRow, QStringLiteral("Programme")},
            {kCommsRow, QStringLiteral("Comms")},
            {kAuxRow, QStringLiteral("Aux")},
            {kTimecodeRow, QStringLiteral("Timecode")},
            {kNotUsedRow, QStringLiteral("Not used")}};
}

int assignedRow(const QList<AudioChannelRoute>& routes, int track, int channel)
{
    for (const AudioChannelRoute& route : routes)
        if (route.track == track && route.channel == channel)
            return static_cast<int>(route.row);
    return kNotUsedRow;
}

QList<AudioChannelRoute> withoutChannel(const QList<AudioChannelRoute>& routes, int track, int channel)
{
    QList<AudioChannelRoute> out;
    for (const AudioChannelRoute& route : routes)
        if (route.track != track || route.channel != channel)
            out.append(route);
    return out;
}

QList<AudioChannelRoute> assignRow(const QList<AudioChannelRoute>& routes, int row, int track, int channel)
{
    // Removing the old routes first keeps one route per channel; the channel also moves to the end
    // of the list.
    QList<AudioChannelRoute> out = withoutChannel(routes, track, channel);
    out.append(AudioChannelRoute{track, channel, row});
    return out;
}

bool hasSharedRows(const QList<AudioChannelRoute>& routes)
{
    QHash<qint64, int> uses;
    // Unused routes are left out because many channels may share row -1. A new hash entry starts
    // at 0, so the second use of a row brings its count to 2 and ends the search.
    for (const AudioChannelRoute& route : routes)
        if (route.row >= 0 && ++uses[route.row] > 1)
            return true;
    return false;
}

QString channelLabel(int channel, int channelCount)
{
    if (channelCount == 1)
        return QStringLiteral("Mono");
    if (channelCount == 2)
        return channel == 0 ? QStringLiteral("Left") : QStringLiteral("Right");
    return QStringLiteral("Ch ") + QString::number(channel + 1);
}

QList<AudioChannelRoute> savedRoutes(const QList<AudioChannelRoute>& routes)
{
    QList<AudioChannelRoute> out;
    for (const AudioChannelRoute& route : routes)
        if (route.row >= 0)
            out.append(route);
    return out;
}

QList<ImportAudioTrackInfo> trackInfos(const QList<MovieTrack>& audioTracks)
{
    QList<ImportAudioTrackInfo> out;
    // The id is the position in this list, and the routes refer to it. A track reporting 0
    // channels is listed with 1, so it still gets a route.
    for (int i = 0; i < audioTracks.size(); ++i)
        out.append({i, QStringLiteral("Track ") + QString::number(i + 1), std::max(audioTracks.at(i).channelCount, 1)});
    return out;
}

bool hasSomethingToRoute(const QList<ImportAudioTrackInfo>& tracks)
{
    return tracks.size() > 1 || std::any_of(tracks.cbegin(), tracks.cend(), [](const ImportAudioTrackInfo& track) {
               return track.channelCount > 1;
           });
}

QList<AudioChannelRoute> proposedRoutes(const QList<ImportAudioTrackInfo>& tracks)
{
    QList<AudioChannelRoute> out;
    bool programmeGiven = false;
    for (const ImportAudioTrackInfo& track : tracks) {
        for (int channel = 0; channel < track.channelCount; ++channel) {
            // The flag spans all tracks, so one channel in the whole file gets the programme row:
            // two stereo tracks give the rows 0, -1, -1, -1.
            const int row = programmeGiven ? kNotUsedRow : kProgrammeRow;
            programmeGiven = true;
            out.append(AudioChannelRoute{track.id, channel, row});
        }
    }
    return out;
}

QList<AudioChannelRoute> withDetectedTimecode(const QList<AudioChannelRoute>& routes, int track, int channel)
{
    // Has to be read before the channel's routes are removed, since afterwards it would come out
    // as not used.
    const bool wasProgramme = assignedRow(routes, track, channel) == kProgrammeRow;
    QList<AudioChannelRoute> out = withoutChannel(routes, track, channel);
    out.append(AudioChannelRoute{track, channel, kTimecodeRow});
    // Keeps a programme channel when timecode takes its place. A stereo track with rows 0 and -1
    // and timecode on the left becomes right on row 0, then left on row 3. If no route has row -1,
    // no programme is assigned.
    if (wasProgramme) {
        for (AudioChannelRoute& route : out) {
            if (route.row == kNotUsedRow) {
                route.row = kProgrammeRow;
                break;
            }
        }
    }
    return out;
}

QString detectedText(const QList<ImportAudioTrackInfo>& tracks, int track, int channel, int blockCount)
{
    // Stays in place when no listed track has this id.
    QString label = QStringLiteral("Mono");
    for (const ImportAudioTrackInfo& info : tracks)
        if (info.id == track)
            label = channelLabel(channel, info.channelCount);
    return QStringLiteral("Timecode on Track %1 (%2), %3 %4.")
        .arg(QString::number(track + 1), label, QString::number(blockCount),
             blockCount == 1 ? QStringLiteral("block") : QStringLiteral("blocks"));
}

std::optional<QString> storedMapDetectedText(const QList<AudioChannelRoute>& routes)
{
    if (std::any_of(routes.cbegin(), routes.cend(), [](const AudioChannelRoute& r) { return r.row == kTimecodeRow; }))
        return QStringLiteral("Timecode track already set.");
    return std::nullopt;
}

}  // namespace corvallet::ImportAudioMapping
