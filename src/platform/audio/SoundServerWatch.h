#pragma once

#include <QString>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace corvallet {

// The real-time sound servers running on this computer, whichever sound
// system this program uses: the JACK servers (jackd, jackdbus), PipeWire's
// and PulseAudio's, found by their processes and the real-time threads in them
// (/proc), as any watcher of the computer would, without joining one as a
// client. The take's real-time threads stay below those servers' clients
// (RealtimeThreadPriority::Reading::runningServers), so a show's sound on a
// server beside this program keeps its cycles however busy a take keeps the
// computer, and so does one started after this program or restarted while it
// runs.
//
// A server's clients run below its own highest real-time thread: 5 below
// for JACK (jackd2's rule, from its default 10 to its clients' 5); PipeWire
// runs its clients nearer its own, so that rule leaves this program below
// them too. PulseAudio's clients run at normal scheduling and its own
// threads mix their sound (at 5 by default): the take stays below those
// threads themselves. A server without real-time threads sets no bound: only the one
// this program talks to (through its own JACK client) holds the take at
// normal scheduling.
//
// A look reads the names of the computer's processes and the threads of the
// servers among them: a few milliseconds of one processor, on a thread of its
// own at normal scheduling. It looks once a second, and at once when a
// server makes or removes its socket or shared memory in one of the folders
// servers keep them in (serverFolders(), watched with inotify): a server
// started while a take records is known, and the take's threads below its
// clients, before its clients run their first cycles. A server's real-time
// threads begin a moment after its files, so after such a change it looks
// again soon, then less and less often, up to the interval.
class SoundServerWatch {
public:
    static constexpr std::chrono::milliseconds kInterval{1000};
    // The first look again after a change in a server folder; each one
    // after waits twice as long as the one before, up to the interval. Also
    // the least time between two looks, however often the folders change.
    static constexpr std::chrono::milliseconds kFirstLookAgain{10};
    // How far below a server's highest real-time thread its clients run.
    static constexpr int kClientsBelowServer = 5;
    // The name of the watch's thread.
    static constexpr const char* kThreadName = "sound-servers";

    // The client priority of the real-time sound servers that one look at
    // `procFolder` (laid out as /proc) finds, the lowest where several run;
    // nothing where none runs in real time. The process `self` is left out.
    static std::optional<int> clientPriority(const QString& procFolder, pid_t self);

    // The sound server behind a device of `soundSystem` (its id up to the
    // colon: "JACK", "PulseAudio"), named as a person diagnosing a show needs
    // it: "JACK server 'name'" (the server this program's JACK clients talk
    // to), "PipeWire's JACK server 'name'" where PipeWire runs and neither
    // jackd nor jackdbus does; "PulseAudio" where a pulseaudio process runs,
    // "PipeWire" where only PipeWire does, "PulseAudio" where neither is
    // seen. Empty for a device no server stands behind (ALSA, a generated
    // source). One look at the process names under `procFolder`.
    static QString serverOf(const QString& soundSystem, const QString& procFolder = QStringLiteral("/proc"));

    // The folders the sound servers make their sockets and shared memory in:
    // /dev/shm (jackd2's and jackdbus' sockets, semaphores and segments,
    // JACK 1's folder of this user), /dev/shm/jack-<uid> (JACK 1's server
    // folders) and the user's runtime folder (PipeWire's sockets).
    static std::vector<QString> serverFolders();

    using Tell = std::function<void(std::optional<int> clientPriority)>;
    // Looks at once on a thread of its own, then every `interval` and on
    // each change of a JACK, PipeWire or PulseAudio entry (a name beginning
    // "jack", "pipewire" or "pulse"; any entry in a folder whose own name
    // begins "jack") in one
    // of `serverFolders` (each watched once it exists),
    // and tells what it found whenever it differs from what it told last
    // (the first look always); `looked`, where given, runs after every look.
    // The destructor ends the thread and waits for it.
    SoundServerWatch(QString procFolder, std::chrono::milliseconds interval, Tell tell,
                     std::vector<QString> serverFolders = {}, std::function<void()> looked = {});
    ~SoundServerWatch();
    SoundServerWatch(const SoundServerWatch&) = delete;
    SoundServerWatch& operator=(const SoundServerWatch&) = delete;

    // The program's watch over /proc and serverFolders(), telling
    // RealtimeThreadPriority's shared instance, and after each look letting
    // go of the JACK server this program's probe client told of, where it
    // went away (JackProbeClient::leaveGoneServer): started at the first
    // call, kept for the life of the process (never stopped, never waited
    // for). Any thread.
    static void startShared();

private:
    void run();

    const QString m_procFolder;
    const std::chrono::milliseconds m_interval;
    const Tell m_tell;
    const std::vector<QString> m_serverFolders;
    const std::function<void()> m_looked;
    // Set and written to by the destructor: the thread ends (within an
    // interval where the system gave no eventfd).
    std::atomic<bool> m_stopping{false};
    int m_stop = -1;
    std::thread m_thread;
};

}  // namespace corvallet
