/*
 * Turns an on/off request into power assertions held through PowerAssertions. setActive() acquires
 * or releases on a change of state, and an id of 0 marks an assertion that is not held.
 */
#include "recording/SleepBlocker.h"

#include "recording/PowerAssertions.h"

namespace corvallet {

SleepBlocker::SleepBlocker(bool keepDisplayAwake, QString reason, PowerAssertions* assertions, QObject* parent)
    : QObject(parent),
      m_assertions(assertions ? *assertions : PowerAssertions::system()),
      m_keepDisplayAwake(keepDisplayAwake),
      m_reason(std::move(reason))
{
}

SleepBlocker::~SleepBlocker()
{
    release();
}

void SleepBlocker::setActive(bool active)
{
    if (active == m_isActive)
        return;
    // Stored before the signal, so a slot sees the new state and a nested call with the same value
    // returns at once.
    m_isActive = active;
    if (active)
        acquire();
    else
        release();
    emit isActiveChanged();
}

void SleepBlocker::acquire()
{
    if (m_keepDisplayAwake && m_displaySleepAssertion == 0)
        m_displaySleepAssertion = m_assertions.create(PowerAssertions::Kind::preventUserIdleDisplaySleep, m_reason);
    // The zero check keeps a held id from being overwritten, after which it could not be released.
    if (m_systemSleepAssertion == 0)
        m_systemSleepAssertion = m_assertions.create(PowerAssertions::Kind::preventUserIdleSystemSleep, m_reason);
}

void SleepBlocker::release()
{
    for (std::uint32_t* id : {&m_displaySleepAssertion, &m_systemSleepAssertion}) {
        if (*id != 0) {
            m_assertions.release(*id);
            *id = 0;
        }
    }
}

}  // namespace corvallet
