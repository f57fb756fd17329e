#pragma once

#include "overlays/OverlayState.h"
#include "recorder/RecordingOverlay.h"

#include <memory>

namespace corvallet {

// An overlay state as the recorder keeps it: the recorder only stores and
// passes it on; the overlay renderer reads `value` back.
class OverlaySnapshotState final : public RecordingOverlay::State {
public:
    explicit OverlaySnapshotState(OverlayState state) : value(std::move(state)) {}
    const OverlayState value;

    static std::shared_ptr<const RecordingOverlay::State> make(OverlayState state)
    {
        return std::make_shared<const OverlaySnapshotState>(std::move(state));
    }
    // The overlay state inside a recorder's state; none for another kind.
    static const OverlayState* of(const RecordingOverlay::State* state)
    {
        const auto* snapshot = dynamic_cast<const OverlaySnapshotState*>(state);
        return snapshot ? &snapshot->value : nullptr;
    }
};

}  // namespace corvallet
