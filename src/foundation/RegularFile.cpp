#include "RegularFile.h"
#include "ErrnoText.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace corvallet {

namespace {

constexpr qint64 kMiB = qint64{1024} * 1024;

// Generous for real files, far below what would take the machine's memory.
constexpr std::array kCaps{
    RegularFileCap{RegularFileKind::sidecar, "cue data", 256 * kMiB},
    RegularFileCap{RegularFileKind::project, "project", 256 * kMiB},
    RegularFileCap{RegularFileKind::library, "library record", 256 * kMiB},
    RegularFileCap{RegularFileKind::mvr, "MVR scene", 2048 * kMiB},
    RegularFileCap{RegularFileKind::overlayLayout, "overlay layout", 16 * kMiB},
    RegularFileCap{RegularFileKind::csv, "CSV list", 16 * kMiB},
    RegularFileCap{RegularFileKind::settings, "settings", 64 * kMiB},
    RegularFileCap{RegularFileKind::tracking, "tracking data", 1024 * kMiB},
    RegularFileCap{RegularFileKind::stageModel, "3-D model", 256 * kMiB},
    RegularFileCap{RegularFileKind::report, "report", 256 * kMiB},
};

Error regularFileError(RegularFileError code, const QString& message)
{
    return makeError(regularFileErrorDomain(), int(code), message);
}

QString typeName(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISFIFO(mode))
        return QStringLiteral("a pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The whole of an opened file, when it is a regular one: the kind is
// checked on the descriptor itself. A read that fails leaves what came
// before it in `partial` (when given).
Expected<QByteArray> readOpened(int fd, const QString& what, qint64 maxBytes, QByteArray* partial)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        return regularFileError(RegularFileError::openFailed,
                                QStringLiteral("cannot inspect ") + what + QStringLiteral(": ") + errnoText(error));
    }
    if (!S_ISREG(status.st_mode))
        return regularFileError(RegularFileError::notRegular,
                                what + QStringLiteral(" is ") + typeName(status.st_mode) + QStringLiteral(", not a regular file"));
    const auto tooLarge = [&] {
        return regularFileError(RegularFileError::tooLarge,
                                what + QStringLiteral(" is larger than %1 bytes, the most read for it").arg(maxBytes));
    };
    if (status.st_size > maxBytes)
        return tooLarge();
    // Regular files ignore O_NONBLOCK, but clear it so a read never answers
    // EAGAIN on a file system that honours it.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    QByteArray bytes;
    // The size seen now is a hint only: the file may grow or shrink.
    bytes.reserve(qsizetype(std::min<qint64>(status.st_size, maxBytes)) + 1);
    constexpr qint64 kChunk = 1024 * 1024;
    for (;;) {
        // At most one byte beyond the cap, to tell "exactly the cap" from "more".
        const qint64 room = maxBytes + 1 - qint64(bytes.size());
        if (room <= 0)
            return tooLarge();
        const qint64 want = std::min(room, kChunk);
        const qsizetype before = bytes.size();
        bytes.resize(before + qsizetype(want));
        const ssize_t got = ::read(fd, bytes.data() + before, size_t(want));
        if (got < 0) {
            const int error = errno;
            bytes.resize(before);
            if (error == EINTR)
                continue;
            if (partial)
                *partial = std::move(bytes);
            return regularFileError(RegularFileError::readFailed,
                                    QStringLiteral("cannot read ") + what + QStringLiteral(": ") + errnoText(error));
        }
        bytes.resize(before + qsizetype(got));
        if (got == 0)
            break;
    }
    if (qint64(bytes.size()) > maxBytes)
        return tooLarge();
    bytes.squeeze();
    return bytes;
}

// One turn a file for the reads of take records in this process: a FAT
// drive served by fusefat answers two reads of one file that overlap with
// zeros for one of them. A read waits only behind another of the same file.
std::mutex& readTurnsMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::map<QString, std::weak_ptr<std::mutex>>& readTurns()
{
    static auto* turns = new std::map<QString, std::weak_ptr<std::mutex>>;
    return *turns;
}

