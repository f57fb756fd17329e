/*
 * Works out the share of a cap once, on construction, and then judges single counts against it.
 */
#include "platform/net/HostShare.h"

namespace corvallet {

HostShare::HostShare(const QHash<QString, std::size_t>& held, const QString& newcomer, std::size_t cap)
{
    // The newcomer, and every other host that holds any.
    std::size_t hosts = 1;
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        if (it.value() > 0 && it.key() != newcomer)
            ++hosts;
    m_hosts = hosts;
    m_share = double(cap) / double(m_hosts);
    m_wouldHold = held.value(newcomer) + 1;
}

bool HostShare::givesWay(std::size_t count, std::size_t lead) const
{
    // With a cap of 10 and 4 hosts the share is 2.5. If the newcomer would hold 2, then at lead 1
    // a count of 3 gives way and a count of 2 does not.
    return double(count) > m_share && count >= m_wouldHold + lead;
}

}  // namespace corvallet
