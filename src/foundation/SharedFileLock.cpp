/*
 * Takes a lock by creating a directory and drops it by removing that directory, so the file system
 * itself decides who wins. acquire() loops over creating, checking the age of an existing
 * directory and waiting, while release() acts only on the success recorded in m_held.
 */
#include "foundation/SharedFileLock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace corvallet {

namespace {

// Modification time of the item at `path`, read fresh (no cached attributes).
bool modificationTime(const QString& path, QDateTime& out)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    out = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(info.st_mtim.tv_sec) * 1000
                                             + info.st_mtim.tv_nsec / 1'000'000,
                                         Qt::UTC);
    return true;
}

}  // namespace

SharedFileLock::SharedFileLock(const QString& protectedFile)
    : m_dir(protectedFile + QStringLiteral(".qvlock"))
{
}

bool SharedFileLock::acquire(double timeout, double staleAfter)
{
    using namespace std::chrono;
    // The steady clock keeps the timeout right when the wall clock is adjusted; only the age test
    // needs calendar time.
    const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(timeout));
    const QByteArray encoded = QFile::encodeName(m_dir);
    for (;;) {
        // mkdir without parents: fails when the directory exists, which is
        // the whole test.
        if (::mkdir(encoded.constData(), 0777) == 0) {
            m_held = true;
            return true;
        }
        QDateTime modified;
        // A directory that vanished since the failed mkdir has no time to read and counts as not
        // stale, so the loop sleeps and tries again.
        const bool stale = modificationTime(m_dir, modified)
            && double(modified.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0 > staleAfter;
        if (stale) {
            // rmdir fails on a plain file at this path, which unlink can remove.
            if (::rmdir(encoded.constData()) != 0)
                ::unlink(encoded.constData());
        }
        else
            std::this_thread::sleep_for(milliseconds(40));
        if (steady_clock::now() >= deadline)
            return false;
    }
}

void SharedFileLock::release()
{
    if (!m_held)
        return;
    ::rmdir(QFile::encodeName(m_dir).constData());
    m_held = false;
}

}  // namespace corvallet
