/*
 * Adjusts buses and their matrices by value: inputs are copied, and the caller has to store what
 * comes back. normalisedMatrix must run before normalisedSends, which copies the shape of the
 * matrix it is given. The bus edits hold channels within the device, and monitorLayout builds a
 * complete set of its own without reading the stored buses.
 */
#include "audio/OutputMatrixEditor.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace corvallet {

OutputBus OutputMatrixEditor::newBus(int existingBusCount)
{
    OutputBus bus;
    bus.id = QUuid::createUuid();
    bus.name = QStringLiteral("Out ") + QString::number(existingBusCount + 1);
    return bus;
}

OutputMatrixEditor::RouteMatrix OutputMatrixEditor::normalisedMatrix(RouteMatrix matrix, int busCount)
{
    // Without a bus there is no cell [0][0] to switch on below, and fitting the rows to zero would
    // erase the stored routes.
    if (busCount <= 0)
        return matrix;
    while (matrix.size() < kSourceRows)
        matrix.append(QList<bool>());
    // Shrinking cuts cells from the end, so when a bus in the middle is removed, its column has to
    // go through withoutColumn first, or the later buses take over the wrong routes.
    for (QList<bool>& row : matrix)
        row.resize(busCount, false);
    // Only the track rows are searched, so a routed row 3 or 4 does not prevent the fallback. The
    // loop above guarantees that three rows exist.
    const bool anyTrackRouted = std::any_of(matrix.cbegin(), matrix.cbegin() + 3, [](const QList<bool>& row) {
        return row.contains(true);
    });
    if (!anyTrackRouted)
        matrix[0][0] = true;
    return matrix;
}

OutputMatrixEditor::SendMatrix OutputMatrixEditor::normalisedSends(SendMatrix sends, const RouteMatrix& matrix)
{
    sends.resize(matrix.size());
    // Existing sends keep their gain and pan; the neutral value fills only the added cells.
    for (qsizetype i = 0; i < sends.size(); ++i)
        sends[i].resize(matrix[i].size(), BusSend::neutral());
    return sends;
}

OutputBus OutputMatrixEditor::withDevice(OutputBus bus, const QString& uid, int channelCount)
{
    bus.deviceUID = uid;
    bus.channelIndex = std::clamp(bus.channelIndex, 0, std::max(channelCount, 1) - 1);
    return bus;
}

OutputBus OutputMatrixEditor::withLeftChannel(OutputBus bus, int channel, int channelCount)
{
    if (channel < 0) {
        bus.channelIndex = 0;
        bus.rightChannelIndex = 1;
        return bus;
    }
    const int highest = std::max(channelCount, 1) - 1;
    // Left is settled first because right is compared with the clamped value. Asking for channel 5
    // on a 2-output device gives left 1; a stored right of 1 then collides and the bus becomes
    // mono.
    bus.channelIndex = std::min(channel, highest);
    if (bus.rightChannelIndex) {
        const int right = std::clamp(*bus.rightChannelIndex, 0, highest);
        bus.rightChannelIndex = right == bus.channelIndex ? std::nullopt : std::optional<int>(right);
    }
    return bus;
}

OutputBus OutputMatrixEditor::withRightChannel(OutputBus bus, std::optional<int> channel, int channelCount)
{
    if (!channel) {
        bus.rightChannelIndex.reset();
        return bus;
    }
    const int right = std::clamp(*channel, 0, std::max(channelCount, 1) - 1);
    bus.rightChannelIndex = right == bus.channelIndex ? std::nullopt : std::optional<int>(right);
    return bus;
}

std::optional<double> OutputMatrixEditor::busDelay(double milliseconds)
{
    if (!std::isfinite(milliseconds) || milliseconds <= 0)
        return std::nullopt;
    return std::min(milliseconds, kMaxBusDelayMs);
}

OutputMatrixEditor::Layout OutputMatrixEditor::monitorLayout(const QString& deviceUID, int trackCount)
{
    Layout layout;
    for (int channel = 0; channel < 2; ++channel) {
        OutputBus bus;
        bus.id = QUuid::createUuid();
        bus.name = channel == 0 ? QStringLiteral("L") : QStringLiteral("R");
        bus.deviceUID = deviceUID;
        bus.channelIndex = channel;
        layout.buses.append(bus);
    }
    // Three tracks give four rows. A negative count is treated as zero, which still leaves row 0,
    // the only row routed.
    const int rows = std::max(trackCount, 0) + 1;
    for (int row = 0; row < rows; ++row) {
        layout.routes.append(QList<bool>(2, row == 0));
        layout.sends.append(QList<BusSend>(2, BusSend::neutral()));
    }
    return layout;
}

}  // namespace corvallet
