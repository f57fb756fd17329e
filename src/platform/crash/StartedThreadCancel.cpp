#include "platform/crash/StartedThreadCancel.h"

#include "platform/crash/CrashCapture.h"

#include <cerrno>

#include <dlfcn.h>
#include <pthread.h>

namespace corvallet {

namespace {

thread_local int t_held = 0;
thread_local bool t_keepDeferred = false;

using SetCancelType = int (*)(int, int*);

SetCancelType realSetCancelType()
{
    static const SetCancelType real = reinterpret_cast<SetCancelType>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    return real;
}

}  // namespace

DeferCancelOfStartedThreads::DeferCancelOfStartedThreads()
{
    // The threads started meanwhile learn of it through the thread start
    // that library wraps for the whole process.
    (void)crashcapture::wrapsThreadStarts();
    ++t_held;
}

DeferCancelOfStartedThreads::~DeferCancelOfStartedThreads()
{
    --t_held;
}

bool DeferCancelOfStartedThreads::heldOnCurrentThread()
{
    return t_held > 0;
}

void DeferCancelOfStartedThreads::keepCurrentThreadDeferred()
{
    t_keepDeferred = true;
    if (const SetCancelType real = realSetCancelType())
        (void)real(PTHREAD_CANCEL_DEFERRED, nullptr);
}

bool DeferCancelOfStartedThreads::currentThreadKeepsDeferred()
{
    return t_keepDeferred;
}

}  // namespace corvallet

// Takes the place of the C library's pthread_setcanceltype for the whole
// process, as the wrapped pthread_create does: a thread that keeps deferred
// cancellation is answered as though it switched (the earlier type is
// reported), and stays deferred.
extern "C" __attribute__((visibility("default"))) int pthread_setcanceltype(int type, int* oldtype)
{
    const corvallet::SetCancelType real = corvallet::realSetCancelType();
    if (!real)
        return ENOSYS;
    if (type == PTHREAD_CANCEL_ASYNCHRONOUS && corvallet::DeferCancelOfStartedThreads::currentThreadKeepsDeferred())
        type = PTHREAD_CANCEL_DEFERRED;
    return real(type, oldtype);
}
