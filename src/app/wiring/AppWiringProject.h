#pragma once

#include <memory>

namespace corvallet {

class AppManagers;
class AppProjectDialogs;

// The project manager's hooks that have a provider in this build: the
// console output settings, the lighting tracks it loads, the movie probes,
// the cue metadata readers and the telemetry sink.
void wireProject(AppManagers& managers, std::unique_ptr<AppProjectDialogs>& dialogs);

}  // namespace corvallet
