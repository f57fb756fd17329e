#pragma once

#include <QString>

namespace corvallet {

// Why TimeWarp scrub-back does not start.
struct ScrubEntryRefusal {
    enum class Kind {
        scrubEngineFailed,  // the scrub audio engines could not start (carries their error)
        noFootageYet,       // no finished preview segment yet
        offForThisTake,     // the disk decision turned TimeWarp off for this take
    };
    Kind kind = Kind::noFootageYet;
    QString error;  // scrubEngineFailed only

    bool operator==(const ScrubEntryRefusal&) const = default;
};

}  // namespace corvallet
