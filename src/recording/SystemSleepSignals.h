#pragma once

#include <QObject>
#include <QString>

namespace corvallet {

// Tells the application that this computer is about to sleep and that it has
// woken. willSleep() is emitted on the main thread and the sleep waits until
// the handlers connected to it (directly) have returned, so capture can be
// stopped cleanly first; didWake() follows on the main thread after waking.
// A source that cannot listen emits unavailable() once and then stays quiet:
// the application goes on without sleep handling.
class SystemSleepSignals : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~SystemSleepSignals() override = default;

    // Begins listening; returns at once.
    virtual void start() = 0;

signals:
    void willSleep();
    void didWake();
    void unavailable(const QString& reason);
};

}  // namespace corvallet
