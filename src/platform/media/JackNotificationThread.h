#pragma once

// libjack's own declaration (jack/types.h), so callers need not include it.
typedef struct _jack_client jack_client_t;

namespace corvallet {

// libjack ends a closing client's notification thread (the one that hears the
// server's notices) with an asynchronous cancel, wherever that thread is. For
// every notice it handles, the thread takes a lock libjack shares among all
// the clients of the process. A close that lands while it handles one (another
// client starting, stopping or connecting ports, a latency change) ends it with
// the lock taken, and the close itself, every later open and close, and every
// notice of every other client in the process then wait on it for good.
//
// Call this before `client` is activated. As the thread handles the
// activation it switches itself to deferred cancellation, so that a close ends
// it where it waits for the server's next notice. The client's process thread
// keeps libjack's asynchronous cancel: it waits for its cycle on a futex, where
// no deferred cancel would reach it. Uses the client's one thread init
// callback.
void letJackNotificationThreadEndAtItsWait(jack_client_t* client);

}  // namespace corvallet
