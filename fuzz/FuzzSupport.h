#pragma once

// Shared by the libFuzzer drivers: the input as a QByteArray, a Qt
// application for readers that need an event loop, a private home so that
// nothing a reader logs or stores reaches the user's files, and a loopback
// exchange for readers that sit behind a socket.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTcpSocket>

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzzsupport {

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The pieces of an input cut at every "FUZZ" (several datagrams or reads
// from one input); an input without the mark is one piece.
inline QList<QByteArray> pieces(const QByteArray& input)
{
    QList<QByteArray> out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = input.indexOf("FUZZ", from);
        if (at < 0) {
            out.append(input.mid(from));
            return out;
        }
        out.append(input.mid(from, at - from));
        from = at + 4;
    }
}

// Points HOME and the XDG folders at a fresh temporary folder, removed when
// the run ends; call first.
inline void usePrivateHome()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    char pattern[] = "/tmp/corvallet-fuzz-XXXXXX";
    const char* home = mkdtemp(pattern);
    if (!home)
        std::abort();
    const QByteArray base(home);
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QByteArray path = base + '/' + QByteArray(name).toLower();
        QDir().mkpath(QString::fromUtf8(path));
        QFile::setPermissions(QString::fromUtf8(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, path);
    }
    qputenv("HOME", base);
    static QString removeAtExit;
    removeAtExit = QString::fromUtf8(base);
    std::atexit([] { QDir(removeAtExit).removeRecursively(); });
}

// A path inside the private home (removed with it when the run ends).
inline QString privatePath(const QString& name)
{
    usePrivateHome();
    return QDir(qEnvironmentVariable("HOME")).filePath(name);
}

// One QCoreApplication for the whole run, with a private home.
inline QCoreApplication& application()
{
    usePrivateHome();
    static int argc = 1;
    static char name[] = "corvallet-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Runs the event loop until `done` answers true or `timeoutMs` passes.
template <typename Done>
bool spinUntil(Done done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Sends `request` to 127.0.0.1:`port`, then ends the sending side (the
// server reads the end of the stream, as from a client that sent no more),
// and gathers what comes back until the server closes (or `timeoutMs`
// passes), serving the event loop meanwhile (a server on the main thread
// answers from it).
inline QByteArray exchange(quint16 port, const QByteArray& request, int timeoutMs = 5000)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState
                                || socket.state() == QAbstractSocket::UnconnectedState; },
                   timeoutMs))
        return {};
    socket.write(request);
    QByteArray reply;
    spinUntil([&] {
        reply += socket.readAll();
        return socket.bytesToWrite() == 0 || socket.state() == QAbstractSocket::UnconnectedState;
    }, timeoutMs);
    if (socket.state() == QAbstractSocket::ConnectedState)
        ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    spinUntil(
        [&] {
            reply += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    return reply + socket.readAll();
}

}  // namespace fuzzsupport
