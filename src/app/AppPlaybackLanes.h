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
// state and running cues, the console output, the account, the tracking
// playback and the undo stack of remove-and-next. The cloud client's refusal,
// the access request, the stage review panel and the trainer's mint stay
// unset until those exist.
void fillPlaybackLaneLinks(PlaybackLaneLinks& lanes, AppManagers& managers);
// Refreshes the screen when what those links read changes, and shows the
// Follow Show controller's reports (fires, refusals, the chase, the interval
// skip) in the screen's fired toast.
void watchPlaybackLaneLinks(PlaybackView& view, AppManagers& managers);
// The screen's still of a new note or marker: the notes server's playback
// still (grabbed and written off the main thread, into the project's still
// folder when it has one), for PlaybackScreenLinks::stillForNote.
std::function<void(const QUrl& movie, const QUuid& note, double time,
                   std::function<void(std::optional<QString> fileName)> done)>
playbackStillForNote(AppManagers& managers);

}  // namespace corvallet
