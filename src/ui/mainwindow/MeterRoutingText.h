#pragma once

#include "audio/AudioDevice.h"
#include "audio/MonitorSource.h"
#include "audio/OutputBus.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvallet {

// What the meters' track and bus panels say about the routing, apart from
// their widgets: where a track is captured and played, what feeds a bus.
class MeterRoutingText {
public:
    struct RoutedOutput {
        OutputBus bus;
        QString deviceText;
        bool operator==(const RoutedOutput&) const = default;
    };

    // The monitor plays this track (not another one, not the LTC input).
    static bool isMonitoring(const std::optional<MonitorSource>& monitor, const QUuid& trackId);
    // The buses the track's row of the output matrix routes to, in bus
    // order, each with its device's name (or its device UID when not listed).
    static QList<RoutedOutput> routedOutputs(int trackIndex, const QList<QList<bool>>& matrix,
                                             const QList<OutputBus>& buses, const QList<AudioDevice>& outputDevices);
    // "Studio Out ch 3"; "Default Output ch 1" for an unlisted bus with no device UID.
    static QString busDeviceLine(const OutputBus& bus, const QList<AudioDevice>& outputDevices);
    // The rows routed into the bus, named by `rowName`; rows too short are skipped.
    static QStringList routedSources(int busIndex, const QList<QList<bool>>& matrix,
                                     const std::function<QString(int row)>& rowName);
    // "Ch 2", "Ch 1+2" (mono bus with no channel), "Ch 3+4" (stereo).
    static QString channelLabel(const OutputBus& bus);
    // The device a track is captured from, else the programme device, else "—".
    static QString inputDeviceText(const std::optional<AudioDevice>& trackDevice,
                                   const std::optional<AudioDevice>& programDevice);
    static QString monitorOutputText(const std::optional<AudioDevice>& monitorDevice);
};

}  // namespace corvallet
