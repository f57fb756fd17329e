/*
 * Decides which bucket is made and which one waits: from idle, request(3) starts 3, request(5)
 * waits, request(7) takes the slot and returns 5 as dropped, and advance() then returns 7.
 */
#include "library/HoverRequestQueue.h"

namespace corvallet {

HoverRequestQueue::Outcome HoverRequestQueue::request(int bucket)
{
    if (!inFlight) {
        inFlight = bucket;
        return {bucket, std::nullopt};
    }
    // A repeat changes nothing: asking again for the bucket in flight leaves the waiting one in
    // place.
    if (bucket == inFlight || bucket == pending) {
        return {};
    }
    const std::optional<int> old = pending;
    pending = bucket;
    return {std::nullopt, old};
}

std::optional<int> HoverRequestQueue::advance()
{
    inFlight = pending;
    pending.reset();
    return inFlight;
}

std::optional<int> HoverRequestQueue::dropPending()
{
    const std::optional<int> old = pending;
    pending.reset();
    return old;
}

}  // namespace corvallet
