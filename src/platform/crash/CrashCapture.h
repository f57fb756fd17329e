#pragma once

#include <string>
#include <vector>

namespace corvallet::crashcapture {

// The fields every crash record carries besides the event itself, prepared
// before any handler can run: the fatal-signal handler may only use what
// is already in memory (no allocation, no locks, no formatting library).
struct RecordFields {
    std::string folder;      // the crash folder, created by the caller
    std::string appVersion;  // "?" when unknown
    std::string build;       // "?" when unknown
    std::string osVersion;
};

// Copies `fields` into the process-wide record state. Main thread; calling
// it again replaces the fields (a handler running at that moment is not
// expected: the reporter prepares once, before installing).
void prepare(const RecordFields& fields);

// Installs the handlers of SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and
// SIGTRAP (on an alternate stack, so a stack overflow records too: the
// calling thread's here, and every thread started after this library is
// linked in maps one of its own when it starts), ignores SIGPIPE from then on and sets the C++ terminate
// handler, which records an uncaught exception before the run time's own
// handling aborts (that abort writes no second record). Returns false when
// they were installed already. Requires prepare().
bool install();
// Puts the default action back on the six signals and the earlier
// terminate handler back; SIGPIPE stays ignored.
void uninstall();
bool isInstalled();
// Whether the calling thread has an alternate signal stack large enough for
// the handler.
bool threadHasAltStack();
// True: every thread started in the process starts through this library's
// wrapped pthread_create (a caller that relies on it calls this, which links
// the wrapper in).
bool wrapsThreadStarts();

// Writes one record "crash-<seconds since 1970>.json" into the prepared
// folder: written to a hidden temporary in that folder, then linked under
// the first free name from that second on (an existing record is never
// replaced) and the temporary removed. Uses only calls that are safe in a
// signal handler. Returns the record's path, or "" when nothing was written.
// `stack` holds `count` lines (may be null when count is 0).
const char* writeRecord(const char* kind, const char* detail, const char* const* stack, int count);

// The calling thread's call stack as symbol lines (not for signal context).
std::vector<std::string> currentStack();

}  // namespace corvallet::crashcapture
