#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace corvallet {

class Scheduler;
class SerialQueue;
class Ticker;

// The bottom bar's strip of disk figures: the recording folder's free space
// and the recording time it holds, and the backup mirror's free space while
// mirroring is on. The disk is read on the strip's own queue (a network share
// may hang), one reading at a time, every 5 seconds while shown; the figures
// are applied on the main thread in the order read.
class ConnectivityStrip : public QWidget {
    Q_OBJECT

public:
    struct DiskReading {
        // None when the recording folder's volume cannot be read.
        std::optional<qint64> freeBytes;
        std::optional<double> secondsLeft;
        bool operator==(const DiskReading&) const = default;
    };
    // Runs on the strip's queue; must not touch main-thread objects.
    using DiskRead = std::function<DiskReading()>;
    // Called on the main thread; makes the queue's read for this moment
    // (captures the folder, the file being written and the rates).
    using DiskReadMaker = std::function<DiskRead()>;
    // Asks for the mirror's free bytes; the answer arrives on the main thread
    // (none while mirroring is off or its folder cannot be reached).
    using MirrorRead = std::function<void(std::function<void(std::optional<qint64>)>)>;

    // `scheduler` none: the main thread's.
    ConnectivityStrip(DiskReadMaker disk, MirrorRead mirror, Scheduler* scheduler = nullptr, QWidget* parent = nullptr);
    ~ConnectivityStrip() override;

    // Starts a reading unless one is under way.
    void refresh();

    std::optional<DiskReading> disk() const { return m_disk; }
    std::optional<qint64> mirrorFreeBytes() const { return m_mirrorFreeBytes; }
    QString diskText() const;
    QString mirrorText() const;
    const Ticker& ticker() const { return *m_ticker; }

signals:
    void figuresChanged();

private:
    void applyDisk(const DiskReading& reading);
    void applyMirror(std::optional<qint64> freeBytes);

    DiskReadMaker m_makeDiskRead;
    MirrorRead m_mirrorRead;
    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<Ticker> m_ticker;
    QLabel* m_diskLabel = nullptr;
    QLabel* m_mirrorLabel = nullptr;
    std::optional<DiskReading> m_disk;
    std::optional<qint64> m_mirrorFreeBytes;
    bool m_diskReading = false;
    bool m_mirrorReading = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace corvallet
