#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace corvallet {

// An audio device as the audio system lists it. `uid` stays the same for the
// same device across listings and launches (it is what settings store);
// `name` is for people.
struct AudioDeviceInfo {
    QString uid;
    QString name;
    int inputChannels = 0;
    int outputChannels = 0;
    bool isDefaultInput = false;
    bool isDefaultOutput = false;
    int preferredSampleRate = 0;  // 0 when the system does not say
    QList<int> sampleRates;
    // How the device is attached, as a four-character code ('usb ', 'virt',
    // ...); 0 when the system does not say.
    quint32 transportType = 0;

    // The codes this layer gives.
    static constexpr quint32 kTransportVirtual = 0x76697274;  // 'virt': a sound server's own client

    bool operator==(const AudioDeviceInfo&) const = default;
};

}  // namespace corvallet
