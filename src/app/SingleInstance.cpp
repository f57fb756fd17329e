/*
 * Carries the command line of a later launch to the instance already running.
 * forwardToRunningInstance() is the sending side and blocks, with a limit on each wait; listen()
 * and acceptConnections() are the receiving side and work from socket signals. Both rely on the
 * same framing, where a line feed marks the end of a message and of its reply. urlsFromArguments()
 * stands apart from the socket and only sorts texts into URLs.
 */
#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace corvallet {

QString SingleInstance::socketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A variable that names a folder which does not exist counts as unset.
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/corvallet.instance");
    return QDir::tempPath() + QStringLiteral("/corvallet-%1.instance").arg(::getuid());
}

bool SingleInstance::forwardToRunningInstance(const QStringList& arguments, const QString& path, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // JSON escapes line feeds inside texts and the compact form adds none, so the one appended
    // here is the only one and can mark the end.
    QByteArray message = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    message.append('\n');
    if (message.size() > maxMessageBytes)
        return false;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray reply;
    // The reply may come in pieces. The limit applies to each wait, so the whole exchange can take
    // longer than timeoutMs; a peer that hangs up without answering gives false.
    while (!reply.contains('\n')) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
        reply += socket.readAll();
    }
    return reply.startsWith("ok");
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
            // A malformed link is dropped. It never falls through to the path case below, where it
            // would become a file name.
            const QUrl url(argument, QUrl::StrictMode);
            if (url.isValid())
                urls.append(url);
            continue;
        }
        // From /home/u/shows, "../a.mov" becomes /home/u/a.mov; an absolute path keeps its folder.
        urls.append(QUrl::fromLocalFile(QDir::cleanPath(base.absoluteFilePath(argument))));
    }
    return urls;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

bool SingleInstance::listen(const QString& path)
{
    // A repeated call keeps the present server and ignores `path`.
    if (isListening())
        return true;
    // Clears away the server of an earlier attempt that failed.
    delete m_server;
    m_server = new QLocalServer(this);
    // Has to precede listen(), which creates the socket with these options.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        // A socket file left by an instance that died: nobody answers on it.
        QLocalServer::removeServer(path);
        if (!m_server->listen(path))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Pending sockets are children of the server, so without this they would pile up until it
        // is destroyed.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Reads only what has arrived: the main thread never waits on a peer.
            QByteArray buffer = socket->property("corvallet.buffer").toByteArray() + socket->readAll();
            // Measured over the kept and the new bytes together, and before the search for the
            // line feed, so a peer that never ends its message cannot make the buffer grow without
            // limit.
            if (buffer.size() > maxMessageBytes) {
                socket->abort();
                return;
            }
            const qsizetype end = buffer.indexOf('\n');
            if (end < 0) {
                // An unfinished message waits on its own socket, so senders connected at the same
                // time do not mix.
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
            // The reply goes out before the signal is emitted, so the sender does not wait while
            // receivers open files. An empty array is answered and emitted too.
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            emit argumentsReceived(arguments);
        });
    }
}

}  // namespace corvallet
