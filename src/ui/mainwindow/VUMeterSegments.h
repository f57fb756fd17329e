#pragma once

#include <QColor>

namespace corvallet {

// The segmented bar of the toolbar meters: six segments stacked bottom to
// top, lit up to the level, with the held peak's segment outlined above them.
class VUMeterSegments {
public:
    static constexpr int kCount = 6;
    static constexpr double kYellowStart = 0.7;
    static constexpr double kRedStart = 0.85;

    // Segments lit for a level 0 ... 1: the ceiling of level x 6. Muted, NaN
    // or not above 0 lights none; above 1 lights all.
    static int litSegments(float level, bool muted);
    // Segment 1 ... 6 of `count`: red from `redStart`, yellow from
    // `yellowStart`, green below, by n / count.
    static QColor segmentColor(int segment, int count = kCount, double yellowStart = kYellowStart,
                               double redStart = kRedStart);
    // The segment outlined as the held peak, or 0 when the peak lies within
    // the lit segments (or the source is muted).
    static int peakMarkerSegment(float level, float peak, bool muted);
};

}  // namespace corvallet