std::shared_ptr<std::mutex> readTurnFor(const QString& path)
{
    const QString key = QFileInfo(path).absoluteFilePath();
    std::lock_guard guard(readTurnsMutex());
    auto& turns = readTurns();
    if (const auto found = turns.find(key); found != turns.end())
        if (std::shared_ptr<std::mutex> live = found->second.lock())
            return live;
    // Its entry goes with the last reader holding it (never released under
    // the registry's lock: a share is only ever handed out from here).
    std::shared_ptr<std::mutex> made(new std::mutex, [key](std::mutex* turn) {
        {
            std::lock_guard guard(readTurnsMutex());
            auto& turns = readTurns();
            if (const auto found = turns.find(key); found != turns.end() && found->second.expired())
                turns.erase(found);
        }
        delete turn;
    });
    turns[key] = made;
    return made;
}

}  // namespace

std::span<const RegularFileCap> regularFileCaps()
{
    return kCaps;
}

const RegularFileCap& regularFileCap(RegularFileKind kind)
{
    for (const RegularFileCap& cap : kCaps) {
        if (cap.kind == kind)
            return cap;
    }
    // Every kind has a row (the table test checks it); the smallest cap is
    // the safe answer should one be missed.
    return kCaps[4];
}

namespace {

Expected<QByteArray> readRegularFileKeeping(const QString& path, qint64 maxBytes, const char* kindName,
                                            QByteArray* partial);

Expected<QByteArray> readKind(const QString& path, RegularFileKind kind, QByteArray* partial)
{
    const RegularFileCap& cap = regularFileCap(kind);
    if (kind != RegularFileKind::sidecar)
        return readRegularFileKeeping(path, cap.maxBytes, cap.name, partial);
    // A FAT drive served by fusefat hands one of two overlapping reads of a
    // file zeros in place of its bytes. This process's reads of one record
    // take turns; another process's may still overlap one. A take's record
    // is JSON text, which never holds a zero byte: a read with one is made
    // again, a few times over a bounded wait, and what the last one gives is
    // answered (a file damaged on the disk stays so, for its reader to judge
    // and keep aside).
    const std::shared_ptr<std::mutex> turn = readTurnFor(path);
    const std::lock_guard inTurn(*turn);
    Expected<QByteArray> bytes = readRegularFileKeeping(path, cap.maxBytes, cap.name, partial);
    constexpr int kTornReadAttempts = 8;
    auto wait = std::chrono::milliseconds(2);
    for (int attempt = 1; attempt < kTornReadAttempts && bytes && bytes->contains('\0'); ++attempt) {
        std::this_thread::sleep_for(wait);
        wait = std::min(wait * 2, std::chrono::milliseconds(50));
        bytes = readRegularFileKeeping(path, cap.maxBytes, cap.name, partial);
    }
    return bytes;
}

}  // namespace

Expected<QByteArray> readRegularFile(const QString& path, RegularFileKind kind)
{
    return readKind(path, kind, nullptr);
}

Expected<QByteArray> readRegularFile(const QString& path, RegularFileKind kind, QByteArray& readBeforeError)
{
    readBeforeError.clear();
    Expected<QByteArray> bytes = readKind(path, kind, &readBeforeError);
    if (bytes || !isRegularFileError(bytes.error(), RegularFileError::readFailed))
        readBeforeError.clear();
    return bytes;
}

