#pragma once

#include "export/RecordingJoin.h"

namespace corvallet {

class ProjectManager;

// What a join of takes needs from the running application: the cue
// subsystem's sidecar merge and the show's still folders. Built on the main
// thread (it reads the project's snapshot folder then); the result may be
// used on the worker that joins.
RecordingJoin::JoinServices makeJoinServices(const ProjectManager& project);

}  // namespace corvallet
