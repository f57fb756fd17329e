#pragma once

#include "foundation/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// A mono or stereo feed on one output device.
struct OutputBus {
    QUuid id;
    QString name;
    QString deviceUID;  // empty: the system default output device
    int channelIndex = 0;
    std::optional<int> rightChannelIndex;  // present makes the bus stereo
    float volume = 1.0f;
    std::optional<double> delayMs;

    bool operator==(const OutputBus&) const = default;

    // "Out 1" on channel 0 and "Out 2" on channel 1, new ids.
    static QList<OutputBus> defaultBuses();

    QJsonObject toJson() const;
    // id, name, deviceUID, channelIndex and volume are required.
    static OutputBus readJson(const JsonReader& r);
};

}  // namespace corvallet
