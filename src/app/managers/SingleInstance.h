#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>

class QLocalServer;

namespace corvallet {

// One running application per user. The first launch takes a lock file and
// listens on a local socket only this user can reach; a later launch (a file
// or a "corvallet://" link opened from the desktop, or a plain start) hands
// its arguments over that socket and ends, and the first one opens them.
//
// The lock file ("<socket>.lock", an flock held open for the instance's whole
// life and released by the system when it ends, however it ends) tells a
// live instance from a socket file a dead one left: a socket is removed only
// when no process holds the lock and nobody listens on it, never because its
// instance is slow to answer (it answers once its start-up is over).
//
// An instance killed while one of its threads waits in the kernel on a folder
// that does not answer (a hung share) keeps the lock, its socket and its
// ports until that thread comes back. A later launch finds it through the
// lock's holder in /proc, says so at once and waits for it to be gone.
//
// Message: one JSON array of texts followed by a line feed, at most
// maxMessageBytes; the running instance answers "ok\n".
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxMessageBytes = 64 * 1024;

    // The socket in $XDG_RUNTIME_DIR (per user), else in the temporary folder
    // under a name that carries the user id.
    static QString socketPath();
    static QString lockPath(const QString& socket) { return socket + QStringLiteral(".lock"); }

    // Before the event loop runs (there is nothing on screen yet to keep
    // responsive): hands `arguments` to a running instance and answers
    // whether one took them. Waits at most `timeoutMs` for each step.
    static bool forwardToRunningInstance(const QStringList& arguments, const QString& path = socketPath(),
                                         int timeoutMs = 2000);

    // The files and links among command-line arguments: options (beginning
    // with "-") are skipped, "corvallet:" and "file:" texts are taken as
    // links, anything else as a path relative to `workingDirectory`.
    static QList<QUrl> urlsFromArguments(const QStringList& arguments, const QString& workingDirectory);

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Launch {
        first,       // this process is the instance (lock held; listening unless isListening() says otherwise)
        handedOver,  // a running instance took the arguments: this launch ends
        unanswered,  // a live instance holds the lock but did not answer in time: this launch ends
        stillEnding, // the last instance was still ending after Patience::endingMs: this launch ends
    };
    struct Patience {
        // How long a later launch waits for a live instance to answer: its
        // start-up takes seconds, on a loaded machine more.
        int totalMs = 60000;
        // How often it looks again whether the instance still lives.
        int stepMs = 250;
        // A live instance that has not answered by then is said to be waited for.
        int noticeMs = 2000;
        // How long a later launch waits for an instance that is ending (killed,
        // or quitting) to be gone: one of its threads may wait on a folder
        // that does not answer, and the instance keeps its lock and ports
        // until that thread comes back.
        int endingMs = 5 * 60 * 1000;
    };
    // Before the event loop runs, on the main thread (as forwarding always
    // did; nothing is on screen yet): makes this process the instance, or
    // hands `arguments` to the live one, waiting for it while it starts up.
    // An instance that is ending is waited for (at most Patience::endingMs)
    // and this process then becomes the instance, once the lock is free and
    // none of the last instance's threads is left (its ports closed with it).
    // What the person should know meanwhile goes to the notice handler.
    Launch claim(const QStringList& arguments, const QString& path, Patience patience);
    Launch claim(const QStringList& arguments, const QString& path = socketPath())
    {
        return claim(arguments, path, Patience());
    }

    // Told, on the thread that claims, what a launch that waits should say
    // to the person: at once for an instance that is ending, after
    // Patience::noticeMs for a live one that has not answered.
    void setNoticeHandler(std::function<void(const QString&)> handler) { m_tell = std::move(handler); }
    // Everything told so far, for the application log once it exists.
    QStringList notices() const { return m_notices; }

    // Takes the lock of the socket at `path` if no live process holds it;
    // held until this object goes. Answers whether this object holds it.
    bool lock(const QString& path = socketPath());
    bool holdsLock() const { return m_lockFd >= 0; }

    // Listens on `path`, replacing a socket file nobody listens on; never
    // one a live process answers on.
    bool listen(const QString& path = socketPath());
    bool isListening() const;

signals:
    // Main thread: the arguments of a later launch, as it passed them
    // (paths already made absolute by the sender).
    void argumentsReceived(const QStringList& arguments);

private:
    void acceptConnections();
    // Whether a lock file can be made at all (a folder this user cannot
    // write in has none: the socket alone then tells).
    static bool lockFileUsable(const QString& path);
    void tell(const QString& notice);
    enum class EndingWait { gone, stillEnding, otherHolder };
    // Waits for the ending instance `pid` (started at `startTime`) to be gone
    // and takes the lock once it is free.
    EndingWait waitForEndingInstance(qint64 pid, quint64 startTime, const QString& path, const Patience& patience);

    QLocalServer* m_server = nullptr;
    int m_lockFd = -1;
    std::function<void(const QString&)> m_tell;
    QStringList m_notices;
};

}  // namespace corvallet
