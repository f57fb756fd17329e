#pragma once

#include "ui/mainwindow/ConnectivityPips.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace corvallet {

class ConnectivityPipCell;
class Scheduler;
class SerialQueue;
class Ticker;

// The bottom bar's strip of disk figures and link indicators: the recording
// folder's free space and the recording time it holds, the backup mirror's
// free space while mirroring is on, then one indicator per link
// (ConnectivityPips), rebuilt with the disk figures and whenever a link says
// it changed. The disk is read on the strip's own queue (a network share
// may hang), one reading at a time, every 5 seconds while shown; the figures
// are applied on the main thread in the order read.
//
// The strip never waits for the disk, not even when it goes: a reading under
// way keeps the queue alive (the queue then ends on its own thread once the
// reading returns) and its figures are dropped. So a read owns everything it
// touches; it must not point into main-thread objects.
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
    // A disk reading has been started and its figures have not come back.
    bool isReadingDisk() const { return m_diskReading; }

    // The link indicators now (main thread, cheap: published state only).
    using LinkBuilder = std::function<QList<ConnectivityPip>()>;
    void setLinks(LinkBuilder links);
    // Builds the indicators again; the links call it when they change.
    void refreshLinks();
    QList<ConnectivityPip> pips() const;
    ConnectivityPipCell* pipCell(const QString& id) const;

    std::optional<DiskReading> disk() const { return m_disk; }
    std::optional<qint64> mirrorFreeBytes() const { return m_mirrorFreeBytes; }
    QString diskText() const;
    QString mirrorText() const;
    const Ticker& ticker() const { return *m_ticker; }

signals:
    void figuresChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyDisk(const DiskReading& reading);
    void applyMirror(std::optional<qint64> freeBytes);

    DiskReadMaker m_makeDiskRead;
    MirrorRead m_mirrorRead;
    // Shared with the reading under way, which may outlive the strip.
    std::shared_ptr<SerialQueue> m_queue;
    std::unique_ptr<Ticker> m_ticker;
    QLabel* m_diskLabel = nullptr;
    QLabel* m_mirrorLabel = nullptr;
    QHBoxLayout* m_pipRow = nullptr;
    LinkBuilder m_links;
    QList<ConnectivityPipCell*> m_cells;
    std::optional<DiskReading> m_disk;
    std::optional<qint64> m_mirrorFreeBytes;
    bool m_diskReading = false;
    bool m_mirrorReading = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace corvallet