namespace {

Expected<QByteArray> readRegularFileKeeping(const QString& path, qint64 maxBytes, const char* kindName,
                                            QByteArray* partial)
{
    const QString what = QString::fromUtf8(kindName) + QStringLiteral(" file ") + path;
    if (path.isEmpty())
        return regularFileError(RegularFileError::openFailed, QStringLiteral("no file named"));
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO without a writer would wait forever; the
    // kind check below refuses it before any read. O_NOCTTY: a terminal
    // never becomes the controlling one.
    const Descriptor fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENXIO)  // a socket, or a FIFO nobody writes to
            return regularFileError(RegularFileError::notRegular, what + QStringLiteral(" is not a regular file"));
        return regularFileError(RegularFileError::openFailed,
                                QStringLiteral("cannot open ") + what + QStringLiteral(": ") + errnoText(error));
    }
    return readOpened(fd.get(), what, maxBytes, partial);
}

}  // namespace

Expected<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, const char* kindName)
{
    return readRegularFileKeeping(path, maxBytes, kindName, nullptr);
}

Expected<QByteArray> readRegularFileBelow(const QString& root, const QStringList& components, qint64 maxBytes,
                                          const char* kindName)
{
    const QString where = components.isEmpty() ? root : components.join(QLatin1Char('/')) + QStringLiteral(" in ") + root;
    const QString what = QString::fromUtf8(kindName) + QStringLiteral(" file ") + where;
    const auto isOneName = [](const QString& name) {
        return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
            && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
    };
    if (root.isEmpty() || components.isEmpty() || !std::all_of(components.begin(), components.end(), isOneName))
        return regularFileError(RegularFileError::openFailed, QStringLiteral("no file named in ") + root);
    auto folder = std::make_unique<Descriptor>(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder->get() < 0) {
        const int error = errno;
        return regularFileError(RegularFileError::openFailed,
                                QStringLiteral("cannot open the folder ") + root + QStringLiteral(": ") + errnoText(error));
    }
    // Each step from the folder opened last, never through a link: a folder
    // on the way that is a link fails the same as a file that is one.
    for (qsizetype i = 0; i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        const int flags = last ? O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW
                               : O_RDONLY | O_CLOEXEC | O_DIRECTORY | O_NOFOLLOW;
        auto next = std::make_unique<Descriptor>(::openat(folder->get(), QFile::encodeName(components.at(i)).constData(), flags));
        if (next->get() < 0) {
            const int error = errno;
            const QString step =
                last ? what : QStringLiteral("the folder ") + components.at(i) + QStringLiteral(" on the way to ") + what;
            if (error == ELOOP || error == ENOTDIR)  // ENOTDIR: a link named as a folder, or a file
                return regularFileError(RegularFileError::notRegular,
                                        step + (last ? QStringLiteral(" is a link, not a regular file")
                                                     : QStringLiteral(" is a link or a file, not a folder")));
            if (error == ENXIO)
                return regularFileError(RegularFileError::notRegular, step + QStringLiteral(" is not a regular file"));
            return regularFileError(RegularFileError::openFailed,
                                    QStringLiteral("cannot open ") + step + QStringLiteral(": ") + errnoText(error));
        }
        folder = std::move(next);
    }
    return readOpened(folder->get(), what, maxBytes, nullptr);
}

FileLook lookAtFile(const QString& path)
{
    FileLook look;
    if (path.isEmpty()) {
        look.state = FileLook::State::absent;
        return look;
    }
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        look.state = FileLook::State::present;
        look.size = qint64(info.st_size);
        look.regular = S_ISREG(info.st_mode);
        look.kind = S_ISREG(info.st_mode)    ? QStringLiteral("a regular file")
                    : S_ISDIR(info.st_mode)  ? QStringLiteral("a folder")
                    : S_ISFIFO(info.st_mode) ? QStringLiteral("a FIFO")
                    : S_ISSOCK(info.st_mode) ? QStringLiteral("a socket")
                                             : QStringLiteral("a device");
        return look;
    }
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
        look.state = FileLook::State::absent;
        return look;
    }
    look.error = QStringLiteral("cannot look at ") + path + QStringLiteral(": ") + errnoText(error);
    return look;
}

bool isRegularFileError(const Error& error, RegularFileError code)
{
    return error.domain == regularFileErrorDomain() && error.code == int(code);
}

}  // namespace corvallet
