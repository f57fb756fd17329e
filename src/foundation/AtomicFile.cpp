#include "AtomicFile.h"
#include "ErrnoText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScopeGuard>

#include <dirent.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <ctime>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace corvallet {

namespace {

struct Injection {
    int id;
    std::function<bool(const QString&)> failsFor;
    QString message;
};

// Never destroyed: stores that flush in their destructors (the standard user
// defaults) may write during static destruction.
std::mutex& injectionMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::vector<Injection>& injections()
{
    static auto* list = new std::vector<Injection>;
    return *list;
}

Error fileError(int code, const QString& message)
{
    return makeError(atomicFileErrorDomain(), code, message);
}

// After a rename, the directory entry itself must reach the disk too.
void syncFolderOf(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Whether `path` holds the file written through `written` (fstat of its
// temporary) with every byte, now. A drive may answer a rename as done and
// keep no entry for it (a FAT driver whose folder has no room left for the
// name): what is called written must be there. Another whole write of the
// same path landing after this one replaces it in its turn (its rename
// changes its file later than this one was written): this write landed.
bool landedAs(const QString& path, const struct stat& written)
{
    struct stat about {};
    if (::stat(QFile::encodeName(path).constData(), &about) != 0 || !S_ISREG(about.st_mode))
        return false;
    if (about.st_dev == written.st_dev && about.st_ino == written.st_ino)
        return about.st_size == written.st_size;
    const auto later = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
    };
    return later(about.st_ctim, written.st_ctim);
}

Error notLanded(const QString& path)
{
    return fileError(5, QStringLiteral("cannot write %1: the drive took the write, but the file is not there").arg(path));
}

bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

AtomicWriteFailureInjection::AtomicWriteFailureInjection(std::function<bool(const QString&)> failsFor,
                                                         QString message)
{
    static int nextId = 0;
    std::lock_guard lock(injectionMutex());
    m_id = ++nextId;
    injections().push_back(Injection{m_id, std::move(failsFor), std::move(message)});
}

AtomicWriteFailureInjection::AtomicWriteFailureInjection(const QString& path)
    : AtomicWriteFailureInjection(
        [target = QFileInfo(path).absoluteFilePath()](const QString& p) { return QFileInfo(p).absoluteFilePath() == target; })
{
}

AtomicWriteFailureInjection::~AtomicWriteFailureInjection()
{
    std::lock_guard lock(injectionMutex());
    auto& list = injections();
    std::erase_if(list, [this](const Injection& i) { return i.id == m_id; });
}

std::optional<QString> AtomicWriteFailureInjection::failureFor(const QString& path)
{
    std::lock_guard lock(injectionMutex());
    const auto& list = injections();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->failsFor(path))
            return it->message;
    }
    return std::nullopt;
}

Expected<void> writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fileError(1, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fileError(2, QStringLiteral("cannot write %1: %2").arg(path, reason));
    }
    if (auto injected = AtomicWriteFailureInjection::failureFor(path)) {
        file.cancelWriting();
        return fileError(3, QStringLiteral("cannot write %1: %2").arg(path, *injected));
    }
    // What the temporary is, so the file found at `path` afterwards can be
    // told to be this write's.
    struct stat filled {};
    if (!file.flush() || ::fstat(file.handle(), &filled) != 0 || filled.st_size != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fileError(2, QStringLiteral("cannot write %1: %2").arg(path, reason));
    }
    // Held open until the file at `path` is looked at, so no other file
    // takes its number meanwhile.
    const int held = ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
    const auto release = qScopeGuard([held] {
        if (held >= 0)
            ::close(held);
    });
    if (!file.commit())
        return fileError(4, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    syncFolderOf(path);
    if (!landedAs(path, filled))
        return notLanded(path);
    return {};
}

Expected<void> writePrivateFileAtomically(const QString& path, const QByteArray& bytes)
{
    QByteArray temp = QFile::encodeName(path) + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fileError(1, QStringLiteral("cannot create a temporary for %1: %2").arg(path, errnoText(errno)));
    const bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, bytes.constData(), bytes.size())
                         && ::fsync(fd) == 0;
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        const int failure = !written ? writeErrno : errno;
        ::unlink(temp.constData());
        return fileError(2, QStringLiteral("cannot write %1: %2").arg(path, errnoText(failure)));
    }
    syncFolderOf(path);
    return {};
}

