#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvallet {

class AppManagers;
class PlaybackView;
struct PlaybackLaneLinks;

// The playback screen's lane links on the running application: the cue lanes'
// fire buttons go through the Follow Show controller's per-cue operations
// (each asks the output gate, then the link asks again), the QLab links'
// state and running cues, the console output, the account and the tracking
// playback. The cloud client's refusal, the access request, the stage review
// panel, the trainer's mint and the undo stack of remove-and-next stay unset
// until those exist.
void fillPlaybackLaneLinks(PlaybackLaneLinks& lanes, AppManagers& managers);
// Refreshes the screen when what those links read changes.
void watchPlaybackLaneLinks(PlaybackView& view, AppManagers& managers);

}  // namespace corvallet
