#include "app/managers/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <cstdint>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corvallet {

QString SingleInstance::socketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/corvallet.instance");
    return QDir::tempPath() + QStringLiteral("/corvallet-%1.instance").arg(::getuid());
}

namespace {

enum class InstanceHandOver { delivered, notConnected, noAnswer };

QByteArray instanceMessage(const QStringList& arguments)
{
    QByteArray message = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    message.append('\n');
    return message;
}

// Connects, writes the message and waits for the answer in slices of
// `stepMs` until `deadline`; `stillWaiting` is asked between slices whether
// to go on (false: the instance is gone).
InstanceHandOver handOverToInstance(const QStringList& arguments, const QString& path, int connectMs,
                                    const QDeadlineTimer& deadline, int stepMs,
                                    const std::function<bool()>& stillWaiting)
{
    const QByteArray message = instanceMessage(arguments);
    // More than the instance reads: never sent, and not worth waiting for.
    if (message.size() > SingleInstance::maxMessageBytes)
        return InstanceHandOver::noAnswer;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(connectMs))
        return InstanceHandOver::notConnected;
    socket.write(message);
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(int(std::min<qint64>(stepMs, std::max<qint64>(1, deadline.remainingTime()))));
        if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0)
            return InstanceHandOver::noAnswer;
        if (socket.waitForReadyRead(int(std::min<qint64>(stepMs, std::max<qint64>(1, deadline.remainingTime()))))) {
            reply += socket.readAll();
            continue;
        }
        if (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired()
            || (stillWaiting && !stillWaiting()))
            return InstanceHandOver::noAnswer;
    }
    return reply.startsWith("ok") ? InstanceHandOver::delivered : InstanceHandOver::noAnswer;
}

}  // namespace

bool SingleInstance::forwardToRunningInstance(const QStringList& arguments, const QString& path, int timeoutMs)
{
    return handOverToInstance(arguments, path, timeoutMs, QDeadlineTimer(timeoutMs), timeoutMs, {})
           == InstanceHandOver::delivered;
}

SingleInstance::Launch SingleInstance::claim(const QStringList& arguments, const QString& path, Patience patience)
{
    const QDeadlineTimer deadline(patience.totalMs);
    while (true) {
        if (lock(path) || !lockFileUsable(path)) {
            // No live instance holds the lock (or there is no lock file to
            // tell by). One of a version without it may still listen: it
            // gets the arguments; else this is the instance.
            if (listen(path))
                return Launch::first;
            const InstanceHandOver handed =
                handOverToInstance(arguments, path, patience.stepMs, deadline, patience.stepMs, {});
            if (handed == InstanceHandOver::delivered)
                return Launch::handedOver;
            if (handed == InstanceHandOver::noAnswer)
                return Launch::unanswered;
            // Nobody could be reached and the socket could not be made either.
            return Launch::first;
        }
        // A live instance holds the lock: it answers once its start-up is over.
        // Its socket is never touched; if it ends meanwhile, the lock is free.
        const InstanceHandOver handed = handOverToInstance(
            arguments, path, patience.stepMs, deadline, patience.stepMs, [this, &path] { return !lock(path); });
        if (handed == InstanceHandOver::delivered)
            return Launch::handedOver;
        if (holdsLock())
            continue;
        if (deadline.hasExpired())
            return Launch::unanswered;
        if (handed == InstanceHandOver::notConnected)
            QThread::msleep(
                std::uint64_t(std::min<qint64>(patience.stepMs, std::max<qint64>(0, deadline.remainingTime()))));
    }
}

bool SingleInstance::lockFileUsable(const QString& path)
{
    const int fd = ::open(QFile::encodeName(lockPath(path)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool SingleInstance::lock(const QString& path)
{
    if (m_lockFd >= 0)
        return true;
    // Close-on-exec: a child (the crash watchdog) never keeps it after this
    // process ends.
    const int fd = ::open(QFile::encodeName(lockPath(path)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

QList<QUrl> SingleInstance::urlsFromArguments(const QStringList& arguments, const QString& workingDirectory)
{
    QList<QUrl> urls;
    const QDir base(workingDirectory);
    for (const QString& argument : arguments) {
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')))
            continue;
        if (argument.startsWith(QStringLiteral("corvallet:"), Qt::CaseInsensitive)
            || argument.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
            const QUrl url(argument, QUrl::StrictMode);
            if (url.isValid())
                urls.append(url);
            continue;
        }
        urls.append(QUrl::fromLocalFile(QDir::cleanPath(base.absoluteFilePath(argument))));
    }
    return urls;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

bool SingleInstance::listen(const QString& path)
{
    if (isListening())
        return true;
    // Only a socket file nobody listens on is replaced (one an instance that
    // died left): connecting to a live one succeeds, however busy its
    // instance is. Asked first, since listening with access options moves
    // the new socket over whatever file is at `path`.
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(1000) || (probe.error() != QLocalSocket::ConnectionRefusedError
                                             && probe.error() != QLocalSocket::ServerNotFoundError)) {
            probe.abort();
            return false;
        }
        QLocalServer::removeServer(path);
    }
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Reads only what has arrived: the main thread never waits on a peer.
            QByteArray buffer = socket->property("corvallet.buffer").toByteArray() + socket->readAll();
            if (buffer.size() > maxMessageBytes) {
                socket->abort();
                return;
            }
            const qsizetype end = buffer.indexOf('\n');
            if (end < 0) {
                socket->setProperty("corvallet.buffer", buffer);
                return;
            }
            socket->setProperty("corvallet.buffer", QByteArray());
            const QJsonDocument document = QJsonDocument::fromJson(buffer.left(end));
            if (!document.isArray()) {
                socket->abort();
                return;
            }
            QStringList arguments;
            for (const QJsonValue& value : document.array()) {
                if (value.isString())
                    arguments.append(value.toString());
            }
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            emit argumentsReceived(arguments);
        });
    }
}

}  // namespace corvallet
