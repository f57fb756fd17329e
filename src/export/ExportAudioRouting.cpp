/*
 * Translates an export sound choice into source track indices and a flag that is set only for the
 * program track doubled. No index list at all stands for all tracks.
 */
#include "export/ExportAudioRouting.h"

#include <algorithm>

namespace corvallet {

ExportAudioRouting::SourceTracks ExportAudioRouting::sourceTracks(Choice choice, int trackCount,
                                                                  const QStringList& names, const QList<int>& custom)
{
    // A take without sound still gets the sound asked for: the clip writers
    // make a track the take lacks silent.
    const SourceTracks programTwice{QList<int>{0}, true};
    switch (choice) {
    case Choice::programDualMono:
        return programTwice;
    case Choice::programAndTimecode: {
        const std::optional<int> timecode = ltcTrackIndex(trackCount, names);
        // With no timecode track, or with it on the program track itself, the program is doubled
        // instead.
        if (!timecode || *timecode == 0)
            return programTwice;
        return {QList<int>{0, *timecode}, false};
    }
    case Choice::program:
        return {QList<int>{0}, false};
    case Choice::allTracks:
        return {std::nullopt, false};
    case Choice::custom: {
        QList<int> chosen;
        // Repeats and indices outside the take are dropped: 3, 1, 3, 9 with four tracks gives 1,
        // 3.
        for (const int index : custom) {
            if (index >= 0 && index < trackCount && !chosen.contains(index))
                chosen.append(index);
        }
        if (chosen.isEmpty())
            return programTwice;
        std::sort(chosen.begin(), chosen.end());
        return {chosen, false};
    }
    }
    return {std::nullopt, false};
}

std::optional<int> ExportAudioRouting::ltcTrackIndex(int trackCount, const QStringList& names)
{
    // The search runs backwards, so the last matching name wins; names beyond the track count are
    // ignored.
    for (qsizetype i = names.size() - 1; i >= 0; --i) {
        if (i >= trackCount)
            continue;
        if (names.at(i).toLower().contains(QStringLiteral("ltc")))
            return int(i);
    }
    // Without a matching name, the fourth track is assumed when there is one.
    if (trackCount >= 4)
        return 3;
    return std::nullopt;
}

}  // namespace corvallet