Expected<void> removeFileDurably(const QString& path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return fileError(7, QStringLiteral("cannot remove %1: %2").arg(path, errnoText(errno)));
    syncFolderOf(path);
    return {};
}

namespace {

// A named temporary is "<stem>.<suffix>": the stem ".tmp_<file name>" (or
// the caller's), the suffix six characters of a-z and 0-9, drawn anew for
// each write. Lower case only: on a FAT drive names differ by more than case.
constexpr qsizetype kTempSuffixLength = 6;
// A temporary of ours older than this was left by a process that ended
// before its rename (killed, or the power went).
constexpr auto kLeftoverTempAge = std::chrono::hours(1);

QByteArray tempSuffix()
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray suffix(kTempSuffixLength, Qt::Uninitialized);
    for (char& c : suffix)
        c = kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet - 1))];
    return suffix;
}

// The stem itself (the one fixed name of earlier versions) or the stem with
// a suffix as tempSuffix() draws it.
bool isOurTempName(const QByteArray& name, const QByteArray& stem)
{
    if (!name.startsWith(stem))
        return false;
    if (name.size() == stem.size())
        return true;
    if (name.size() != stem.size() + 1 + kTempSuffixLength || name.at(stem.size()) != '.')
        return false;
    const QByteArray suffix = name.mid(stem.size() + 1);
    return std::all_of(suffix.begin(), suffix.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// The temporaries this process is writing now (absolute paths): a sweep of
// leftovers never takes one of them, whatever its time says.
std::mutex& tempRegisterMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::set<QByteArray>& tempsInFlight()
{
    static auto* set = new std::set<QByteArray>;
    return *set;
}

// The folders and stems already swept by this process.
std::set<QByteArray>& sweptStems()
{
    static auto* set = new std::set<QByteArray>;
    return *set;
}

// Removes the temporaries of `stem` in `folder` that a process ended before
// renaming: regular files whose names are ours and that have not changed for
// kLeftoverTempAge. Anything else (a folder, a link, a file of another name
// or a recent one) stays. Once per folder and stem in a process.
void sweepLeftoverTemps(const QByteArray& folder, const QByteArray& stem)
{
    {
        std::lock_guard lock(tempRegisterMutex());
        if (!sweptStems().insert(folder + '/' + stem).second)
            return;
    }
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const std::time_t now = std::time(nullptr);
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(kLeftoverTempAge).count();
    std::vector<QByteArray> old;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!isOurTempName(name, stem))
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (info.st_mtime > now - age)
            continue;
        old.push_back(folder + '/' + name);
    }
    ::closedir(dir);
    std::lock_guard lock(tempRegisterMutex());
    for (const QByteArray& path : old)
        if (!tempsInFlight().contains(path))
            ::unlink(path.constData());
}

// A temporary of `path` under `tempName` (the default when empty): created
// by an exclusive open under a name nobody else holds, so whatever a process
// that ended mid-write left behind (a file, a folder) never stands in the
// way and no two writes share a temporary; registered as in flight. The
// open descriptor is the caller's.
struct OpenedTemp {
    QByteArray native;
    QByteArray folder;
    QByteArray stem;
    int fd = -1;
};

Expected<OpenedTemp> openNamedTemp(const QString& path, const QString& tempName)
{
    const QFileInfo target(path);
    const QString name = tempName.isEmpty() ? QStringLiteral(".tmp_") + target.fileName() : tempName;
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)) || name == QLatin1String(".")
        || name == QLatin1String(".."))
        return fileError(5, QStringLiteral("invalid temporary file name \"%1\"").arg(name));
    if (name == target.fileName())
        return fileError(5, QStringLiteral("temporary file name equals the target \"%1\"").arg(name));
    OpenedTemp opened;
    opened.folder = QFile::encodeName(target.absolutePath());
    opened.stem = QFile::encodeName(name);
    int openErrno = 0;
    for (int attempt = 0; attempt < 100 && opened.fd < 0; ++attempt) {
        opened.native = opened.folder + '/' + opened.stem + '.' + tempSuffix();
        opened.fd = ::open(opened.native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        openErrno = errno;
        if (opened.fd < 0 && openErrno != EEXIST)
            break;
    }
    if (opened.fd < 0)
        return fileError(1, QStringLiteral("cannot create %1: %2").arg(QFile::decodeName(opened.native),
                                                                        errnoText(openErrno)));
    std::lock_guard lock(tempRegisterMutex());
    tempsInFlight().insert(opened.native);
    return opened;
}

