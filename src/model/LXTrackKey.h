#pragma once

#include "model/CueSource.h"

#include <QString>

#include <optional>

namespace corvallet {

// Key of the lighting track of a cue: "ma3:<n>", "ma3name:<name>", "ma3:-",
// "eos:<n>", "eos:-" or "lx:-"; none for sources that are not lighting tracks.
std::optional<QString> lxTrackKey(CueSource source, std::optional<qint64> ma3SequenceNumber,
                                  std::optional<qint64> eosCueList, const std::optional<QString>& ma3SequenceName);

// Label of that track: "Seq <n>", "Seq <name>", "MA", "List <n>", "Eos" or "LX".
std::optional<QString> lxTrackDisplayName(CueSource source, std::optional<qint64> ma3SequenceNumber,
                                          std::optional<qint64> eosCueList,
                                          const std::optional<QString>& ma3SequenceName);

}  // namespace corvallet
