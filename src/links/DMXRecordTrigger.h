#pragma once

#include "foundation/Clock.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>

namespace corvallet {

// Starts and stops takes from a lighting desk's DMX control channel: full
// level (255) means record, a level of 126 to 128 means stop, anything else
// means nothing. A command counts once it has held for a second, so a fader
// passing through the stop band on its way to full does not stop a take.
// Main thread; the hold is timed on the injected scheduler.
class DMXRecordTrigger : public QObject {
    Q_OBJECT
public:
    enum class Command { none, record, stop };

    explicit DMXRecordTrigger(Scheduler& scheduler, QObject* parent = nullptr);
    ~DMXRecordTrigger() override;

    // Installed by the wiring; called on the main thread.
    std::function<void()> onStart;
    std::function<void()> onStop;
    // level ("INFO"), category, message.
    std::function<void(const QString&, const QString&, const QString&)> log;

    // One reading of the control channel (every DMX frame may carry one).
    void receiveLevel(std::uint8_t level);

    static Command commandFor(std::uint8_t level);
    static constexpr std::chrono::seconds holdTime{1};

private:
    void fire(Command command, std::uint8_t level);

    Scheduler& m_scheduler;
    Command m_pending = Command::none;
    DelayedWork m_hold;
};

}  // namespace corvallet
