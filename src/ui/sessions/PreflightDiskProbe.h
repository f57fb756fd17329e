#pragma once

#include "foundation/MainThread.h"
#include "video/CaptureDriverCheck.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class Clock;

// The recording folder's state and free space, the time-shift folder's free
// space and the capture-card driver scan the show-ready check shows, each
// read on a queue of its own: the recording folder's and the time-shift
// folder's on those folders' own queues (FolderQueues), the driver scan the
// process's one (every probe joins the scan under way), so a folder on a
// hung share holds only its own reading, and never the main thread. One reading of each (of each recording folder) at
// a time; a request while one is under way is noted and read again
// afterwards, so a slow disk gets no pile of reads. A recording folder
// chosen while the last one's read hangs is read at once, and the old
// folder's answer is never taken for it. The panel
// shows each last reading while it is recent: once its read has been under
// way for longer than the panel's period, the last reading no longer says
// how the folder is (a share that has since hung).
class PreflightDiskProbe : public QObject {
    Q_OBJECT

public:
    struct Reading {
        QString folder{};
        int folderState = 0;  // 0 usable, 1 not writable, 2 missing or not a folder
        std::int64_t freeBytes = 0;
        bool operator==(const Reading&) const = default;
    };

    // Blocking, run on the folder's queue: reads one recording folder (its
    // state and free space). None: the file system.
    using Reader = std::function<Reading(const QString& folder)>;
    struct Readers {
        Reader folder;
        // The time-shift folder's free space, on `timeshiftFolder`'s queue
        // (none: the system's temporary folder). None: the file system.
        std::function<std::optional<std::int64_t>()> timeshift;
        QString timeshiftFolder;
        // The capture-card driver scan. None: the system's.
        std::function<CaptureDriverCheck::Status()> drivers;
    };

    // `clock` times the reads (none: the main thread's scheduler's).
    explicit PreflightDiskProbe(Reader reader = {}, QObject* parent = nullptr, const Clock* clock = nullptr);
    PreflightDiskProbe(Readers readers, QObject* parent, const Clock* clock = nullptr);
    ~PreflightDiskProbe() override;

    // Main thread.
    void request(const QString& folder);
    // The recording folder's last reading.
    const std::optional<Reading>& lastReading() const { return m_last; }
    // The time-shift folder's free space, once read (its own inner none:
    // unknown).
    const std::optional<std::optional<std::int64_t>>& timeshiftReading() const { return m_timeshift; }
    // The capture-card driver and its video devices, once scanned (the
    // audio side is the audio setup's published device list).
    const std::optional<CaptureDriverCheck::Status>& driversReading() const { return m_drivers; }
    // Any read is under way (a folder chosen before included).
    bool isReading() const
    {
        return !m_folderReads.isEmpty() || m_timeshiftLane.inFlight || m_driversLane.inFlight;
    }
    bool isReadingFolder() const { return m_folderLane.inFlight; }
    // The recording folder's (or the time-shift folder's) read has been
    // under way for longer than `period`: its last reading is out of date.
    bool isOverdue(std::chrono::nanoseconds period) const { return overdue(m_folderLane, period); }
    bool isTimeshiftOverdue(std::chrono::nanoseconds period) const { return overdue(m_timeshiftLane, period); }

    static Reading readFileSystem(const QString& folder);

signals:
    void readingChanged();

private:
    // One kind of reading: at most one read under way, and one more asked for.
    struct Lane {
        bool inFlight = false;
        bool again = false;
        std::chrono::nanoseconds startedAt{0};
        // The read under way was found overdue (the panel shows it checking).
        mutable bool overdueSeen = false;
    };
    bool overdue(const Lane& lane, std::chrono::nanoseconds period) const;
    // Main thread: `lane`'s read ended; true when the panel has news.
    bool ended(Lane& lane, bool changed);
    void startFolder(const QString& folder);
    void startTimeshift();
    void startDrivers();

    Readers m_readers;
    const Clock& m_clock;
    Lane m_folderLane;
    Lane m_timeshiftLane;
    Lane m_driversLane;
    // The folder asked for last, its reading (none before its first answer),
    // and every folder whose read is under way with its start (a folder
    // chosen before that still hangs: one read each, on its own queue).
    QString m_folder;
    std::optional<Reading> m_last;
    QHash<QString, std::chrono::nanoseconds> m_folderReads;
    std::optional<std::optional<std::int64_t>> m_timeshift;
    std::optional<CaptureDriverCheck::Status> m_drivers;
    // Names the probe in the process's driver scan's list of waiting
    // probes (main thread), ended with it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // The folder reads' way back, ended with the probe: none reaches the
    // main thread after it.
    MainHandBack m_handBack;
};

}  // namespace corvallet
