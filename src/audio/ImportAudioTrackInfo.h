#pragma once

#include <QString>

namespace corvallet {

// One audio track of a recording as the imported-track mapping lists it, in
// file order.
struct ImportAudioTrackInfo {
    int id = 0;            // index among the file's audio tracks, from 0; the routes' `track`
    QString title;         // "Track " and the index plus 1
    int channelCount = 1;  // at least 1

    bool operator==(const ImportAudioTrackInfo&) const = default;
};

}  // namespace corvallet
