#include "app/managers/SingleInstance.h"

#include "foundation/ProcessLook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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


// What /proc tells of the instance holding the lock. Only /proc is read,
// never the folders the instance uses: a folder that does not answer would
// hold this launch as it holds the instance.
namespace instanceprocess {

using processlook::procEntries;
using processlook::readLink;
using processlook::readProc;
using processlook::taskStat;

// The process that holds the flock of `lockFile`, as /proc/locks names it
// ("1: FLOCK  ADVISORY  WRITE 1234 00:1a:5678 0 EOF"); 0 when none can be told.
qint64 flockHolder(const QString& lockFile)
{
    struct stat info {};
    if (::stat(QFile::encodeName(lockFile).constData(), &info) != 0)
        return 0;
    const QByteArray locks = readProc("/proc/locks");
    for (const QByteArray& line : locks.split('\n')) {
        // A waiter's line has "->" after the number and is not the holder.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "FLOCK")
            continue;
        const QList<QByteArray> id = fields[5].split(':');
        if (id.size() != 3)
            continue;
        bool majorRead = false;
        bool minorRead = false;
        bool inodeRead = false;
        const uint deviceMajor = id[0].toUInt(&majorRead, 16);
        const uint deviceMinor = id[1].toUInt(&minorRead, 16);
        const qulonglong inode = id[2].toULongLong(&inodeRead);
        if (!majorRead || !minorRead || !inodeRead || inode != qulonglong(info.st_ino)
            || deviceMajor != ::major(info.st_dev) || deviceMinor != ::minor(info.st_dev))
            continue;
        bool pidRead = false;
        const qint64 pid = fields[4].toLongLong(&pidRead);
        return pidRead && pid > 0 ? pid : 0;
    }
    return 0;
}

using processlook::lookAt;
using processlook::ProcessLook;

// File systems whose folders can stop answering: shares and FUSE drives.
bool mayHang(const QByteArray& type)
{
    return type == "fuse" || type == "fuseblk" || type.startsWith("fuse.") || type.startsWith("nfs") || type == "cifs"
           || type == "smb3" || type == "smbfs" || type == "9p" || type == "ceph" || type == "afs";
}

QString folderOf(QString file)
{
    if (file.endsWith(QStringLiteral(" (deleted)")))
        file.chop(10);
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? file.left(slash) : file;
}

struct StuckThreads {
    bool any = false;     // a thread waits uninterruptibly in the kernel
    QStringList folders;  // the folders they wait on, each once, when /proc tells
};

// How many threads' folders are looked for, and named to the person: a
// process may have many threads waiting, on few folders.
constexpr qsizetype kThreadsLookedAt = 64;
constexpr qsizetype kFoldersNamed = 3;

// The threads of `pid` waiting uninterruptibly in the kernel, and the
// folders they wait on: for each, that of the file its call is on (by
// descriptor or by path), else that of a file the process holds open on a
// share or FUSE drive.
StuckThreads stuckThreads(qint64 pid)
{
    StuckThreads stuck;
    const QByteArray base = "/proc/" + QByteArray::number(pid);
    QList<QByteArray> waiting;
    for (const QByteArray& task : procEntries(base + "/task")) {
        if (waiting.size() < kThreadsLookedAt && taskStat(base + "/task/" + task + "/stat").state == 'D')
            waiting.append(base + "/task/" + task);
    }
    stuck.any = !waiting.isEmpty();
    const auto add = [&](const QString& folder) {
        if (!folder.isEmpty() && !stuck.folders.contains(folder))
            stuck.folders.append(folder);
    };
    // The file the call is on: by its descriptor, or by the path it names
    // (an open, a stat, a rename on a share that stopped answering).
    bool everyCallTold = true;
    for (const QByteArray& task : waiting) {
        const std::optional<processlook::FileCall> call = processlook::fileCallOf(task);
        if (call && !call->folder.isEmpty())
            add(call->folder);
        else
            everyCallTold = false;
    }
    if (everyCallTold)
        return stuck;
    // A call's file is not in the table any more (a close) or cannot be
    // read: the files the process holds open on drives that may hang (one
    // table for every thread: read through the first such thread).
    for (const QByteArray& task : waiting) {
        // "id parent major:minor root mount-point options [optional fields] - type source ..."
        QHash<QByteArray, QByteArray> types;
        for (const QByteArray& line : readProc(task + "/mountinfo").split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            const qsizetype separator = fields.indexOf(QByteArray("-"));
            if (separator > 0 && separator + 1 < fields.size())
                types.insert(fields[0], fields[separator + 1]);
        }
        if (types.isEmpty())
            continue;
        for (const QByteArray& fd : procEntries(task + "/fd")) {
            QByteArray mount;
            for (const QByteArray& line : readProc(task + "/fdinfo/" + fd).split('\n')) {
                if (line.startsWith("mnt_id:"))
                    mount = line.mid(7).trimmed();
            }
            if (!mayHang(types.value(mount)))
                continue;
            const QString file = readLink(task + "/fd/" + fd);
            if (file.startsWith(QLatin1Char('/')))
                add(folderOf(file));
        }
        break;
    }
    return stuck;
}

// "2 minutes", "40 seconds".
QString spanText(qint64 ms)
{
    if (ms >= 60000 && ms % 60000 == 0)
        return ms == 60000 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(ms / 60000);
    const qint64 seconds = std::max<qint64>(1, (ms + 500) / 1000);
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

// What holds the ending instance up, for the person: every folder it waits
// on, the first few by name.
QString heldUpBy(const StuckThreads& stuck)
{
    if (!stuck.any)
        return {};
    if (stuck.folders.isEmpty())
        return QStringLiteral("a recording folder that does not answer");
    QStringList named;
    for (const QString& folder : stuck.folders.mid(0, kFoldersNamed))
        named.append(processlook::shownPath(QDir::toNativeSeparators(folder)));
    if (named.size() == 1)
        return QStringLiteral("the folder %1, which does not answer").arg(named.first());
    const qsizetype more = stuck.folders.size() - named.size();
    const QString list = more > 0
        ? named.join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(more)
        : named.mid(0, named.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + named.last();
    return QStringLiteral("the folders %1, which do not answer").arg(list);
}

}  // namespace instanceprocess

}  // namespace

bool SingleInstance::forwardToRunningInstance(const QStringList& arguments, const QString& path, int timeoutMs)
{
    return handOverToInstance(arguments, path, timeoutMs, QDeadlineTimer(timeoutMs), timeoutMs, {})
           == InstanceHandOver::delivered;
}

SingleInstance::Launch SingleInstance::claim(const QStringList& arguments, const QString& path, Patience patience)
{
    QDeadlineTimer deadline(patience.totalMs);
    const QDeadlineTimer noticeAt(patience.noticeMs);
    bool toldUnanswered = false;
    const auto tellIfUnanswered = [&] {
        if (toldUnanswered || !noticeAt.hasExpired())
            return;
        toldUnanswered = true;
        tell(QStringLiteral("Corvallet is already running on this computer but has not answered yet; this start "
                            "waits up to %1 for it.")
                 .arg(instanceprocess::spanText(patience.totalMs)));
    };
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
        // An instance that is ending keeps the lock, and its socket takes
        // connections nobody reads, until its last thread is gone: waited
        // for, and said so at once.
        const qint64 holder = instanceprocess::flockHolder(lockPath(path));
        if (holder > 0) {
            const instanceprocess::ProcessLook look = instanceprocess::lookAt(holder, 0);
            if (look.ending) {
                const EndingWait waited = waitForEndingInstance(holder, look.startTime, path, patience);
                if (waited == EndingWait::stillEnding)
                    return Launch::stillEnding;
                // Gone (the lock is this process's now), or a new instance
                // took the lock meanwhile: that one gets the whole wait.
                deadline = QDeadlineTimer(patience.totalMs);
                continue;
            }
        }
        // A live instance holds the lock: it answers once its start-up is over.
        // Its socket is never touched; if it ends meanwhile, the lock is free.
        const InstanceHandOver handed =
            handOverToInstance(arguments, path, patience.stepMs, deadline, patience.stepMs, [&] {
                if (lock(path) || (holder > 0 && instanceprocess::lookAt(holder, 0).ending))
                    return false;
                tellIfUnanswered();
                return true;
            });
        if (handed == InstanceHandOver::delivered)
            return Launch::handedOver;
        if (holdsLock())
            continue;
        if (deadline.hasExpired())
            return Launch::unanswered;
        tellIfUnanswered();
        if (handed == InstanceHandOver::notConnected)
            QThread::msleep(
                std::uint64_t(std::min<qint64>(patience.stepMs, std::max<qint64>(0, deadline.remainingTime()))));
    }
}

