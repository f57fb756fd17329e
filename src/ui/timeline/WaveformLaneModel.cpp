/*
 * Computes what a waveform strip needs without drawing it: the detail tiles to request, one peak
 * per point column, the number of columns inside the take, and the bar rectangles. The functions
 * share no state and pass plain values on, from column values and drawn count to bars.
 */
#include "ui/timeline/WaveformLaneModel.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

std::optional<WaveformLaneModel::Request> WaveformLaneModel::detailRequest(const QList<float>& bins, double duration,
                                                                           double viewStart, double viewEnd,
                                                                           double width)
{
    if (bins.isEmpty() || !(duration > 0) || !(width > 0) || !(viewStart < viewEnd))
        return std::nullopt;
    // The store's own rule decides whether detail adds anything and which
    // tiles the view needs; a lane never names a tile past the take's end.
    const auto base = WaveformDetailStore::requestFor(viewStart, viewEnd, bins.size(), duration, width);
    if (!base)
        return std::nullopt;
    // Kept at 0 or above, so a very short take still has one tile to name.
    const int last = std::max(int(std::ceil(duration / WaveformDetailStore::kTileSeconds)) - 1, 0);
    Request r;
    r.visibleLo = std::min(last, std::max(base->needLo, 0));
    r.visibleHi = std::max(r.visibleLo, std::min(last, base->needHi));
    r.rangeLo = std::min(last, std::max(base->lo, 0));
    r.rangeHi = std::max(r.rangeLo, std::min(last, base->hi));
    // Bin count and duration take part in comparing requests, so a change in either makes a new
    // request even when the tiles stay the same.
    r.binCount = bins.size();
    r.duration = duration;
    return r;
}

// Takes the maximum rather than a mean, so a short peak stays visible when many bins share a
// column. With 100 bins over 10 s, a view from 0 to 10 and 5 columns, column 1 covers 2 to 4 s and
// reads bins 20 to 39.
std::vector<float> WaveformLaneModel::columnValues(const QList<float>& bins,
                                                   const std::optional<WaveformDetailStore::Window>& window,
                                                   double duration, double viewStart, double viewEnd, double width)
{
    const int cols = int(std::ceil(width));
    if (!(duration > 0) || bins.isEmpty() || cols <= 0 || !(viewStart < viewEnd))
        return {};
    std::vector<float> values(size_t(cols), 0.f);
    const double colSeconds = (viewEnd - viewStart) / cols;
    const double binsPerSecond = double(bins.size()) / duration;
    const bool detail = window && !window->peaks.isEmpty() && window->rate > 0;
    for (int i = 0; i < cols; ++i) {
        const double t0 = viewStart + colSeconds * i;
        const double t1 = t0 + colSeconds;
        double a = std::floor(binsPerSecond * t0 + 1e-9);
        double b = std::ceil(binsPerSecond * t1 - 1e-9);
        // A column so narrow that both edges round to one boundary would read nothing; it gets one
        // bin.
        if (b <= a)
            b = a + 1;
        // Columns wholly before or after the take end up with an empty range and stay 0.
        const qsizetype lo = qsizetype(std::max(a, 0.0));
        const qsizetype hi = qsizetype(std::min(b, double(bins.size())));
        float v = 0;
        for (qsizetype k = lo; k < hi; ++k)
            v = std::max(v, bins[k]);
        if (detail) {
            // Peak positions count from the window's start: with start 20 and rate 100, a column
            // from 20.5 to 20.52 reads peaks 50 and 51.
            double a2 = std::floor((t0 - window->start) * window->rate + 1e-9);
            double b2 = std::ceil((t1 - window->start) * window->rate - 1e-9);
            if (b2 <= a2)
                b2 = a2 + 1;
            if (a2 >= 0 && b2 <= double(window->peaks.size())) {
                float d = window->peaks[qsizetype(a2)];
                for (qsizetype k = qsizetype(a2) + 1; k < qsizetype(b2); ++k)
                    d = std::max(d, window->peaks[k]);
                v = d;
            }
        }
        values[size_t(i)] = v;
    }
    return values;
}

int WaveformLaneModel::drawnColumns(double duration, double viewStart, double viewEnd, double width)
{
    const int cols = int(std::ceil(width));
    if (!(viewStart < viewEnd) || cols <= 0)
        return 0;
    const double n = std::ceil(width * (duration - viewStart) / (viewEnd - viewStart));
    // Negated to catch NaN as well as a view that starts at or past the end of the take.
    if (!(n >= 1))
        return 0;
    return int(std::min(n, double(cols)));
}

QList<QRectF> WaveformLaneModel::bars(const std::vector<float>& c, int n, double width, double height)
{
    QList<QRectF> out;
    if (n < 1 || c.empty())
        return out;
    n = std::min<int>(n, int(c.size()));
    out.reserve(n);
    const double mid = height / 2;
    const double reach = 0.38 * height;
    const double colW = width / double(c.size());
    for (int i = 0; i < n; ++i) {
        const double v = c[size_t(i)];
        // At height 100 the reach is 38, so a value of 0.5 gives a bar from 31 to 69, and silence
        // gives 1.14 either side of the middle.
        const double level = v > 1 ? 1.0 : std::max(v, 0.03);
        out.append(QRectF(colW * i, mid - reach * level, colW, 2 * reach * level));
    }
    return out;
}

}  // namespace corvallet
