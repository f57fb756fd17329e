#pragma once

#include <QString>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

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

    // A call still under way as its owner goes (the quit, a camera manager
    // that ends) is waited for until it has run this long from its start: a
    // sound server's slow listing (two seconds and more) then ends cleanly,
    // and one still pending after it counts as stuck.
    static constexpr double lateSeconds = 3.0;
    // The moment, on the steady clock, at which a call that started at
    // `started` (this watch's seconds) has run `age` seconds.
    std::chrono::steady_clock::time_point whenAged(double started, double age) const;
    // Waits until none of `tokens` is pending (an empty list: no call at
    // all), or until `deadline`; true when none is.
    bool waitForCompletion(const std::vector<QUuid>& tokens, std::chrono::steady_clock::time_point deadline) const;

private:
    const Clock& m_clock;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_completed;
    std::map<QUuid, Entry> m_pending;
};

}  // namespace corvallet
