#pragma once

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/CueEvent.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QUuid>

#include <memory>
#include <optional>

namespace corvallet::test {

// The application state and the cue manager of a live screen, their delayed
// work on a scheduler the test moves, settings in a file of their own.
// (LiveRig.h has the rig with the view.)
struct LiveControllerRig {
    QString folder = makeTempDir(QStringLiteral("live"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    std::unique_ptr<AppState> state = std::make_unique<AppState>(defaults, scheduler);
    std::unique_ptr<CueManager> cues = std::make_unique<CueManager>(scheduler);
};

inline CueEvent cueAt(double time, CueSource source, double number, const QString& label = {},
                      std::optional<int> sequence = std::nullopt, std::optional<int> cueList = std::nullopt,
                      std::optional<QString> sequenceName = std::nullopt)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.cueNumber = number;
    cue.cueLabel = label;
    cue.videoTimestamp = time;
    cue.wallClockTime = QDateTime::fromSecsSinceEpoch(1'700'000'000 + qint64(time), Qt::UTC);
    cue.source = source;
    cue.ma3SequenceNumber = sequence;
    cue.eosCueList = cueList;
    cue.ma3SequenceName = sequenceName;
    return cue;
}

}  // namespace corvallet::test
