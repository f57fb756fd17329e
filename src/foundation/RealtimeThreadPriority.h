#pragma once

#include <QString>

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvallet {

// Real-time scheduling for the threads that carry a take's pictures: the
// capture threads and the writer's. A busy machine would otherwise delay
// them past a frame's time and the take would lose pictures. The thread that
// calls applyToCurrentThread asks for round-robin scheduling at a modest
// priority, capped at the process' RLIMIT_RTPRIO (a privileged process may
// go past it), with "reset on fork", so the threads and programs it starts
// get normal scheduling again. Where the system does not grant it the thread
// keeps normal scheduling, and one line says so, once per process.
//
// The roles keep their order (capture above the show-control inputs above
// the main thread above the writer) below a ceiling: the highest of them asks for capturePriority, or
// for less where the limit is lower, and always for less than the clients of
// the sound servers that run in real time (setSoundServerClientPriority):
// the one this program talks to, and every other one running on the
// computer, whichever sound system this program uses. So a take that keeps
// every processor busy never delays a sound server's cycles, this program's
// own JACK capture among them; where the server this program talks to runs
// its clients at normal scheduling the roles run at normal scheduling too.
// Every thread raised to a role's priority, and every thread started for a
// role (startThreadsAtPriority), follows a change of the ceiling at once. A
// ceiling too low to keep the order is said once, and one that leaves a
// take no real-time priority at all once more. The capture and writer
// threads run on all processors but one, which is left to the main thread,
// the cue inputs and the servers. The show-control input threads
// (raiseCurrentInputThread) run below the capture and above the main thread
// and the writer, within a budget of their own (InputThreadBudget): a cue
// read is a few microseconds of a processor, and the main thread's and the
// writer's work, of many milliseconds at a time, must not hold a cue back;
// a sender that floods the port takes no more than the budget from them.
class RealtimeThreadPriority {
public:
    // mainThread: the main thread while a take records, above the writer's
    // and its encoder's threads (below the capture's), so an encoder that
    // cannot keep up never keeps the window from painting.
    // input: a show-control input thread (raiseCurrentInputThread), below
    // the capture, above the main thread and the writer.
    enum class Role { capture, writer, mainThread, input };

    // Everything it asks the system; tests replace it.
    struct System {
        // The soft RLIMIT_RTPRIO (RLIM_INFINITY when unlimited).
        std::function<rlim_t()> priorityLimit;
        // Sets the calling thread's policy (SCHED_RR with reset on fork) and
        // priority: 0, or the errno value of the refusal.
        std::function<int(int priority)> setCurrentThread;
        // The same without "reset on fork" (threads started then inherit
        // it): 0 or the errno value; and the calling thread's scheduling
        // kept, as the step that puts it back. Unset: threads started by a
        // real-time thread get normal scheduling.
        std::function<int(int priority)> setCurrentThreadInherited;
        std::function<std::function<void()>()> keepCurrentThread;
        // Narrows the processors the calling thread may run on (and so those
        // of the threads it starts) to all it may use but one, when it may
        // use two or more: true when narrowed. keepCurrentThread's step puts
        // the calling thread's processors back too.
        std::function<bool()> leaveOneProcessor;
        // Runs `start`, then holds the threads started meanwhile to the
        // calling thread's processors, also one that asks for others as it
        // begins (x265's workers ask for their whole NUMA node): each is
        // narrowed again once it has begun and waits (waited for at most
        // kBeginBound), and a keeper thread goes on watching them for a
        // second after each was first seen waiting, narrowed (one may wait on
        // its way to the ask). With `nice`, each is held at that nice the
        // same way, also one that sets its own as it begins (x265's workers
        // add 10 to theirs). Returns the threads started. Unset: `start`
        // alone.
        std::function<std::vector<pid_t>(const std::function<void()>& start, std::optional<int> nice)>
            startKeepingProcessors;
        // The calling thread's id, and the step that sets another thread of
        // this process to round robin at `priority` (0: normal scheduling),
        // keeping its "reset on fork": 0 or the errno value. Unset: threads
        // keep the priority they were given when the ceiling changes.
        std::function<pid_t()> currentThread;
        std::function<int(pid_t thread, int priority)> setThread;
        // Sets another thread of this process to `nice`: 0 or the errno
        // value. And the start time of a thread of this process (the
        // kernel's, in clock ticks since boot), nothing once it has ended:
        // a thread that a role's threads started is only moved while its id
        // still names that thread (ids come round again). Unset: the started
        // threads keep the scheduling they began with.
        std::function<int(pid_t thread, int nice)> setThreadNice;
        std::function<std::optional<unsigned long long>(pid_t thread)> threadStartTime;
        // Sets the calling thread to normal scheduling at `nice`, without
        // "reset on fork" (threads started then inherit both): the step
        // that puts its scheduling and nice back, none where refused (a
        // nice the system refuses leaves the one it had).
        std::function<std::function<void()>(int nice)> setCurrentThreadNormalInherited;
        // Sets the calling thread's nice, its scheduling left as it is: 0,
        // or the errno value of the refusal.
        std::function<int(int nice)> setCurrentThreadNice;
        // The calling thread's CPU time so far, and the monotonic clock; an
        // input thread's budget reads them. Unset: no budget is kept.
        std::function<std::chrono::nanoseconds()> currentThreadCpuTime;
        std::function<std::chrono::nanoseconds()> monotonicNow;
    };
    static constexpr std::chrono::milliseconds kBeginBound{1000};
    // The name of the thread that watches started threads past the bound.
    static constexpr const char* kKeeperThreadName = "processor-keep";
    // The nice of the threads an encoder starts under a real-time sound
    // server: ahead of the computer's other normal work, never above any
    // real-time thread.
    static constexpr int kStartedThreadsNice = -10;
    using LogSink = std::function<void(const QString& message)>;

    static constexpr int capturePriority = 10;
    static constexpr int inputPriority = 9;
    static constexpr int mainThreadPriority = 8;
    static constexpr int writerPriority = 7;

    // The highest priority asked for when nothing lowers the ceiling.
    static constexpr int topPriority = capturePriority;

    static RealtimeThreadPriority& shared();
    RealtimeThreadPriority();
    explicit RealtimeThreadPriority(System system);

    // Where the one line goes (the application log installs itself); a line
    // written before a sink is set is handed to the first one.
    void setLogSink(LogSink sink);

    // The priority the calling thread now runs at, or nothing when the
    // system refused.
    std::optional<int> applyToCurrentThread(Role role);

    // Runs `start`, which starts threads doing the role's work (an
    // encoder's own workers), with the calling thread at the role's
    // priority and without "reset on fork", so the threads it starts run as
    // this one asks, and on all the calling thread's processors but one:
    // however many of them an encoder that cannot keep up keeps busy, one
    // processor is always left to the rest of the program (the main thread,
    // the cue inputs, the servers), which runs at normal scheduling; a
    // started thread that asks for other processors as it begins is
    // narrowed again once it has, also where the caller runs on one already
    // (waited for at most kBeginBound, then watched by a keeper thread: not
    // on the main thread).
    // Afterwards the calling thread's scheduling and processors are put
    // back. Where the system refuses the priority, `start` runs all the
    // same (said once, as above), on all the calling thread's processors
    // (held to them as above). Returns the
    // priority the started threads got (0: normal scheduling).
    // While a real-time sound server runs, the threads start at normal
    // scheduling at nice kStartedThreadsNice (where the system lets them:
    // also a thread that lowers its own as it begins, as x265's workers do,
    // is set back to it), still on all processors but one: work that keeps
    // every processor it has busy at real-time priority, however far below
    // the server's clients, starves the rest of the computer, and the
    // clients miss cycles (an encoder that could not keep up cost the server
    // xruns in most takes; at normal scheduling none).
    // The threads started so follow the sound server as long as they run:
    // to normal scheduling at that nice once a real-time server is known
    // (one started after them, or first seen after them), back to the
    // role's priority once none is (those started under a server whose
    // clients run at normal scheduling start as their caller runs, and are
    // left so).
    std::optional<int> startThreadsAtPriority(Role role, const std::function<void()>& start);

    // Runs `start`, which starts threads (an offline encoder's workers), and
    // holds the threads it started to the calling thread's processors, also
    // one that asks for others as it begins, as above (waited for at most
    // kBeginBound, then watched by a keeper thread: not on the main thread);
    // their scheduling is left alone.
    void startThreadsOnCurrentProcessors(const std::function<void()>& start);

    // The calling thread carries show-control input to the take (a UDP
    // port's reader, the OSC cue queue) for as long as it lives: at the input
    // role's real-time priority, below the capture's threads and the sound
    // server's clients, above the main thread and the writer's, so neither
    // busy programs beside it nor the take's own long work holds the cues
    // back.
    // Nice alone would not do that: the kernel weighs the nice of threads
    // only against others of their session (autogroup) or control group,
    // never against another session's busy programs. It also gets nice
    // kStartedThreadsNice, which it keeps where it runs at normal scheduling
    // (no real-time rights, a sound server at normal scheduling, its budget
    // spent). A refused nice is said once. True when raised either way.
    bool raiseCurrentInputThread();

    // Called by an input thread as it works (each datagram, say): keeps it
    // within InputThreadBudget, at normal scheduling once it has spent its
    // reserve (said once, with the thread's name), back at its priority once
    // it has earned its budget again. Cheap: it reads the thread's CPU time
    // at most once a millisecond. Nothing for a thread not raised to real
    // time.
    void noteInputWork();

    // The calling thread runs at the role's priority (with "reset on fork")
    // until the returned step runs, which puts its scheduling back; no step
    // where the system refuses (said once, as above).
    std::function<void()> raiseCurrentThread(Role role);

    // Who tells the sound servers' client priority: this program's own JACK
    // client (JackProbeClient: what the server it talks to tells it), or
    // the watch on the computer's running servers (SoundServerWatch), which
    // finds every real-time one, also those this program does not use.
    enum class Reading { ownClient, runningServers };

    // The real-time priority of the sound server's client threads (what
    // JACK tells a client), 0 for a server whose clients run at normal
    // scheduling, or nothing when no server runs, as `from` reads it. The
    // roles' priorities stay below the lowest of the readings (under a
    // server at normal scheduling every role runs at normal scheduling: a
    // real-time take would take its processors from the server and the
    // server would lose cycles); the threads already running at a role's
    // priority, and those started for a role, are moved at once. Any
    // thread.
    void setSoundServerClientPriority(std::optional<int> priority, Reading from = Reading::ownClient);
    // The lowest of the readings, nothing where neither knows of a server.
    std::optional<int> soundServerClientPriority() const;

    // The priority a role asks for now (0: none, normal scheduling: the
    // sound server's clients run at the lowest real-time priority), within
    // the limit and below the sound server's clients.
    int priorityFor(Role role) const;
    // The role's priority when nothing lowers the ceiling.
    static int defaultPriorityFor(Role role);
    static QString roleName(Role role);

private:
    std::optional<int> startThreadsAtNormalScheduling(Role role, const std::function<void()>& start);
    std::vector<pid_t> startKeeping(const std::function<void()>& start, std::optional<int> nice);
    // Enrolls threads started for `role` while the ceiling read `server`,
    // moving them at once where it has changed since.
    void enrollStarted(Role role, const std::vector<pid_t>& started, std::optional<int> server);
    struct Registry;
    struct StartedThread;
    void moveStartedLocked(std::vector<StartedThread>& threads, rlim_t limit, std::optional<int> server);
    static int ceilingWithin(rlim_t limit, std::optional<int> server);
    static int priorityWithin(Role role, rlim_t limit, std::optional<int> server);
    void report(const QString& message, bool& once);
    void reportFlattened(rlim_t limit, std::optional<int> server);
    void reportRefusal(Role role, int refused);
    // Sets the calling thread to the role's priority now and enrolls it
    // for changes of the ceiling: the priority, or nothing (`refused` the
    // system's refusal, 0 where the ceiling leaves no priority).
    std::optional<int> setCurrentThreadEnrolled(Role role, int& refused);
    void enrollLocked(Role role);

    System m_system;
    std::mutex m_lock;
    LogSink m_sink;
    std::vector<QString> m_pending;
    bool m_refusalReported = false;
    bool m_flatteningReported = false;
    bool m_normalSchedulingReported = false;
    bool m_inputRefusalReported = false;
    bool m_inputLoweredReported = false;
    std::shared_ptr<Registry> m_registry;
};

}  // namespace corvallet
