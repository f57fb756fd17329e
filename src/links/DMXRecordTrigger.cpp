#include "links/DMXRecordTrigger.h"

#include <QString>

namespace corvallet {

DMXRecordTrigger::DMXRecordTrigger(Scheduler& scheduler, QObject* parent) : QObject(parent), m_scheduler(scheduler) {}

DMXRecordTrigger::~DMXRecordTrigger()
{
    m_hold.cancel();
}

DMXRecordTrigger::Command DMXRecordTrigger::commandFor(std::uint8_t level)
{
    if (level == 255)
        return Command::record;
    if (level >= 126 && level <= 128)
        return Command::stop;
    return Command::none;
}

void DMXRecordTrigger::receiveLevel(std::uint8_t level)
{
    const Command command = commandFor(level);
    // The same command held on: its hold keeps running.
    if (command == m_pending)
        return;
    m_hold.cancel();
    m_pending = command;
    if (command == Command::none)
        return;
    QPointer<DMXRecordTrigger> self(this);
    m_hold = m_scheduler.schedule(holdTime, [self, command, level] {
        if (self)
            self->fire(command, level);
    });
}

void DMXRecordTrigger::fire(Command command, std::uint8_t level)
{
    if (command == Command::record) {
        if (log)
            log(QStringLiteral("INFO"), QStringLiteral("dmx"), QStringLiteral("Control channel held at 255, starting recording"));
        if (onStart)
            onStart();
        return;
    }
    if (log)
        log(QStringLiteral("INFO"), QStringLiteral("dmx"),
            QStringLiteral("Control channel held at %1, stopping recording").arg(level));
    if (onStop)
        onStop();
}

}  // namespace corvallet
