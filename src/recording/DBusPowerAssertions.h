#pragma once

#include "recording/PowerAssertions.h"

#include <atomic>
#include <memory>

namespace corvallet {

class SerialQueue;

// Power assertions over D-Bus: a system-sleep hold is a systemd-logind
// "idle" inhibitor (Inhibit on the system bus; held while its file
// descriptor stays open), a display-sleep hold an
// org.freedesktop.ScreenSaver inhibition on the session bus (a cookie given
// back with UnInhibit). The bus calls run one after the other on the queue
// "com.corvallet.power", so create() and release() return at once and a
// release always follows its create. When a bus or its service is missing,
// the first failure on that bus is logged (category "recording") and later
// holds on it quietly have no effect; each create tries the bus again.
// Destroying the object releases every hold and closes its connections.
class DBusPowerAssertions final : public PowerAssertions {
public:
    // Bus addresses ("unix:path=..."); empty: the standard system or session bus.
    struct Buses {
        QString systemAddress;
        QString sessionAddress;
    };

    explicit DBusPowerAssertions(Buses buses = {});
    ~DBusPowerAssertions() override;

    std::uint32_t create(Kind kind, const QString& name) override;
    void release(std::uint32_t id) override;

    // Blocks until every create and release asked for so far reached its bus.
    // Not from the queue itself.
    void drain();

    static QString applicationName() { return QStringLiteral("Corvallet"); }

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::unique_ptr<SerialQueue> m_queue;
    std::atomic<std::uint32_t> m_lastID{0};
};

}  // namespace corvallet
