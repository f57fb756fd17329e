#pragma once

#include <QList>
#include <QStringList>

#include <optional>

namespace corvallet {

// Which recorded audio goes into an exported clip. Track indices count the
// recording's audio tracks from 0; track 0 is the programme sound.
class ExportAudioRouting {
public:
    enum class Choice { programDualMono, programAndTimecode, program, allTracks, custom };

    // The two audio arguments of an export: the source tracks to take (none:
    // every track) and whether a single track is written twice.
    struct SourceTracks {
        std::optional<QList<int>> tracks;
        bool dualMono = false;
        bool operator==(const SourceTracks&) const = default;
    };

    // `names` may be empty or shorter than the count; `custom` in any order.
    static SourceTracks sourceTracks(Choice choice, int trackCount, const QStringList& names, const QList<int>& custom);

    // The timecode track: the last of the named tracks below the count whose
    // name contains "ltc" (any case); without one, the fourth track when
    // there are at least four.
    static std::optional<int> ltcTrackIndex(int trackCount, const QStringList& names);
};

}  // namespace corvallet
