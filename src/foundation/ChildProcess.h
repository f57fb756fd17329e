#pragma once

// Runs another program: arguments as a list, never through a shell, so text
// with spaces, quotes or ";" reaches the program as it is. The child gets a
// process group of its own; at the time limit (or on cancellation) the whole
// group is sent SIGTERM, then SIGKILL after a grace period, so helpers it
// started end too.
//
// run() blocks and needs no event loop: call it on a worker thread. runAsync()
// runs it on Qt's thread pool and reports on the thread of `context` (the main
// thread for views and managers).

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace corvallet {

struct ChildProcessRequest {
    // A name searched on PATH, or a path.
    QString program;
    QStringList arguments;
    // Empty: the caller's working directory.
    QString workingDirectory;
    // Added to (or replacing entries of) the caller's environment.
    QMap<QString, QString> environment;
    // Written to the child's standard input, which is then closed. Without
    // it, standard input reads from /dev/null.
    QByteArray standardInput;
    // Zero means no limit.
    std::chrono::milliseconds timeLimit{0};
    // Between SIGTERM and SIGKILL.
    std::chrono::milliseconds terminateGrace{2000};
    // When set, standard output and standard error both go to this file
    // (made 0600 or truncated) instead of being captured: for a child whose
    // output must never wait on this process reading it.
    QString standardOutputFile;
    // Standard error goes where standard output goes, in the order written.
    bool mergeStandardError = false;
    // Captured bytes per stream; the rest is read and dropped.
    qsizetype maxOutputBytes = 16 * 1024 * 1024;
    // When it becomes true the child is ended as at the time limit.
    std::shared_ptr<const std::atomic<bool>> cancel;
};

struct ChildProcessResult {
    // False when the program could not be started; `startError` says why.
    bool started = false;
    QString startError;
    bool timedOut = false;
    bool cancelled = false;
    // Exit status when the child exited; -1 when it was ended by a signal.
    int exitCode = -1;
    // The signal that ended the child, or 0.
    int exitSignal = 0;
    QByteArray standardOutput;
    QByteArray standardError;
    bool standardOutputTruncated = false;
    bool standardErrorTruncated = false;

    // The child's process id (of a detached child: for signalling it).
    qint64 processId = 0;

    bool succeeded() const { return started && !timedOut && !cancelled && exitSignal == 0 && exitCode == 0; }
    // One line for logs: "exit 0", "timed out", "signal 9", "failed to start: ...".
    QString summary() const;
};

class ChildProcess {
public:
    static ChildProcessResult run(const ChildProcessRequest& request);

    // `done` runs on the thread of `context` (the application object when
    // null); not at all when `context` is destroyed first (the child still
    // runs to its end or limit).
    static void runAsync(ChildProcessRequest request, QObject* context,
                         std::function<void(ChildProcessResult)> done);

    // Starts the child and leaves it running: nothing here waits for it or
    // reads its output (it writes where this process does; the time limit,
    // input and cancel are not used). The result says only whether it
    // started, and its id. Blocks for the start alone: call it on a worker
    // thread, or use the asynchronous form.
    static ChildProcessResult startDetached(const ChildProcessRequest& request);
    static void startDetachedAsync(ChildProcessRequest request, QObject* context,
                                   std::function<void(ChildProcessResult)> done);
};

}  // namespace corvallet
