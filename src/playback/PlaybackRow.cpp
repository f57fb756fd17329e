#include "playback/PlaybackRow.h"

namespace corvallet {

QString playbackRowName(PlaybackRow row) {
    switch (row) {
    case PlaybackRow::programme: return QStringLiteral("PGM Audio");
    case PlaybackRow::comms: return QStringLiteral("Comms");
    case PlaybackRow::aux: return QStringLiteral("Aux");
    case PlaybackRow::ltc: return QStringLiteral("LTC");
    }
    return {};
}

std::optional<PlaybackRow> playbackRowAt(int index) {
    if (index < 0 || index >= int(allPlaybackRows.size()))
        return std::nullopt;
    return allPlaybackRows[size_t(index)];
}

}  // namespace corvallet
