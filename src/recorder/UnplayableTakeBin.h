#pragma once

#include <QString>

#include <optional>

namespace corvallet {

// Whether a take that ended on a fault is worth keeping: an empty file, or one
// whose writer failed within its first 5 seconds, holds nothing that plays,
// so it goes to the Bin (the freedesktop trash) instead of the take list.
// Does disk work: call it on the writer queue.
class UnplayableTakeBin {
public:
    // True when `path` was moved to the Bin (a failed move is logged and still
    // counts: the take is not offered as one). `elapsed` is seconds since the
    // take was armed.
    static bool discardUnplayableTake(const std::optional<QString>& path, bool writerFailed, double elapsed);
};

}  // namespace corvallet
