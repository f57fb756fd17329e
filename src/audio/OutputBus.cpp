/*
 * Creates output buses, converts them to and from JSON, and offers the channel choices for one
 * bus. Channel indices are zero-based in the bus, the JSON and the choices; `channelChoiceLabel`
 * counts from 1.
 */
#include "audio/OutputBus.h"

#include "foundation/JsonInteger.h"

#include <algorithm>

namespace corvallet {

QList<OutputBus> OutputBus::defaultBuses()
{
    auto make = [](const char* name, int channel) {
        OutputBus bus;
        // Each call creates new ids, so the default buses of two calls are not the same buses.
        bus.id = QUuid::createUuid();
        bus.name = QString::fromLatin1(name);
        bus.channelIndex = channel;
        return bus;
    };
    return {make("Out 1", 0), make("Out 2", 1)};
}

QJsonObject OutputBus::toJson() const
{
    QJsonObject out{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("deviceUID"), deviceUID},
        {QStringLiteral("channelIndex"), channelIndex},
        {QStringLiteral("volume"), volume},
    };
    // Optional values are written only when set, so a missing key stands for an unset value.
    if (rightChannelIndex)
        out.insert(QStringLiteral("rightChannelIndex"), *rightChannelIndex);
    if (delayMs)
        out.insert(QStringLiteral("delayMs"), *delayMs);
    return out;
}

OutputBus OutputBus::readJson(const JsonReader& r)
{
    OutputBus bus;
    // A field whose `require` check fails keeps the bus's default.
    if (r.require(u"id"))
        bus.id = r.uuid(u"id");
    if (r.require(u"name"))
        bus.name = r.string(u"name");
    if (r.require(u"deviceUID"))
        bus.deviceUID = r.string(u"deviceUID");
    if (r.require(u"channelIndex"))
        bus.channelIndex = r.integer(u"channelIndex");
    bus.rightChannelIndex = r.optionalInt(u"rightChannelIndex");
    if (r.require(u"volume"))
        bus.volume = floatOf(r.real(u"volume")).value_or(bus.volume);  // past a float's range: the default
    bus.delayMs = r.optionalDouble(u"delayMs");
    return bus;
}

ChannelChoice ChannelChoice::of(const OutputBus& bus)
{
    // A negative index means no channel was chosen: it shows as the first channel, paired with the
    // bus's right channel or else the second.
    if (bus.channelIndex < 0)
        return {0, bus.rightChannelIndex.value_or(1)};
    return {bus.channelIndex, bus.rightChannelIndex};
}

QList<ChannelChoice> channelChoices(int channelCount, const OutputBus& bus)
{
    QList<ChannelChoice> choices;
    for (int c = 0; c < std::max(channelCount, 1); ++c)
        choices.append({c, std::nullopt});
    // Pairs start at even indices and need both channels: 5 channels give 0+1 and 2+3, and the
    // last one is offered as mono only.
    for (int c = 0; c < channelCount - 1; c += 2)
        choices.append({c, c + 1});
    const ChannelChoice current = ChannelChoice::of(bus);
    // Keeps the bus's present choice in the list even when the device has too few channels for it,
    // or when it is an unusual pair such as 1+2.
    if (!choices.contains(current))
        choices.append(current);
    return choices;
}

QString channelChoiceLabel(const ChannelChoice& choice)
{
    if (!choice.right)
        return QStringLiteral("Ch %1 \u00B7 mono").arg(choice.left + 1);
    return QStringLiteral("Ch %1+%2 \u00B7 stereo").arg(choice.left + 1).arg(*choice.right + 1);
}

}  // namespace corvallet
