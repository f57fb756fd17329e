#pragma once

#include "project/ProjectRecording.h"

#include <QUrl>
#include <QUuid>

#include <optional>

namespace corvallet {

// One take taken out of the project's library, with what is needed to put it
// back between its former neighbours. Never changes once made.
struct RecordingRemoval {
    QUuid id;
    ProjectRecording recording;
    qsizetype index = 0;
    std::optional<QUuid> successorID;
    std::optional<QUuid> predecessorID;
    std::optional<QUrl> projectURL;
};

}  // namespace corvallet
