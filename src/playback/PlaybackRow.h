#pragma once

#include <QString>

#include <array>
#include <optional>

namespace corvallet {

// The four logical playback outputs every take's audio is mapped onto.
enum class PlaybackRow { programme = 0, comms = 1, aux = 2, ltc = 3 };

inline constexpr std::array<PlaybackRow, 4> allPlaybackRows{PlaybackRow::programme, PlaybackRow::comms,
                                                            PlaybackRow::aux, PlaybackRow::ltc};

// "PGM Audio", "Comms", "Aux", "LTC".
QString playbackRowName(PlaybackRow row);
// The row at an output index 0-3; nothing outside that range.
std::optional<PlaybackRow> playbackRowAt(int index);

}  // namespace corvallet
