/*
 * Reads the loaded recording's routes and passes them through the player's callbacks in a fixed
 * order: routes to the feeder, names to the rows, then a feeder restart if playing. A step whose
 * callback is not set is skipped.
 */
#include "playback/RecordedChannelMap.h"

#include "playback/PlaybackRow.h"

#include <QSet>

namespace corvallet {

std::optional<QStringList> RecordedChannelMap::sourceNames(const QList<AudioChannelRoute>& routes)
{
    if (routes.isEmpty())
        return std::nullopt;
    QSet<qint64> used;
    for (const AudioChannelRoute& route : routes)
        used.insert(route.row);
    QStringList names;
    // A route on a row outside allPlaybackRows matches no name, so a map with only such routes
    // blanks them all.
    for (const PlaybackRow row : allPlaybackRows)
        names.append(used.contains(qint64(row)) ? playbackRowName(row) : QString());
    return names;
}

void RecordedChannelMap::applyRecordedChannelMap() const
{
    const auto routes = m_player.audioChannelMap ? m_player.audioChannelMap() : std::nullopt;
    const auto hasFeeder = [this] { return m_player.hasFeeder && m_player.hasFeeder(); };
    // Also called without a map, so that an earlier file's routes do not stay in force.
    if (hasFeeder() && m_player.setChannelRoutes)
        m_player.setChannelRoutes(routes);
    if (routes) {
        if (const auto names = sourceNames(*routes); names && m_player.setPlaybackSourceNames)
            m_player.setPlaybackSourceNames(*names);
    }
    const bool playing = m_player.isPlaying && m_player.isPlaying();
    if (playing && hasFeeder()) {
        if (m_player.stopFeeder)
            m_player.stopFeeder();
        if (hasFeeder() && m_player.startFeeder)
            m_player.startFeeder(m_player.currentTime ? m_player.currentTime() : 0.0);
    }
}

}  // namespace corvallet
