#pragma once

#include <QStringList>

namespace corvallet {

// What the next session rebuild is for: the camera to switch to (none keeps
// the selected one) and the reasons, in the order the requests arrived.
template <typename Device>
struct CaptureRebuildRequest {
    Device camera{};
    QStringList reasons;
};

}  // namespace corvallet
