#pragma once

#include "model/SessionFilename.h"

#include <QString>

#include <optional>

namespace corvallet {

// A take start that waits for the operator's decision (the low-storage
// prompt): the name to record under and the session note given with it.
struct PendingRecordingStart {
    SessionFilename info;
    std::optional<QString> note;

    bool operator==(const PendingRecordingStart&) const = default;
};

}  // namespace corvallet
