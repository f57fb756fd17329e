#include "audio/OutputBus.h"

namespace corvallet {

QList<OutputBus> OutputBus::defaultBuses()
{
    auto make = [](const char* name, int channel) {
        OutputBus bus;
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
    if (rightChannelIndex)
        out.insert(QStringLiteral("rightChannelIndex"), *rightChannelIndex);
    if (delayMs)
        out.insert(QStringLiteral("delayMs"), *delayMs);
    return out;
}

OutputBus OutputBus::readJson(const JsonReader& r)
{
    OutputBus bus;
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
        bus.volume = static_cast<float>(r.real(u"volume"));
    bus.delayMs = r.optionalDouble(u"delayMs");
    return bus;
}

}  // namespace corvallet
