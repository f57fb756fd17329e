#pragma once

// The show the take-naming tests run: from cue 1 to cue 20, its interval from
// cue 10 to cue 11, so a take from cue 1 to cue 10 is named after Act 1.

#include "model/ShowIntervalTiming.h"
#include "project/ProjectManager.h"

#include <QUuid>

namespace corvallet::test {

inline void setTwoActShow(ProjectManager& project)
{
    project.setShowStartCue(1);
    project.setShowEndCue(20);
    ShowIntervalTiming interval;
    interval.id = QUuid::createUuid();
    interval.startCue = 10;
    interval.endCue = 11;
    project.setTimingIntervals({interval});
}

}  // namespace corvallet::test
