#pragma once

#include "foundation/Clock.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class SerialQueue;

// Tells when a volume was mounted or unmounted, by reading the mount table
// (/proc/self/mountinfo) every few seconds and comparing its mount points
// with the previous reading. The first reading only records what is there.
//
// Thread: made, driven and signalling on the main thread; the table is read
// on `reader`, whose results come back in order. `timers` and `reader`
// must outlive the watcher. A reading still queued on `reader` when the
// watcher stops is not made, or not handed back.
class MountWatcher : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kInterval{2};

    // `mountTable` gives the table's text (called on `reader`); the
    // process's own mount table when empty.
    MountWatcher(Scheduler& timers, SerialQueue& reader, std::function<QByteArray()> mountTable = {},
                 QObject* parent = nullptr);
    ~MountWatcher() override;

    void start();
    void stop();

    // The mount points of a mountinfo text, escapes ("\040") decoded.
    static QSet<QString> mountPoints(const QByteArray& mountInfo);

signals:
    void volumeMounted(const QString& mountPoint);
    // A mount point of the previous reading that is gone (ejected, unmounted).
    void volumeUnmounted(const QString& mountPoint);

private:
    void scheduleNext();
    void check();
    void applyReading(const QSet<QString>& points);

    Scheduler& m_timers;
    SerialQueue& m_reader;
    std::function<QByteArray()> m_mountTable;
    std::optional<QSet<QString>> m_known;
    DelayedWork m_next;
    bool m_running = false;
    // Shared with the readings queued on `reader`; false once stopped.
    std::shared_ptr<std::atomic<bool>> m_live;
};

}  // namespace corvallet
