#pragma once

#include "video/CaptureDriverCheck.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class Clock;
class SerialQueue;

// The recording folder's state, the free space and the capture-card driver
// scan the show-ready check shows,
// read on a queue of its own: a folder on a hung share never stops the main
// thread. One reading at a time; a request while one is under way is noted
// and read again afterwards with the newest folder, so a slow disk gets no
// pile of reads. The panel shows the last reading while it is recent: once
// a read has been under way for longer than the panel's period, the last
// reading no longer says how the folder is (a share that has since hung).
class PreflightDiskProbe : public QObject {
    Q_OBJECT

public:
    struct Reading {
        QString folder{};
        int folderState = 0;  // 0 usable, 1 not writable, 2 missing or not a folder
        std::int64_t freeBytes = 0;
        std::optional<std::int64_t> temporaryCapacity{};
        // The capture-card driver and its video devices (the audio side is
        // the audio setup's published device list).
        CaptureDriverCheck::Status captureDrivers{};
        bool operator==(const Reading&) const = default;
    };

    // Blocking, run on the queue: reads one folder. None: the file system.
    using Reader = std::function<Reading(const QString& folder)>;

    // `clock` times the reads (none: the main thread's scheduler's).
    explicit PreflightDiskProbe(Reader reader = {}, QObject* parent = nullptr, const Clock* clock = nullptr);
    ~PreflightDiskProbe() override;

    // Main thread.
    void request(const QString& folder);
    const std::optional<Reading>& lastReading() const { return m_last; }
    bool isReading() const { return m_inFlight; }
    // A read has been under way for longer than `period`: the last reading
    // is out of date.
    bool isOverdue(std::chrono::nanoseconds period) const;

    static Reading readFileSystem(const QString& folder);

signals:
    void readingChanged();

private:
    void start(const QString& folder);
    void finished(const Reading& reading);

    Reader m_reader;
    const Clock& m_clock;
    std::chrono::nanoseconds m_startedAt{0};
    // The read under way was found overdue (the panel shows it checking).
    mutable bool m_overdueSeen = false;
    // Shared with the read under way: a probe closed while a read hangs
    // leaves the queue to end by itself instead of waiting for it.
    std::shared_ptr<SerialQueue> m_queue;
    std::optional<Reading> m_last;
    std::optional<QString> m_pending;
    bool m_inFlight = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace corvallet
