#pragma once

#include <functional>

namespace corvallet {

class NotesCloudClient;

// The playback screen's hook after a marker or cuepoint was added, edited,
// moved or deleted: the open take's timecode cuepoints, then its whole
// index entry, go to the cloud show's director index (the client's live
// cuepoints follow). Holds the client weakly.
std::function<void()> cloudDirectorPublishHook(NotesCloudClient& client);

}  // namespace corvallet
