#pragma once

#include "playback/WaveformDetailStore.h"

#include <QList>
#include <QPainter>
#include <QRectF>

#include <optional>
#include <vector>

namespace corvallet {

// One waveform strip of the timeline: its drawing, when detail peaks are
// worth asking for and which tiles, and the column values and envelope it
// paints from the overview bins refined by the store's published window.
class WaveformLane {
public:
    // What the scrubber gives the strip it draws.
    QList<float> bins;
    std::optional<WaveformDetailStore::Window> detail;
    double duration = 0;
    double viewStart = 0;
    double viewEnd = 0;
    double playheadTime = 0;

    // The strip in `r`: its ground and centre line, the part before the
    // playhead tinted, one bar per point column, played bars in blue.
    void paint(QPainter& p, const QRectF& r, double opacity) const;

    // Tiles to keep and load (the visible ones plus one each side, never past
    // the take's last tile) and the visible ones. Equal requests mean the
    // running load goes on.
    struct Request {
        int rangeLo = 0;
        int rangeHi = 0;
        int visibleLo = 0;
        int visibleHi = 0;
        qsizetype binCount = 0;
        double duration = 0;
        bool operator==(const Request&) const = default;
    };
    static std::optional<Request> detailRequest(const QList<float>& bins, double duration, double viewStart,
                                                double viewEnd, double width);

    // One value per point column of a strip `width` points wide; the detail
    // window replaces a column only where it covers it whole.
    static std::vector<float> columnValues(const QList<float>& bins, const std::optional<WaveformDetailStore::Window>& window,
                                           double duration, double viewStart, double viewEnd, double width);
    // Columns drawn: the envelope stops at the end of the take.
    static int drawnColumns(double duration, double viewStart, double viewEnd, double width);
    // The envelope as one bar per drawn column, centred on the strip's middle
    // and reaching 38 % of its height at full level (silence still shows a
    // thin band of 3 % of that).
    static QList<QRectF> bars(const std::vector<float>& columns, int drawn, double width, double height);
};

}  // namespace corvallet
