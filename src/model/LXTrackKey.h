#pragma once

#include "model/CueEvent.h"

#include "model/CueSource.h"

#include <QString>

#include <optional>

namespace corvallet {

// Key of the lighting track of a cue: "ma3:<n>", "ma3name:<name>", "ma3:-",
// "eos:<n>", "eos:-" or "lx:-"; none for sources that are not lighting tracks.
// The track a recorded cue belongs to (as lxTrackKey), none for a cue of no track.
std::optional<QString> lxTrackKeyOf(const CueEvent& cue);

std::optional<QString> lxTrackKey(CueSource source, std::optional<qint64> ma3SequenceNumber,
                                  std::optional<qint64> eosCueList, const std::optional<QString>& ma3SequenceName);

// Label of that track: "Seq <n>", "Seq <name>", "MA", "List <n>", "Eos" or "LX".
std::optional<QString> lxTrackDisplayName(CueSource source, std::optional<qint64> ma3SequenceNumber,
                                          std::optional<qint64> eosCueList,
                                          const std::optional<QString>& ma3SequenceName);

}  // namespace corvallet
