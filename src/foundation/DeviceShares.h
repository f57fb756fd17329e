#pragma once

#include <QHash>
#include <QString>

#include <iterator>

namespace corvallet {

// A bounded list shared by devices (each entry held by one, named by a key
// such as a page's network: an IPv4 address or an IPv6 /64), kept oldest
// first. At its bound, one entry makes room for the one `adding` brings:
// the oldest entry of the device holding the most, counting the entry being
// added, so on a tie the device adding gives way itself. A device alone may
// fill the whole list; one holding less than another never loses an entry to
// it, so a device that floods the list pushes out only its own. Returns
// `last` when the list is empty.
template <typename It, typename DeviceOf>
It entryGivingWay(It first, It last, const QString& adding, DeviceOf deviceOf)
{
    QHash<QString, int> held;
    for (It it = first; it != last; ++it)
        ++held[deviceOf(*it)];
    const int addingHolds = held.value(adding);
    // The device holding the most, the one whose oldest entry is older on a
    // tie.
    int most = 0;
    QString chosen;
    bool found = false;
    for (It it = first; it != last; ++it) {
        const QString device = deviceOf(*it);
        const int count = held.value(device) + (device == adding ? 1 : 0);
        if (count > most) {
            most = count;
            chosen = device;
            found = true;
        }
    }
    // The device adding gives way on a tie (it holds the most, with what it
    // brings), when it holds any entry at all.
    if (found && addingHolds > 0 && addingHolds + 1 >= most)
        chosen = adding;
    if (!found)
        return last;
    for (It it = first; it != last; ++it)
        if (deviceOf(*it) == chosen)
            return it;
    return last;
}

}  // namespace corvallet
