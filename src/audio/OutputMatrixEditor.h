#pragma once

#include "audio/BusSend.h"
#include "audio/OutputBus.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// The rules that keep the output buses, the route matrix and the send matrix
// consistent with each other: one row per playback source (at least five:
// the three tracks, LTC, the cue calls), one cell per bus in every row, one
// send per route cell. New cells are off, new sends neutral. Pure; the audio
// setup stores and applies what these give.
class OutputMatrixEditor {
public:
    using RouteMatrix = QList<QList<bool>>;
    using SendMatrix = QList<QList<BusSend>>;

    static constexpr int kSourceRows = 5;
    static constexpr double kMaxBusDelayMs = 2000;

    // A bus on the default output, channel 0, unity, no delay, named
    // "Out <existing + 1>".
    static OutputBus newBus(int existingBusCount);

    // Every row that has `column` loses that cell; shorter rows stay.
    template <typename Cell>
    static QList<QList<Cell>> withoutColumn(QList<QList<Cell>> matrix, int column)
    {
        for (QList<Cell>& row : matrix)
            if (column >= 0 && column < row.size())
                row.removeAt(column);
        return matrix;
    }

    // At least five rows, each fitted to the bus count with off cells, and
    // the first track on the first bus when no track row is routed at all.
    // No buses: unchanged.
    static RouteMatrix normalisedMatrix(RouteMatrix matrix, int busCount);
    // As many rows as the matrix, each as long as its matrix row; cells
    // added are neutral.
    static SendMatrix normalisedSends(SendMatrix sends, const RouteMatrix& matrix);

    // Bus edits against a device with `channelCount` outputs (at least 1).
    // A new device keeps the left channel within it; the right is untouched.
    static OutputBus withDevice(OutputBus bus, const QString& uid, int channelCount);
    // Negative: the first stereo pair. Otherwise held within the device, the
    // right channel too, which is dropped when it lands on the left one.
    static OutputBus withLeftChannel(OutputBus bus, int channel, int channelCount);
    // Absent makes the bus mono; a channel held within the device, dropped
    // when it is the left one (a bus never plays one channel twice).
    static OutputBus withRightChannel(OutputBus bus, std::optional<int> channel, int channelCount);
    // Up to 2000 ms; not a number, zero or less is no delay.
    static std::optional<double> busDelay(double milliseconds);

    // What the router plays while playback goes to one monitor device
    // instead of the buses: "L" on channel 0 and "R" on channel 1 of that
    // device, the first track on both, one row per track plus the LTC row.
    struct Layout {
        QList<OutputBus> buses;
        RouteMatrix routes;
        SendMatrix sends;
    };
    static Layout monitorLayout(const QString& deviceUID, int trackCount);
};

}  // namespace corvallet