void forgetTemp(const QByteArray& native)
{
    std::lock_guard lock(tempRegisterMutex());
    tempsInFlight().erase(native);
}

}  // namespace

Expected<NamedTempFile> NamedTempFile::create(const QString& path, const QString& tempName)
{
    Expected<OpenedTemp> opened = openNamedTemp(path, tempName);
    if (!opened)
        return opened.error();
    ::close(opened->fd);
    return NamedTempFile(std::move(opened->native), std::move(opened->folder), std::move(opened->stem));
}

NamedTempFile::NamedTempFile(QByteArray native, QByteArray folder, QByteArray stem)
    : m_native(std::move(native)), m_folder(std::move(folder)), m_stem(std::move(stem))
{
}

NamedTempFile::NamedTempFile(NamedTempFile&& other) noexcept
    : m_native(std::exchange(other.m_native, {})), m_folder(std::move(other.m_folder)),
      m_stem(std::move(other.m_stem))
{
}

NamedTempFile& NamedTempFile::operator=(NamedTempFile&& other) noexcept
{
    if (this != &other) {
        forget();
        m_native = std::exchange(other.m_native, {});
        m_folder = std::move(other.m_folder);
        m_stem = std::move(other.m_stem);
    }
    return *this;
}

NamedTempFile::~NamedTempFile()
{
    forget();
}

void NamedTempFile::forget()
{
    if (!m_native.isEmpty())
        forgetTemp(m_native);
}

QString NamedTempFile::path() const
{
    return QFile::decodeName(m_native);
}

void NamedTempFile::landed()
{
    forget();
    m_native.clear();
    sweepLeftoverTemps(m_folder, m_stem);
}

