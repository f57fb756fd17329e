#pragma once

#include <QString>

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace corvallet {

// The real-time sound servers running on this computer, whichever sound
// system this program uses: the JACK servers (jackd, jackdbus) and
// PipeWire's, found by their processes and the real-time threads in them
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
// them too. A server without real-time threads sets no bound: only the one
// this program talks to (through its own JACK client) holds the take at
// normal scheduling.
//
// A look reads the names of the computer's processes and the threads of the
// servers among them: a few milliseconds of one processor, once a second, on
// a thread of its own at normal scheduling.
class SoundServerWatch {
public:
    static constexpr std::chrono::milliseconds kInterval{1000};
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

    using Tell = std::function<void(std::optional<int> clientPriority)>;
    // Looks at once on a thread of its own, then every `interval`, and
    // tells what it found whenever it differs from what it told last (the
    // first look always). The destructor ends the thread and waits for it.
    SoundServerWatch(QString procFolder, std::chrono::milliseconds interval, Tell tell);
    ~SoundServerWatch();
    SoundServerWatch(const SoundServerWatch&) = delete;
    SoundServerWatch& operator=(const SoundServerWatch&) = delete;

    // The program's watch over /proc, telling RealtimeThreadPriority's
    // shared instance: started at the first call, kept for the life of the
    // process (never stopped, never waited for). Any thread.
    static void startShared();

private:
    void run();

    const QString m_procFolder;
    const std::chrono::milliseconds m_interval;
    const Tell m_tell;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace corvallet
