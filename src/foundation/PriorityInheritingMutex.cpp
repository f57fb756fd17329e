#include "foundation/PriorityInheritingMutex.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace corvallet {

namespace {

// A mutex used wrongly (unlocked by a thread that does not hold it, a
// deadlock the system tells) is a bug no caller can recover from.
void check(int result)
{
    if (result != 0)
        std::abort();
}

}  // namespace

PriorityInheritingMutex::PriorityInheritingMutex(Recursion recursion)
{
    pthread_mutexattr_t attributes;
    check(::pthread_mutexattr_init(&attributes));
    if (recursion == Recursion::yes)
        check(::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE));
    if (::pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) == 0)
        m_protocol = PTHREAD_PRIO_INHERIT;
    int made = ::pthread_mutex_init(&m_mutex, &attributes);
    if (made != 0 && m_protocol == PTHREAD_PRIO_INHERIT) {
        // A kernel without priority-inheriting futexes: a plain mutex.
        check(::pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_NONE));
        m_protocol = PTHREAD_PRIO_NONE;
        made = ::pthread_mutex_init(&m_mutex, &attributes);
    }
    ::pthread_mutexattr_destroy(&attributes);
    if (made != 0)
        throw std::system_error(made, std::generic_category(), "pthread_mutex_init");
}

PriorityInheritingMutex::~PriorityInheritingMutex()
{
    ::pthread_mutex_destroy(&m_mutex);
}

void PriorityInheritingMutex::lock()
{
    check(::pthread_mutex_lock(&m_mutex));
}

bool PriorityInheritingMutex::try_lock()
{
    const int result = ::pthread_mutex_trylock(&m_mutex);
    if (result == EBUSY)
        return false;
    check(result);
    return true;
}

void PriorityInheritingMutex::unlock()
{
    check(::pthread_mutex_unlock(&m_mutex));
}

}  // namespace corvallet
