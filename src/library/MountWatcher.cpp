/*
 * Polls the mount table and turns the differences between two readings into signals. check() hands
 * a job to the reader queue, the job parses the table there and posts the set of mount points to
 * the main thread, and applyReading() compares it with the last set. The next check is scheduled
 * only after a reading was applied, so a slow read stretches the period instead of piling up jobs.
 */
#include "library/MountWatcher.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "platform/volumes/MountTable.h"

#include <QFile>
#include <QPointer>

#include <algorithm>

namespace corvallet {

MountWatcher::MountWatcher(Scheduler& timers, SerialQueue& reader, std::function<QByteArray()> mountTable,
                           QObject* parent)
    : QObject(parent), m_timers(timers), m_reader(reader), m_mountTable(std::move(mountTable))
{
    if (!m_mountTable)
        m_mountTable = [] { return readMountInfo(); };
}

MountWatcher::~MountWatcher()
{
    stop();
}

QSet<QString> MountWatcher::mountPoints(const QByteArray& mountInfo)
{
    QSet<QString> points;
    for (const MountRow& row : parseMountInfo(mountInfo))
        points.insert(row.mountPoint);
    return points;
}

void MountWatcher::start()
{
    if (m_running)
        return;
    m_running = true;
    // Each run gets a flag of its own: jobs left from an earlier run keep theirs, which stays
    // false, and a restart cannot revive them.
    m_live = std::make_shared<std::atomic<bool>>(true);
    check();
}

// m_known is kept, so the first reading after a restart is compared with the last one before the
// stop.
void MountWatcher::stop()
{
    m_running = false;
    if (m_live)
        m_live->store(false);
    m_next.cancel();
}

void MountWatcher::scheduleNext()
{
    if (!m_running)
        return;
    QPointer<MountWatcher> self(this);
    m_next = m_timers.schedule(kInterval, [self] {
        if (self)
            self->check();
    });
}

void MountWatcher::check()
{
    if (!m_running)
        return;
    QPointer<MountWatcher> self(this);
    // The job works on copies of the flag and the function, since the watcher may be destroyed
    // while it runs.
    m_reader.async([self, live = m_live, table = m_mountTable] {
        if (!live->load())
            return;
        QSet<QString> points = mountPoints(table());
        if (!live->load())
            return;
        runOnMain([self, points = std::move(points)] {
            if (self)
                self->applyReading(points);
        });
    });
}

void MountWatcher::applyReading(const QSet<QString>& points)
{
    if (!m_running)
        return;
    // With {"/", "/media/a"} before and {"/", "/media/b"} now, "/media/b" is signalled as mounted
    // first, then "/media/a" as unmounted.
    const std::optional<QSet<QString>> previous = std::exchange(m_known, points);
    if (previous) {
        QStringList added;
        for (const QString& point : points)
            if (!previous->contains(point))
                added.append(point);
        std::sort(added.begin(), added.end());
        for (const QString& point : added)
            emit volumeMounted(point);
        QStringList removed;
        for (const QString& point : *previous)
            if (!points.contains(point))
                removed.append(point);
        std::sort(removed.begin(), removed.end());
        for (const QString& point : removed)
            emit volumeUnmounted(point);
    }
    // A slot may have called stop() during the signals; scheduleNext() then does nothing.
    scheduleNext();
}

}  // namespace corvallet
