#pragma once

namespace corvallet {

// libjack switches every thread it starts to asynchronous cancellation and
// ends a closing client's threads with pthread_cancel wherever they are. A
// thread caught inside the C library (printing an error, translating an
// errno, loading a module) dies holding one of its locks, the dynamic
// loader's or stdio's, which stays taken for good: the process hangs on it
// later, at exit in _dl_fini or at its next print. libjack ends the threads
// of every client in the process at once when a server has gone and the next
// client opens (its sweep), whoever owns them, so no owner can time its
// close around them.
//
// While one of these is held on a thread, the threads that thread starts
// keep deferred cancellation, whatever they ask later: a cancel then ends
// them only at a cancellation point (a read, a wait), where the C library
// lets its locks go. Hold it around a call that starts a library's threads
// that wait at such points (a JACK client's open starts its notification
// thread, which waits on its socket), never around one that starts a thread
// waiting where no deferred cancel reaches (a JACK client's activation starts
// its process thread, which waits on a futex). Nests; any thread.
class DeferCancelOfStartedThreads {
public:
    DeferCancelOfStartedThreads();
    ~DeferCancelOfStartedThreads();
    DeferCancelOfStartedThreads(const DeferCancelOfStartedThreads&) = delete;
    DeferCancelOfStartedThreads& operator=(const DeferCancelOfStartedThreads&) = delete;

    // The process's thread start (the wrapped pthread_create): whether the
    // starting thread holds one, and, on the new thread before its own code
    // runs, that it keeps deferred cancellation.
    static bool heldOnCurrentThread();
    static void keepCurrentThreadDeferred();
    // Whether the calling thread refuses asynchronous cancellation.
    static bool currentThreadKeepsDeferred();
};

}  // namespace corvallet
