#pragma once

#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

namespace corvallet {

// One audio device as the last enumeration listed it. `id` is a number this
// process gives the device (the same for the same `uid` for as long as the
// process runs) and is never stored; every stored setting names a device by
// `uid`. Equality covers every field, so the same device with another channel
// count is another value; compare `uid` to ask "the same device?".
struct AudioDevice {
    quint32 id = 0;
    QString uid;
    QString name;
    int inputChannels = 0;
    int outputChannels = 0;
    quint32 transportType = 0;  // four-character code, 0 when unknown

    // Continuity Capture, wired ('ccwd') and wireless ('ccwl').
    static constexpr quint32 kTransportContinuityWired = 0x63637764;
    static constexpr quint32 kTransportContinuityWireless = 0x6363776C;

    // Bit 3 set, the code reads 'ccwl' for exactly the two Continuity codes.
    bool isContinuityCapture() const { return (transportType | 0x08u) == kTransportContinuityWireless; }

    bool operator==(const AudioDevice&) const = default;
};

inline size_t qHash(const AudioDevice& device, size_t seed = 0)
{
    return qHashMulti(seed, device.id, device.uid, device.name, device.inputChannels, device.outputChannels,
                      device.transportType);
}

}  // namespace corvallet