namespace {

// Fills a temporary beside `path` through `fill` (false with errno set on a
// failure), fsyncs it and renames it over `path`.
Expected<void> landViaNamedTemp(const QString& path, const QString& tempName, const std::function<bool(int fd)>& fill)
{
    const QFileInfo target(path);
    Expected<OpenedTemp> opened = openNamedTemp(path, tempName);
    if (!opened)
        return opened.error();
    const QByteArray folder = opened->folder;
    const QByteArray stem = opened->stem;
    const QByteArray tempNative = opened->native;
    const int fd = opened->fd;
    const auto forget = qScopeGuard([&] { forgetTemp(tempNative); });
    const bool written = fill(fd);
    const int writeErrno = errno;
    const bool synced = written && ::fsync(fd) == 0;
    const int syncErrno = errno;
    struct stat filled {};
    const bool sized = synced && ::fstat(fd, &filled) == 0;
    // Held open until the file at `path` is looked at, so no other file
    // takes its number meanwhile.
    const int held = sized ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    const auto release = qScopeGuard([held] {
        if (held >= 0)
            ::close(held);
    });
    const bool closed = ::close(fd) == 0;
    const auto fail = [&](int code, const QString& reason) -> Expected<void> {
        ::unlink(tempNative.constData());
        return fileError(code, QStringLiteral("cannot write %1: %2").arg(path, reason));
    };
    if (!written)
        return fail(2, errnoText(writeErrno));
    if (!synced)
        return fail(2, errnoText(syncErrno));
    if (!closed)
        return fail(2, errnoText(errno));
    if (auto injected = AtomicWriteFailureInjection::failureFor(path))
        return fail(3, *injected);
    if (::rename(tempNative.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return fail(4, errnoText(errno));
    syncFolderOf(path);
    if (sized && !landedAs(target.absoluteFilePath(), filled))
        return notLanded(path);
    sweepLeftoverTemps(folder, stem);
    return {};
}

// The alignment direct writes to `fd` need (of the memory, the offsets and
// the lengths); none where its file system takes none.
std::optional<std::size_t> directWriteAlignment(int fd)
{
    std::size_t alignment = 4096;
#ifdef STATX_DIOALIGN
    struct statx about {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &about) == 0 && (about.stx_mask & STATX_DIOALIGN) != 0) {
        if (about.stx_dio_offset_align == 0)
            return std::nullopt;
        alignment = std::max<std::size_t>({alignment, about.stx_dio_offset_align, about.stx_dio_mem_align});
    }
#else
    (void)fd;
#endif
    return alignment;
}

}  // namespace

Expected<void> writeFileViaNamedTemp(const QString& path, const QByteArray& bytes, const QString& tempName)
{
    return landViaNamedTemp(path, tempName, [&](int fd) { return writeAll(fd, bytes.constData(), bytes.size()); });
}

void UncachedFileWriter::Free::operator()(char* room) const noexcept
{
    std::free(room);
}

Expected<void> UncachedFileWriter::write(const QString& path, const QByteArray& bytes)
{
    return landViaNamedTemp(path, {}, [&](int fd) {
        const auto size = static_cast<std::size_t>(bytes.size());
        const std::optional<std::size_t> alignment = directWriteAlignment(fd);
        const int flags = ::fcntl(fd, F_GETFL);
        if (!alignment || flags < 0 || ::fcntl(fd, F_SETFL, flags | O_DIRECT) != 0)
            return writeAll(fd, bytes.constData(), bytes.size());
        const std::size_t padded = (size + *alignment - 1) / *alignment * *alignment;
        if (m_capacity < padded || m_alignment != *alignment) {
            m_room.reset();
            m_capacity = 0;
            // Room to grow into, so a record that keeps growing is not given
            // new memory at every write.
            const std::size_t capacity = std::max(padded + padded / 2, *alignment);
            void* room = nullptr;
            if (::posix_memalign(&room, *alignment, capacity) != 0) {
                errno = ENOMEM;
                return false;
            }
            m_room.reset(static_cast<char*>(room));
            m_capacity = capacity;
            m_alignment = *alignment;
        }
        if (size > 0)
            std::memcpy(m_room.get(), bytes.constData(), size);
        std::memset(m_room.get() + size, 0, padded - size);
        if (!writeAll(fd, m_room.get(), qsizetype(padded))) {
            if (errno != EINVAL)
                return false;
            // The file system took the flag but not the write: through the
            // page cache from the start.
            if (::fcntl(fd, F_SETFL, flags) != 0 || ::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
                return false;
            return writeAll(fd, bytes.constData(), bytes.size());
        }
        // The block's padding goes; the file ends where the bytes do.
        return ::ftruncate(fd, off_t(size)) == 0;
    });
}

Expected<void> copyFileAtomically(const QString& source, const QString& destination)
{
    struct stat sourceStat {};
    if (::stat(QFile::encodeName(source).constData(), &sourceStat) != 0)
        return fileError(6, QStringLiteral("cannot read %1: %2").arg(source, errnoText(errno)));
    struct stat destinationStat {};
    if (::stat(QFile::encodeName(destination).constData(), &destinationStat) == 0
        && destinationStat.st_dev == sourceStat.st_dev && destinationStat.st_ino == sourceStat.st_ino)
        return fileError(7, QStringLiteral("cannot copy %1 onto itself").arg(source));

    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return fileError(6, QStringLiteral("cannot read %1: %2").arg(source, input.errorString()));
    QSaveFile output(destination);
    if (!output.open(QIODevice::WriteOnly))
        return fileError(1, QStringLiteral("cannot write %1: %2").arg(destination, output.errorString()));
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = input.read(chunk.data(), chunk.size());
        if (n < 0) {
            output.cancelWriting();
            return fileError(6, QStringLiteral("cannot read %1: %2").arg(source, input.errorString()));
        }
        if (n == 0)
            break;
        if (output.write(chunk.constData(), n) != n) {
            const QString reason = output.errorString();
            output.cancelWriting();
            return fileError(2, QStringLiteral("cannot write %1: %2").arg(destination, reason));
        }
    }
    if (auto injected = AtomicWriteFailureInjection::failureFor(destination)) {
        output.cancelWriting();
        return fileError(3, QStringLiteral("cannot write %1: %2").arg(destination, *injected));
    }
    if (!output.commit())
        return fileError(4, QStringLiteral("cannot write %1: %2").arg(destination, output.errorString()));
    syncFolderOf(destination);
    return {};
}

namespace {

bool moveRefusedByFileSystem(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
}

}  // namespace

Expected<bool> moveWithoutReplacing(const QString& from, const QString& to, MoveWithoutReplacing firstMethod)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    const auto failed = [&](int error) -> Expected<bool> {
        return fileError(4, QStringLiteral("cannot move %1 to %2: %3").arg(from, to, errnoText(error)));
    };
    if (firstMethod == MoveWithoutReplacing::renameNoReplace) {
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
            return true;
        const int error = errno;
        if (error == EEXIST)
            return false;
        if (!moveRefusedByFileSystem(error))
            return failed(error);
        firstMethod = MoveWithoutReplacing::linkThenUnlink;
    }
    if (firstMethod == MoveWithoutReplacing::linkThenUnlink) {
        if (::link(source.constData(), target.constData()) == 0) {
            if (::unlink(source.constData()) == 0)
                return true;
            const int error = errno;
            ::unlink(target.constData());
            return failed(error);
        }
        const int error = errno;
        if (error == EEXIST)
            return false;
        if (!moveRefusedByFileSystem(error) && error != EMLINK)
            return failed(error);
    }
    // No hard links: the exclusive create makes the name ours, so the
    // rename replaces only our own empty reservation.
    const int reservation = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (reservation < 0) {
        const int error = errno;
        if (error == EEXIST)
            return false;
        return failed(error);
    }
    ::close(reservation);
    if (::rename(source.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(target.constData());
        return failed(error);
    }
    return true;
}

QString numberedFilePath(const QString& path, int n)
{
    if (n < 2)
        return path;
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot + 1) : QString();
    const QString numbered = suffix.isEmpty() ? QStringLiteral("%1 %2").arg(stem).arg(n)
                                              : QStringLiteral("%1 %2.%3").arg(stem).arg(n).arg(suffix);
    return info.dir().filePath(numbered);
}

