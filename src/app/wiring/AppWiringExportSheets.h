#pragma once

namespace corvallet {

class AppManagers;
class PlaybackView;
struct PlaybackScreenLinks;

// The export and report sheets the playback screen presents: its seams for
// the still, summary, reports and cuepoint export filled with the sheets.
void fillAppExportSheetLinks(PlaybackScreenLinks& links, AppManagers& managers);
// The clip export sheet shown over the screen while the application state
// holds an export request; closing it clears the request.
void watchAppExportSheets(PlaybackView& view, AppManagers& managers);

}  // namespace corvallet
