/*
 * Gives each UID a number from one locked, process-wide table; entries are never removed, so size
 * plus one is unused: the third new UID gets 3.
 */
#include "audio/AudioDeviceNumbers.h"

#include <QHash>

#include <mutex>

namespace corvallet {

std::uint32_t AudioDeviceNumbers::numberFor(const QString& uid)
{
    static std::mutex lock;
    static QHash<QString, std::uint32_t> numbers;
    std::lock_guard guard(lock);
    const auto found = numbers.constFind(uid);
    if (found != numbers.cend())
        return *found;
    const auto number = static_cast<std::uint32_t>(numbers.size() + 1);
    numbers.insert(uid, number);
    return number;
}

}  // namespace corvallet