Expected<QString> moveToFreeName(const QString& from, const QString& wanted)
{
    for (int n = 1; n < 100000; ++n) {
        const QString candidate = numberedFilePath(wanted, n);
        const Expected<bool> moved = moveWithoutReplacing(from, candidate);
        if (!moved)
            return moved.error();
        if (*moved) {
            syncFolderOf(candidate);
            return candidate;
        }
    }
    return fileError(4, QStringLiteral("no free name for %1").arg(wanted));
}

std::optional<FileIdentity> fileIdentity(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{quint64(info.st_dev), quint64(info.st_ino)};
}

Expected<QString> moveIntoPlace(const QString& from, const QString& to, const std::optional<FileIdentity>& replaceable)
{
    if (replaceable) {
        const QByteArray source = QFile::encodeName(from);
        const QByteArray target = QFile::encodeName(to);
        const auto failed = [&](int error) -> Expected<QString> {
            return fileError(4, QStringLiteral("cannot move %1 to %2: %3").arg(from, to, errnoText(error)));
        };
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
            // `from` now names what stood at `to`.
            if (fileIdentity(from) == replaceable) {
                ::unlink(source.constData());
                syncFolderOf(to);
                return to;
            }
            // Not the approved file: put it back where it was.
            if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) != 0)
                return failed(errno);
        } else {
            const int error = errno;
            if (moveRefusedByFileSystem(error)) {
                // No atomic exchange here: check, then replace.
                if (fileIdentity(to) == replaceable) {
                    if (::rename(source.constData(), target.constData()) != 0)
                        return failed(errno);
                    syncFolderOf(to);
                    return to;
                }
            } else if (error != ENOENT) {
                return failed(error);
            }
            // ENOENT: the approved file is gone (the free-name move takes
            // its name) or `from` is missing (the move reports it).
        }
    }
    return moveToFreeName(from, to);
}

}  // namespace corvallet
