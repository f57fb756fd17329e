#pragma once

#include "audio/BusSend.h"

#include <QList>
#include <QSet>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvallet {

// The router mixes with the stored sends as they are.
using OutputSend = BusSend;

// [row][bus column]: row r plays on the bus in column c when the flag is on.
using OutputRouteMatrix = QList<QList<bool>>;
// [row][bus column], the gain and pan of each cell.
using OutputSendMatrix = QList<QList<OutputSend>>;

// The arithmetic of mixing source rows onto an output bus, apart from any
// device: which rows reach a bus, their gains and equal-power pan, the bus
// level and the bus delay in frames. Pure; any thread.
class OutputBusMix {
public:
    struct PanGains {
        float left = 0;
        float right = 0;
    };

    // What decides whether a row reaches a bus. Muted rows are silent; while
    // solo rows are set, the track rows (0, 1, 2) not among them are silent.
    struct Routing {
        const OutputRouteMatrix* routes = nullptr;
        const OutputSendMatrix* sends = nullptr;
        const QSet<int>* mutedRows = nullptr;  // null: none
        const QSet<int>* soloRows = nullptr;   // null: none
    };

    static constexpr int kSoloTrackRows = 3;

    // Equal power: angle 0 at pan -1 and below, else (min(pan, 1) + 1) x pi/4;
    // left cos, right sin. A pan that is not a number plays centred.
    static PanGains panGains(float pan);

    // Frames of lead-in silence for a bus delay: none when absent, not finite
    // or not above 0; at most 2000 ms; rounded to the nearest frame, halves up.
    static std::uint32_t delayFrames(std::optional<double> delayMs, double sampleRate);

    // 0...1 from the mean over the frames of max(L^2, R^2) (L^2 for mono):
    // its square root in dB, 0 at -60 dB and below, 1 at 0 dB and above.
    static float level(std::span<const float> left, std::span<const float> right);

    // Whether row `row` of a chunk plays on bus column `column`.
    static bool rowContributes(const Routing& routing, int row, int column, std::size_t sampleCount);
    // The send of a cell; neutral when the cell does not exist.
    static OutputSend sendAt(const OutputSendMatrix* sends, int row, int column);

    // Mixes every contributing row into `left` (and `right` when stereo),
    // each at send gain x `volume`, the stereo split by the send's pan. The
    // mix takes the length of the first contributing row; later rows add
    // over the frames they share with it. False, with both lists emptied,
    // when no row contributes. A gain that is not finite counts as silence.
    static bool mix(std::span<const std::span<const float>> rows, const Routing& routing, int column, float volume,
                    bool stereo, std::vector<float>& left, std::vector<float>& right);
};

}  // namespace corvallet
