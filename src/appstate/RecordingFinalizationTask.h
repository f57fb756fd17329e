#pragma once

#include "model/AppStateTypes.h"

#include <optional>

namespace corvallet {

// One finishing step of a stopped take. A list holds one task per kind: the
// kind's raw value is the task's identity.
struct RecordingFinalizationTask {
    RecordingFinalizationTaskKind kind = RecordingFinalizationTaskKind::closeFile;
    RecordingFinalizationTaskStatus status = RecordingFinalizationTaskStatus::pending;
    std::optional<QString> detail;

    QString id() const { return rawValue(kind); }
    bool operator==(const RecordingFinalizationTask&) const = default;
};

}  // namespace corvallet
