#pragma once

#include <pthread.h>

namespace corvallet {

// A mutex whose holder runs at the priority of the highest thread waiting
// for it (the kernel's priority inheritance). A real-time thread (a cue
// input's reader) that shares a lock with threads at normal scheduling would
// otherwise sleep on it for as long as a busy machine keeps the holder from
// running: with inheritance the holder runs at once, to the unlock.
// Lockable, so std::lock_guard, std::unique_lock and
// std::condition_variable_any take it. `recursive`: the thread holding it
// may take it again (as std::recursive_mutex).
class PriorityInheritingMutex {
public:
    enum class Recursion { no, yes };
    explicit PriorityInheritingMutex(Recursion recursion = Recursion::no);
    ~PriorityInheritingMutex();
    PriorityInheritingMutex(const PriorityInheritingMutex&) = delete;
    PriorityInheritingMutex& operator=(const PriorityInheritingMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

    // What the system's mutex was made with: PTHREAD_PRIO_INHERIT, or
    // PTHREAD_PRIO_NONE where the system refused inheritance (the mutex
    // works all the same, without it).
    int protocol() const { return m_protocol; }
    pthread_mutex_t* native_handle() { return &m_mutex; }

private:
    pthread_mutex_t m_mutex;
    int m_protocol = PTHREAD_PRIO_NONE;
};

// The same, recursive from the start (std::recursive_mutex's place).
class RecursivePriorityInheritingMutex : public PriorityInheritingMutex {
public:
    RecursivePriorityInheritingMutex() : PriorityInheritingMutex(Recursion::yes) {}
};

}  // namespace corvallet
