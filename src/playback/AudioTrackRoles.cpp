/*
 * Assigns a take's audio tracks to the playback outputs and names those outputs. The map is worked
 * out from the track titles or the sidecar's names, and naming the outputs then needs that same
 * map, since titles reach their outputs through it. Nothing is stored between calls. The list of
 * player tracks to disable is independent of the map and compares track indexes alone.
 */
#include "playback/AudioTrackRoles.h"

#include "audio/WaveformAnalyzer.h"

#include <algorithm>

namespace corvallet {

namespace {

constexpr int kTrackRolesOutputCount = 4;
constexpr int kTrackRolesLTCOutput = 3;

}  // namespace

AudioTrackRoles::Titles AudioTrackRoles::loadTrackTitles(const QList<MovieTrack>& audioTracks)
{
    Titles titles;
    titles.reserve(audioTracks.size());
    for (const MovieTrack& track : audioTracks)
        titles.append(WaveformAnalyzer::trackTitle(track));
    return titles;
}

int AudioTrackRoles::ltcTrackIndex(const QStringList& names)
{
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i).trimmed().toUpper().contains(QLatin1String("LTC")))
            return int(i);
    }
    return -1;
}

QList<int> AudioTrackRoles::computePlaybackTrackMap(const Titles& titles, const QStringList& sidecarNames)
{
    const qsizetype n = titles.size();
    if (n == 0)
        return {};
    QStringList names;
    // Names belong to tracks by position, so a sidecar list of another length is passed over. An
    // untitled track then adds an empty string, which keeps the later positions right.
    if (!sidecarNames.isEmpty() && sidecarNames.size() == n) {
        names = sidecarNames;
    } else {
        for (const auto& title : titles)
            names.append(title.value_or(QString()));
    }
    const int ltc = ltcTrackIndex(names);

    QList<int> map(n, -1);
    int next = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // Sound tracks past the third stay at -1 here, so output 3 is left to the choice below.
        if (i == ltc || next > 2)
            continue;
        map[i] = next++;
    }
    // Names "A", "LTC", "B" map to 0, 3, 1. Five tracks without LTC map to 0, 1, 2, 3, 3: the last
    // takes output 3 here, the fourth in the loop below.
    if (ltc >= 0)
        map[ltc] = kTrackRolesLTCOutput;
    else if (n >= kTrackRolesOutputCount)
        map[n - 1] = kTrackRolesLTCOutput;
    for (qsizetype i = 0; i < n; ++i) {
        if (map[i] == -1)
            map[i] = i <= 2 ? int(i) : kTrackRolesLTCOutput;
    }
    return map;
}

QList<int> AudioTrackRoles::computePlaybackTrackMap(const QList<MovieTrack>& audioTracks, const QStringList& sidecarNames)
{
    return computePlaybackTrackMap(loadTrackTitles(audioTracks), sidecarNames);
}

QStringList AudioTrackRoles::buildPlaybackSourceNames(const Titles& titles, const QStringList& sidecarNames,
                                                      const QList<int>& trackMap)
{
    QStringList names(kTrackRolesOutputCount);
    for (qsizetype j = 0; j < trackMap.size(); ++j) {
        const int k = trackMap.at(j);
        // Where tracks share an output, the first with a non-blank title names it.
        if (k < 0 || k >= kTrackRolesOutputCount || !names.at(k).isEmpty() || j >= titles.size() || !titles.at(j))
            continue;
        const QString title = titles.at(j)->trimmed();
        if (!title.isEmpty())
            names[k] = title;
    }
    // Sidecar names serve only when no title landed on any output, and by position rather than
    // through the map.
    if (std::all_of(names.cbegin(), names.cend(), [](const QString& name) { return name.isEmpty(); })) {
        const qsizetype count = std::min<qsizetype>(sidecarNames.size(), kTrackRolesOutputCount);
        for (qsizetype j = 0; j < count; ++j) {
            const QString name = sidecarNames.at(j).trimmed();
            if (!name.isEmpty())
                names[j] = name;
        }
    }
    // Runs last, so a name found above wins over the plain "LTC".
    if (names.at(kTrackRolesLTCOutput).isEmpty() && trackMap.contains(kTrackRolesLTCOutput))
        names[kTrackRolesLTCOutput] = QStringLiteral("LTC");
    return names;
}

QList<int> AudioTrackRoles::playerTracksToDisable(const QList<MovieTrack>& playerTracks,
                                                  const QList<MovieTrack>& audioTracks)
{
    QList<int> off;
    for (const MovieTrack& track : playerTracks) {
        const bool listed = std::any_of(audioTracks.cbegin(), audioTracks.cend(),
                                        [&](const MovieTrack& audio) { return audio.index == track.index; });
        if (track.kind == MovieTrack::Kind::audio || listed)
            off.append(track.index);
    }
    return off;
}

}  // namespace corvallet
