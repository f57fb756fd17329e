#pragma once

#include <QString>

#include <cstdint>

namespace corvallet {

// The one table of device numbers of this process: every device UID gets a
// number the first time anything asks for it and keeps it until the process
// ends, so the number a device listing gives a device and the number the
// output helpers look up for its UID are the same. Numbers start at 1; 0
// never names a device. Never stored: settings name devices by UID. Any thread.
class AudioDeviceNumbers {
public:
    static std::uint32_t numberFor(const QString& uid);
};

}  // namespace corvallet
