#pragma once

#include <QString>
#include <QUuid>

#include <map>
#include <mutex>
#include <optional>

namespace corvallet {

class Clock;

// The register of calls into capture sessions and capture devices that are
// under way. A caller registers a token before it queues or makes a blocking
// capture call and completes it when the call returns; nobody holds the lock
// while a capture call runs, so a device that never answers leaves its entry
// for good and everyone else goes on. Start times are monotonic seconds. Any
// thread.
class CaptureStallWatch {
public:
    struct Entry {
        QString label;
        double started = 0;
    };

    // `clock` must outlive the watch; none: the system's monotonic clock.
    explicit CaptureStallWatch(const Clock* clock = nullptr);

    // The one shared watch, created on first use.
    static CaptureStallWatch& shared();

    // A new token for a call with this label, started now.
    QUuid registerCall(const QString& label);
    void registerCall(const QUuid& token, const QString& label, double started);
    void complete(const QUuid& token);
    bool isPending(const QUuid& token) const;
    std::optional<Entry> entry(const QUuid& token) const;
    std::size_t pendingCount() const;

    // The label of the oldest call pending for at least `age` seconds, or
    // none. The quit path asks it to skip capture teardown while
    // a device call is stuck.
    std::optional<QString> oldestPendingLabel(double age) const;
    std::optional<Entry> oldestStuck(double age) const;

    double now() const;

private:
    const Clock& m_clock;
    mutable std::mutex m_lock;
    std::map<QUuid, Entry> m_pending;
};

}  // namespace corvallet
