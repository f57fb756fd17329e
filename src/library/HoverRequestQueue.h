#pragma once

#include <optional>

namespace corvallet {

// Which hover bucket of one video is made now and which one waits: the bucket
// in flight is never interrupted, at most one bucket waits, and the latest
// request wins the waiting slot. A plain value; its owner serialises access.
//
// Owner's protocol: start making a returned start bucket; answer the callers
// of a dropped bucket with no frame; when the frame in flight ends (made or
// failed) answer its callers, call advance() and start the bucket it returns;
// when all hover work is cancelled, dropPending(), answer those callers with
// no frame and cancel the frame in flight (it then ends as failed).
struct HoverRequestQueue {
    struct Outcome {
        std::optional<int> start;
        std::optional<int> dropped;
        bool operator==(const Outcome&) const = default;
    };

    std::optional<int> inFlight;
    std::optional<int> pending;

    bool operator==(const HoverRequestQueue&) const = default;

    Outcome request(int bucket);
    // The waiting bucket becomes the one in flight; none when nothing waited.
    std::optional<int> advance();
    // Forgets the waiting bucket and returns it; the one in flight stays.
    std::optional<int> dropPending();
};

}  // namespace corvallet
