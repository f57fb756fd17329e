#include "platform/media/JackNotificationThread.h"

#include <jack/jack.h>

#include <pthread.h>

namespace corvallet {

namespace {

// libjack runs a client's thread init callback on its process thread as that
// starts, on its notification thread as that handles each activation, and
// once on libjack's own message thread. Only the process thread keeps its
// asynchronous cancel.
void deferCancelOffTheProcessThread(void* arg)
{
    auto* client = static_cast<jack_client_t*>(arg);
    if (pthread_equal(pthread_self(), jack_client_thread_id(client)) != 0)
        return;
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
}

}  // namespace

void letJackNotificationThreadEndAtItsWait(jack_client_t* client)
{
    if (client)
        jack_set_thread_init_callback(client, &deferCancelOffTheProcessThread, client);
}

}  // namespace corvallet
