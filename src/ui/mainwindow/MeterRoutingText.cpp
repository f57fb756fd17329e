/*
 * Turns routing data into the lists and strings shown in the meter panels. The functions keep no
 * state: each answer comes from the arguments alone. Devices are looked up by UID and the first
 * match wins; channel and bus indexes count from zero, while the channel numbers shown count from
 * one.
 */
#include "MeterRoutingText.h"

namespace corvallet {

bool MeterRoutingText::isMonitoring(const std::optional<MonitorSource>& monitor, const QUuid& trackId)
{
    return monitor && *monitor == MonitorSource::track(trackId);
}

QList<MeterRoutingText::RoutedOutput> MeterRoutingText::routedOutputs(int trackIndex, const QList<QList<bool>>& matrix,
                                                                      const QList<OutputBus>& buses,
                                                                      const QList<AudioDevice>& outputDevices)
{
    QList<RoutedOutput> out;
    if (trackIndex < 0 || trackIndex >= matrix.size())
        return out;
    const QList<bool>& row = matrix[trackIndex];
    // The row and the bus list may differ in length, so the loop ends at the shorter one. A row of
    // four cells with two buses looks at cells 0 and 1 only.
    for (int i = 0; i < row.size() && i < buses.size(); ++i) {
        if (!row[i])
            continue;
        QString text = buses[i].deviceUID;
        for (const AudioDevice& device : outputDevices) {
            if (device.uid == buses[i].deviceUID) {
                text = device.name;
                break;
            }
        }
        out.append({buses[i], text});
    }
    return out;
}

QString MeterRoutingText::busDeviceLine(const OutputBus& bus, const QList<AudioDevice>& outputDevices)
{
    QString text = bus.deviceUID.isEmpty() ? QStringLiteral("Default Output") : bus.deviceUID;
    for (const AudioDevice& device : outputDevices) {
        if (device.uid == bus.deviceUID) {
            text = device.name;
            break;
        }
    }
    // The index is widened before 1 is added, so the largest int cannot overflow. Channel index 2
    // reads "ch 3".
    return text + QStringLiteral(" ch ") + QString::number(qint64(bus.channelIndex) + 1);
}

QStringList MeterRoutingText::routedSources(int busIndex, const QList<QList<bool>>& matrix,
                                            const std::function<QString(int)>& rowName)
{
    QStringList names;
    if (busIndex < 0)
        return names;
    for (int row = 0; row < matrix.size(); ++row) {
        // The length is checked for each row, as rows may differ. Without a naming function a
        // routed row still adds an empty entry, because calling an empty std::function would
        // throw.
        if (busIndex < matrix[row].size() && matrix[row][busIndex])
            names.append(rowName ? rowName(row) : QString());
    }
    return names;
}

QString MeterRoutingText::channelLabel(const OutputBus& bus)
{
    if (!bus.rightChannelIndex) {
        if (bus.channelIndex < 0)
            return QStringLiteral("Ch 1+2");
        return QStringLiteral("Ch ") + QString::number(qint64(bus.channelIndex) + 1);
    }
    // With a right channel set, a negative left index counts as channel 1. Indexes 2 and 3 give
    // "Ch 3+4"; -1 and 1 give "Ch 1+2".
    const qint64 left = bus.channelIndex < 0 ? 1 : qint64(bus.channelIndex) + 1;
    return QStringLiteral("Ch ") + QString::number(left) + QLatin1Char('+')
        + QString::number(qint64(*bus.rightChannelIndex) + 1);
}

QString MeterRoutingText::inputDeviceText(const std::optional<AudioDevice>& trackDevice,
                                          const std::optional<AudioDevice>& programDevice)
{
    if (trackDevice)
        return trackDevice->name;
    if (programDevice)
        return programDevice->name;
    return QStringLiteral("\u2014");
}

QString MeterRoutingText::monitorOutputText(const std::optional<AudioDevice>& monitorDevice)
{
    return QStringLiteral("\u2192 ") + (monitorDevice ? monitorDevice->name : QStringLiteral("No output device"));
}

}  // namespace corvallet
