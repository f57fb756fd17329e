#pragma once

namespace corvallet {

class AppManagers;
class ContentView;
class NextCueBar;

// Puts the next-cue bar right after the notice banners of the main window's
// content, counting down to the cloud show's live cuepoints against the
// incoming LTC. Once per content view.
void installNextCueBar(ContentView& content, AppManagers& managers);
NextCueBar* nextCueBarOf(const ContentView& content);

}  // namespace corvallet
