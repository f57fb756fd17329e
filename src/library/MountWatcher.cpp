#include "library/MountWatcher.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"

#include <QFile>
#include <QPointer>

#include <algorithm>

namespace corvallet {

namespace {

QByteArray mountWatcherReadTable()
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // procfs files report no size: read until the end.
    return file.readAll();
}

// mountinfo writes space, tab, newline and backslash as "\ooo".
QString mountWatcherUnescape(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3 && value < 256) {
                out.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

}  // namespace

MountWatcher::MountWatcher(Scheduler& timers, SerialQueue& reader, std::function<QByteArray()> mountTable,
                           QObject* parent)
    : QObject(parent), m_timers(timers), m_reader(reader), m_mountTable(std::move(mountTable))
{
    if (!m_mountTable)
        m_mountTable = mountWatcherReadTable;
}

MountWatcher::~MountWatcher()
{
    stop();
}

QSet<QString> MountWatcher::mountPoints(const QByteArray& mountInfo)
{
    QSet<QString> points;
    for (const QByteArray& line : mountInfo.split('\n')) {
        // id parent major:minor root mount-point options ...
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 5)
            points.insert(mountWatcherUnescape(fields[4]));
    }
    return points;
}

void MountWatcher::start()
{
    if (m_running)
        return;
    m_running = true;
    check();
}

void MountWatcher::stop()
{
    m_running = false;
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
    m_reader.async([self, table = m_mountTable] {
        QSet<QString> points = mountPoints(table());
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
    const std::optional<QSet<QString>> previous = std::exchange(m_known, points);
    if (previous) {
        QStringList added;
        for (const QString& point : points)
            if (!previous->contains(point))
                added.append(point);
        std::sort(added.begin(), added.end());
        for (const QString& point : added)
            emit volumeMounted(point);
    }
    scheduleNext();
}

}  // namespace corvallet
