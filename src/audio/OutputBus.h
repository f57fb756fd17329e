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
    QUuid id{};
    QString name{};
    QString deviceUID{};  // empty: the system default output device
    int channelIndex = 0;
    std::optional<int> rightChannelIndex{};  // present makes the bus stereo
    float volume = 1.0f;
    std::optional<double> delayMs{};

    bool operator==(const OutputBus&) const = default;

    // "Out 1" on channel 0 and "Out 2" on channel 1, new ids.
    static QList<OutputBus> defaultBuses();

    QJsonObject toJson() const;
    // id, name, deviceUID, channelIndex and volume are required.
    static OutputBus readJson(const JsonReader& r);
};

// The channel or channel pair an output plays on, as its channel menu offers it.
struct ChannelChoice {
    int left = 0;
    std::optional<int> right;  // absent: mono

    bool operator==(const ChannelChoice&) const = default;

    // A negative channel is the pair 1+2 (or 1 and the given right channel).
    static ChannelChoice of(const OutputBus& bus);
};

// For a device of `channelCount` outputs: every channel mono, then every pair
// of neighbours starting on an even channel; the bus's own choice last when
// it is none of these.
QList<ChannelChoice> channelChoices(int channelCount, const OutputBus& bus);
// "Ch 3 · mono", "Ch 1+2 · stereo".
QString channelChoiceLabel(const ChannelChoice& choice);

}  // namespace corvallet
