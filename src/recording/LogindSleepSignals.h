#pragma once

#include "recording/SystemSleepSignals.h"

#include <memory>

namespace corvallet {

class SerialQueue;

// Sleep and wake from systemd-logind: its PrepareForSleep(true/false) signal
// on the system bus, with a "delay" sleep inhibitor held while awake so that
// logind waits for willSleep()'s handlers before suspending. The inhibitor is
// let go right after those handlers return and taken again after waking.
// Connecting to the bus, subscribing and asking for the inhibitor run on the
// queue "com.corvallet.sleep-signals" and never block the main thread; the
// outcome comes back to the main thread. Without a bus or without logind the
// source logs WARN "lifecycle" that sleep and wake notices are unavailable,
// emits unavailable() and does nothing more. Main thread.
class LogindSleepSignals final : public SystemSleepSignals {
    Q_OBJECT

public:
    // `busAddress` ("unix:path=..."); empty: the system bus.
    explicit LogindSleepSignals(QString busAddress = QString(), QObject* parent = nullptr);
    ~LogindSleepSignals() override;

    void start() override;

    enum class Status { idle, starting, listening, unavailable };
    Status status() const { return m_status; }
    // A delay inhibitor is held right now.
    bool holdsSleepDelay() const;

    static QString inhibitorWhy() { return QStringLiteral("Stops capture cleanly before this computer sleeps"); }

private slots:
    void prepareForSleep(bool goingToSleep);

private:
    struct Bus;
    void takeSleepDelay();
    void reportUnavailable(const QString& reason);

    std::shared_ptr<Bus> m_bus;
    std::unique_ptr<SerialQueue> m_queue;
    Status m_status = Status::idle;
};

}  // namespace corvallet
