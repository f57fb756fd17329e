#pragma once

#include <functional>

namespace corvallet {

class AppManagers;
class NotesCloudClient;
class Subscriptions;

// The recording under review for the cloud director pull: the open take in
// playback mode (its cue load and the session code re-read it).
void wireCloudDirector(AppManagers& managers, Subscriptions& subscriptions);

// The playback screen's hook after a marker or cuepoint was added, edited,
// moved or deleted: the open take's timecode cuepoints, then its whole
// index entry, go to the cloud show's director index (the client's live
// cuepoints follow). Holds the client weakly.
std::function<void()> cloudDirectorPublishHook(NotesCloudClient& client);

}  // namespace corvallet
