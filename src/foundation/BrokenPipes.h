#pragma once

namespace corvallet {

// A write to a pipe or socket whose other end is gone (a streaming server that
// closed, a JACK server that went away) raises SIGPIPE, which by default ends
// the whole process, a take and all. After this the write fails with EPIPE
// instead and its caller reports it. Process-wide; a handler someone else set
// stays. Safe to call from any thread, any number of times.
void ignoreBrokenPipes();

}  // namespace corvallet
