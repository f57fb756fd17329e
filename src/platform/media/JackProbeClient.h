#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

#include <jack/types.h>

namespace corvallet {

// The one JACK client through which this process looks at the JACK server:
// which ports it has, its sample rate, connections between ports. Streams
// and captures have clients of their own; every look at the server shares
// this one.
//
// Why one: libjack ends a closed client's notification thread with an
// asynchronous cancel. A thread cancelled while inside the C library
// (formatting a message, taking or freeing a locale) leaves a library lock
// taken for good, and the process later hangs on it (seen: at exit). Short
// clients opened and closed for every look made that a matter of time. This
// client is opened once per server and never closed while that server runs
// (at exit the process ends with it open). When its server goes away,
// libjack's thread for it ends by itself; the client is then let go, never
// closed here (libjack frees it at the next open in the process, see
// `libjackSweeps`), and the next look opens one on whichever server answers.
//
// Every libjack call of it runs on its own queue ("<bundle id>.jack-probe"),
// never on the caller's thread; callers wait for the answer, so call from a
// worker, not from the main thread.
class JackProbeClient {
public:
    static QString queueLabel();

    // libjack 1.9 closes and frees every client of the process at the first
    // open after any client's server shut down. Counts those sweeps (from
    // libjack's own error text, which also still goes to standard error);
    // a client opened before the count last grew is freed and must not be
    // used or closed again. Call `watchLibjackSweeps` before every open
    // whose owner relies on the count (anything may have set libjack's error
    // function since; RtAudio does), and `libjackSweeps` right after it.
    static void watchLibjackSweeps();
    static unsigned libjackSweeps();

    // jack_client_open and jack_client_close, as every client of this
    // process is opened and closed: both take a lock of libjack's that its
    // exit handlers free, so each call is held as under way
    // (LeftBehindWork::enterCall) for its length, and an exit meanwhile ends
    // the process without those handlers. Neither is made once the process
    // is ending: null, and false (the client is left to the process's end).
    // The client's notification thread, started by the open, keeps deferred
    // cancellation (DeferCancelOfStartedThreads): libjack's close, or its
    // sweep, ends it where it waits for the server, never inside the C
    // library holding one of its locks.
    static jack_client_t* openClient(const char* name, jack_options_t options, jack_status_t* status);
    static bool closeClient(jack_client_t* client);

    // The server a client of this process talks to: JACK_DEFAULT_SERVER, else
    // "default".
    static QString serverName();
    // Whether that server accepts connections on jackd2's request socket.
    // Makes no JACK client and waits on nothing (a local socket answers at
    // once); any thread. A "yes" is sure; a "no" is not: PipeWire's JACK
    // layer and JACK1 have no such socket (`withClient` still finds them).
    static bool serverAnswers();
    // Whether a local (Unix domain) socket at `path` accepts a connection;
    // the connection is closed at once. Any thread.
    static bool localSocketAnswers(const QByteArray& path);

    // How that server stands, read from `procFolder` (laid out as /proc)
    // alone: no connection to it, no JACK call, so it costs a stopped server
    // nothing. gone: no socket of jackd2's request sockets listens (the
    // server ended, was killed, never ran, or is PipeWire's JACK layer or
    // JACK1, which have none); stopped: its socket listens in a process
    // that stands stopped (SIGSTOP, a debugger's stop); running: it listens
    // in a process that runs. Only the processes named as the server have
    // their fds read; one of them this program may not look into (another
    // user's) stands by its own state when it runs as the user that made the
    // socket (another user's server is never taken for this one), and a
    // socket held by none of them (a process of another name kept it) is gone.
    // A server that stands (stopped or running) still holds its clients: one
    // of its clients opened again would wait for the same server. Any thread
    // but the main one (it reads procfs).
    enum class Standing { gone, stopped, running };
    static Standing serverStanding(const QString& procFolder = QStringLiteral("/proc"));
    // How the server listening at one of `paths` stands, as above, whose
    // process is named one of `names` (any sound server's local socket).
    static Standing listenerStanding(const QList<QByteArray>& paths, const QList<QByteArray>& names,
                                     const QString& procFolder = QStringLiteral("/proc"));

    // The audio ports of `client`'s server matching `pattern` (all for null)
    // with the given JackPortFlags; call inside `withClient`.
    static QStringList audioPorts(jack_client_t* client, const char* pattern, unsigned long flags);
    // The MIDI output ports of `client`'s server: what a MIDI input can
    // listen to. Call inside `withClient`, or with a client of one's own.
    static QStringList midiSources(jack_client_t* client);

    // Where the shared client's server went away (its notice came), lets the
    // client go and withdraws the client priority it told
    // (RealtimeThreadPriority: a server gone holds no thread down), on the
    // probe queue, without waiting for it; else nothing. Any thread: the
    // sound server watch calls it at each look, so a server that ends no
    // longer counts once it has, whether or not anything looks at JACK again.
    static void leaveGoneServer();
    // Runs `work` with the shared client on the probe queue and waits for it.
    // Opens the client (without starting a server) when none is open, whether
    // or not `serverAnswers`. False, and `work` not run, when none opens or
    // the process is ending (LeftBehindWork).
    // `work` must not keep the client past its return, nor close it.
    static bool withClient(const std::function<void(jack_client_t* client)>& work);
};

}  // namespace corvallet
