/*
 * Hands out note pictures by name, from disk when it can and over the network otherwise. fetch()
 * reads the file, then consults the record of recent failures, then downloads and writes;
 * prefetch() starts that same path for the notes at the end of a list that need it and signals the
 * names that arrived. Both hold a weak reference to m_alive and look at it after waiting, because
 * the cache may be destroyed meanwhile.
 */
#include "SnapshotCache.h"

#include "shared-client/CloudGate.h"
#include "shared-client/CrewHTTP.h"
#include "shared-client/notes/NoteActions.h"

#include <foundation/AppPaths.h>
#include <foundation/AtomicFile.h>
#include <foundation/Tasks.h>

#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace CorvalletKit {

// The clock is kept by reference and must outlive the cache.
SnapshotCache::SnapshotCache(QString folder, const corvallet::Clock& clock, QObject* parent)
    : QObject(parent),
      m_folder(folder.isEmpty() ? QDir(corvallet::AppPaths::caches()).filePath(QStringLiteral("Snapshots")) : std::move(folder)),
      m_clock(clock)
{
    QDir().mkpath(m_folder);
}

SnapshotCache::~SnapshotCache()
{
    m_alive.reset();
}

SnapshotCache& SnapshotCache::shared()
{
    static SnapshotCache* cache = new SnapshotCache();
    return *cache;
}

std::optional<QString> SnapshotCache::filePath(const QString& name) const
{
    if (!NoteActions::isSafeSnapshotName(name))
        return std::nullopt;
    QString file = name;
    file.replace(QLatin1Char('/'), QLatin1Char('_'));
    // After the replacement the name is one entry of the folder; "." and ".."
    // were refused above and cannot appear by replacement.
    if (file == QLatin1String(".") || file == QLatin1String(".."))
        return std::nullopt;
    return QDir(m_folder).filePath(file);
}

std::optional<QByteArray> SnapshotCache::cachedData(const QString& name) const
{
    const auto path = filePath(name);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool SnapshotCache::recentlyFailed(const QString& name) const
{
    const auto it = m_failedAt.constFind(name);
    // A name that failed at 0 s is refused at 299 s and tried again from 300 s. The record is in
    // memory only, so a new cache starts without it.
    return it != m_failedAt.constEnd() && m_clock.now() - *it < kRetryAfter;
}

QCoro::Task<std::optional<QByteArray>> SnapshotCache::fetch(RemoteNote note, ServerEndpoint endpoint)
{
    const std::optional<QString> name = note.snapshotFileName();
    if (!name)
        co_return std::nullopt;
    const std::optional<QString> path = filePath(*name);
    if (!path)
        co_return std::nullopt;
    std::weak_ptr<bool> alive = m_alive;
    const QString filePathCopy = *path;
    auto readCached = [filePathCopy]() -> std::optional<QByteArray> {
        QFile file(filePathCopy);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    };
    std::optional<QByteArray> cached = co_await QtConcurrent::run(readCached);
    // A file found is returned even if the cache has gone; past this line members are used, so it
    // must still exist.
    if (cached || alive.expired())
        co_return cached;
    if (recentlyFailed(*name))
        co_return std::nullopt;
    const std::optional<QNetworkRequest> request = NoteActions(endpoint, m_cloudBaseURL).snapshotRequest(note);
    if (!request)
        co_return std::nullopt;
    const CloudResult result = co_await CloudGate::shared().perform(CrewHTTP::session(), *request);
    if (alive.expired())
        co_return std::nullopt;
    // An empty body counts as a failure, so no empty file is written that later reads would take
    // for a picture. A body of exactly 8388608 bytes still passes.
    if (!result.hasAnswer() || result.answer().statusCode != 200 || result.answer().body.isEmpty()
        || result.answer().body.size() > kMaxBytes) {
        m_failedAt.insert(*name, m_clock.now());
        co_return std::nullopt;
    }
    m_failedAt.remove(*name);
    const QByteArray body = result.answer().body;
    auto write = [filePathCopy, body] {
        const corvallet::Expected<void> written = corvallet::writeFileAtomically(filePathCopy, body);
        (void)written;
    };
    // The write's outcome is not looked at: the caller gets the bytes even when the disk refused
    // them, and a later fetch downloads again. No member is used after this wait.
    co_await QtConcurrent::run(write);
    co_return body;
}

void SnapshotCache::prefetch(const QList<RemoteNote>& notes, const ServerEndpoint& endpoint)
{
    // Of 100 notes, those at index 60 to 99 are looked at; with 25 the difference is -15 and the
    // start is 0.
    const qsizetype start = std::max<qsizetype>(0, notes.size() - kPrefetchWindow);
    for (qsizetype i = start; i < notes.size(); ++i) {
        const RemoteNote& note = notes[i];
        const std::optional<QString> name = note.snapshotFileName();
        if (!name || !filePath(*name) || m_inflight.contains(*name) || recentlyFailed(*name))
            continue;
        if (QFile::exists(*filePath(*name)))
            continue;
        // Marked before the task starts, so a second note with the same picture in this list, or
        // another prefetch() meanwhile, is skipped.
        m_inflight.insert(*name);
        corvallet::spawnOnMain([this, alive = std::weak_ptr<bool>(m_alive), note, endpoint, name = *name]() -> QCoro::Task<void> {
            if (alive.expired())
                co_return;
            const std::optional<QByteArray> bytes = co_await fetch(note, endpoint);
            if (alive.expired())
                co_return;
            m_inflight.remove(name);
            if (bytes)
                emit prefetched(name);
        });
    }
}

}  // namespace CorvalletKit
