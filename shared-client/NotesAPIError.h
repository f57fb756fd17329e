#pragma once

#include <foundation/Expected.h>

#include <optional>

namespace CorvalletKit {

// The failures of the crew transports that are answers of their server: an
// HTTP status (0 when the answer was not HTTP), "not recording" (409),
// "unauthorized" (401), "held" (202: a LAN host holds the note in memory,
// not yet saved to its disk, so it is not sent yet) and "too many tries"
// (429 with the seconds its Retry-After gave: a host whose PIN guard takes
// no try now, as while strangers guess its PIN). Carried as a plain error
// in the "NotesAPIError" domain so transport and gate errors can travel
// beside it unchanged.
struct NotesAPIError {
    enum class Kind { http, notRecording, unauthorized, held, tooManyTries };
    Kind kind = Kind::http;
    int status = 0;
    int retryAfter = 0;  // tooManyTries: seconds

    static NotesAPIError http(int status) { return {Kind::http, status}; }
    static NotesAPIError notRecording() { return {Kind::notRecording, 409}; }
    static NotesAPIError unauthorized() { return {Kind::unauthorized, 401}; }
    static NotesAPIError held() { return {Kind::held, 202}; }
    static NotesAPIError tooManyTries(int retryAfter) { return {Kind::tooManyTries, 429, retryAfter}; }

    // The error for an HTTP status outside 200 to 299 (401, 409, any other).
    static NotesAPIError forStatus(int status);

    static QString domain() { return QStringLiteral("NotesAPIError"); }
    corvallet::Error toError() const;
    // None for an error of another domain.
    static std::optional<NotesAPIError> from(const corvallet::Error& error);

    bool operator==(const NotesAPIError&) const = default;
};

}  // namespace CorvalletKit
