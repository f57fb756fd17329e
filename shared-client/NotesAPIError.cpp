/*
 * Packs each kind of failure into the single integer code of a plain error and unpacks it again.
 * Statuses keep their own number, while the other kinds use negative codes that cannot collide
 * with them. A change to a code or range must keep toError and from matching.
 */
#include "NotesAPIError.h"

#include <algorithm>

namespace CorvalletKit {

namespace {
// Error codes of the domain; an HTTP status is its own code (0 and up).
constexpr int kNotRecordingCode = -2;
constexpr int kUnauthorizedCode = -1;
constexpr int kHeldCode = -3;
// Too many tries: this code less the seconds to wait (none below it).
constexpr int kTooManyTriesCode = -1000;
// Bounds the codes for too many tries to -87400 up to -1000.
constexpr int kLongestWait = 24 * 3600;
}  // namespace

// A 429 comes out as a plain HTTP error here, since the status alone brings no waiting time for
// tooManyTries.
NotesAPIError NotesAPIError::forStatus(int status)
{
    if (status == 401)
        return unauthorized();
    if (status == 409)
        return notRecording();
    return http(status);
}

corvallet::Error NotesAPIError::toError() const
{
    switch (kind) {
    case Kind::unauthorized:
        return corvallet::makeError(domain(), kUnauthorizedCode, QStringLiteral("Not authorized"));
    case Kind::notRecording:
        return corvallet::makeError(domain(), kNotRecordingCode, QStringLiteral("The show is not recording"));
    case Kind::held:
        return corvallet::makeError(domain(), kHeldCode, QStringLiteral("Held on the recording computer, not yet saved"));
    case Kind::tooManyTries: {
        const int wait = std::clamp(retryAfter, 0, kLongestWait);
        // A wait of 30 gives code -1030, which from turns back into 30; a negative wait counts as
        // 0.
        return corvallet::makeError(domain(), kTooManyTriesCode - wait,
                                    QStringLiteral("The host takes no PIN now (too many tries); it takes one again in %1 s").arg(wait));
    }
    case Kind::http:
        break;
    }
    return corvallet::makeError(domain(), status, QStringLiteral("HTTP %1").arg(status));
}

std::optional<NotesAPIError> NotesAPIError::from(const corvallet::Error& error)
{
    if (error.domain != domain())
        return std::nullopt;
    if (error.code == kUnauthorizedCode)
        return unauthorized();
    if (error.code == kNotRecordingCode)
        return notRecording();
    if (error.code == kHeldCode)
        return held();
    if (error.code <= kTooManyTriesCode && error.code >= kTooManyTriesCode - kLongestWait)
        return tooManyTries(kTooManyTriesCode - error.code);
    // An http error with status 401 comes back as http, not as unauthorized, so the kind survives
    // the round trip.
    return http(error.code);
}

}  // namespace CorvalletKit
