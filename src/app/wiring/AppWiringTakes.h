#pragma once

#include <memory>

namespace corvallet {

class AppManagers;
class LiveTakeFiling;
class TakeRunTimes;

// The recorder's closed files: a segment sealed after a fault keeps its cues,
// notes and show events; a finished take is listed in the project, saved,
// and added to the recording library, under the name it ends with.
LiveTakeFiling& takeFiling(AppManagers& managers, std::shared_ptr<LiveTakeFiling>& filing, std::shared_ptr<TakeRunTimes>& runTimes);
void wireTakes(AppManagers& managers, std::shared_ptr<LiveTakeFiling>& filing, std::shared_ptr<TakeRunTimes>& runTimes);

}  // namespace corvallet