SingleInstance::EndingWait SingleInstance::waitForEndingInstance(qint64 pid, quint64 startTime, const QString& path,
                                                                 const Patience& patience)
{
    const QDeadlineTimer bound(patience.endingMs);
    bool told = false;
    for (int look = 0;; ++look) {
        if (holdsLock() || lock(path)) {
            // Its files close together as its last thread ends: the ports it
            // listened on are free once none of its threads is left.
            if (!instanceprocess::lookAt(pid, startTime).alive) {
                if (told)
                    tell(QStringLiteral("The last Corvallet on this computer has ended; starting."));
                return EndingWait::gone;
            }
        } else if (const qint64 holder = instanceprocess::flockHolder(lockPath(path)); holder > 0 && holder != pid) {
            return EndingWait::otherHolder;
        }
        // An instance in an ordinary exit is gone at the next look; one still
        // there is said to be.
        if (!told && look >= 1) {
            told = true;
            const QString heldUp = instanceprocess::heldUpBy(instanceprocess::stuckThreads(pid));
            tell(QStringLiteral("The last Corvallet on this computer is still ending%1. This start goes on by "
                                "itself once it is gone.")
                     .arg(heldUp.isEmpty() ? QString() : QStringLiteral(", held up by ") + heldUp));
        }
        if (bound.hasExpired()) {
            const QString heldUp = instanceprocess::heldUpBy(instanceprocess::stuckThreads(pid));
            tell(QStringLiteral("The last Corvallet on this computer still has not ended after %1%2. Not starting a "
                                "second one: start Corvallet again once it is gone.")
                     .arg(instanceprocess::spanText(patience.endingMs),
                          heldUp.isEmpty() ? QString() : QStringLiteral(", held up by ") + heldUp));
            if (m_lockFd >= 0) {
                ::close(m_lockFd);
                m_lockFd = -1;
            }
            return EndingWait::stillEnding;
        }
        QThread::msleep(std::uint64_t(std::min<qint64>(patience.stepMs, std::max<qint64>(1, bound.remainingTime()))));
    }
}

void SingleInstance::tell(const QString& notice)
{
    m_notices.append(notice);
    if (m_tell)
        m_tell(notice);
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
