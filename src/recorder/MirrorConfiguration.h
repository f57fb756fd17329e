#pragma once

#include <QString>

namespace corvallet {

// How the recorder mirrors its takes, as the mirror settings hand it over.
// Read when a take is armed: a change reaches the next take, never the
// running one.
struct MirrorConfiguration {
    // Also write every take into `folder`.
    bool enabled = false;
    // The mirror's picture has no burned-in overlay.
    bool clean = false;
    // The mirror folder (absolute path); empty: none chosen.
    QString folder;

    bool operator==(const MirrorConfiguration&) const = default;
};

}  // namespace corvallet
