/*
 * Turns overview bins and an optional detail window into one waveform strip. When painting, the
 * view is split into point columns, each column gets its loudest sample, the columns past the end
 * of the take are dropped, and the rest become rectangles coloured by the playhead. The helpers
 * work on their arguments alone; painting reads the public fields, so the owner must set them
 * first. Working out which detail tiles to ask for is a separate path that painting does not call.
 */
#include "ui/timeline/WaveformLane.h"

#include "ui/kit/Palette.h"
#include "ui/timeline/TimelinePaint.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {
using TP = TimelinePaint;
}  // namespace

std::optional<WaveformLane::Request> WaveformLane::detailRequest(const QList<float>& bins, double duration,
                                                                           double viewStart, double viewEnd,
                                                                           double width)
{
    // Each comparison is negated so that a NaN duration, width or view edge also returns here
    // instead of reaching the casts below.
    if (bins.isEmpty() || !(duration > 0) || !(width > 0) || !(viewStart < viewEnd))
        return std::nullopt;
    // The store's own rule decides whether detail adds anything and which
    // tiles the view needs; a lane never names a tile past the take's end.
    const auto base = WaveformDetailStore::requestFor(viewStart, viewEnd, bins.size(), duration, width);
    if (!base)
        return std::nullopt;
    // Tiles count from 0, so the last index is the rounded-up tile count less one: a take of 2.5
    // tiles gives 2.
    const int last = std::max(int(std::ceil(duration / WaveformDetailStore::kTileSeconds)) - 1, 0);
    Request r;
    // The low end is clamped first because the high end is then held at or above it. With last 2,
    // a needed range of 4 to 6 becomes 2 to 2, so a returned range holds at least one tile.
    r.visibleLo = std::min(last, std::max(base->needLo, 0));
    r.visibleHi = std::max(r.visibleLo, std::min(last, base->needHi));
    r.rangeLo = std::min(last, std::max(base->lo, 0));
    r.rangeHi = std::max(r.rangeLo, std::min(last, base->hi));
    r.binCount = bins.size();
    r.duration = duration;
    return r;
}

std::vector<float> WaveformLane::columnValues(const QList<float>& bins,
                                                   const std::optional<WaveformDetailStore::Window>& window,
                                                   double duration, double viewStart, double viewEnd, double width)
{
    const int cols = int(std::ceil(width));
    if (!(duration > 0) || bins.isEmpty() || cols <= 0 || !(viewStart < viewEnd))
        return {};
    std::vector<float> values(size_t(cols), 0.f);
    // Dividing by the rounded-up count makes the columns span the view exactly; a width of 10.5
    // gives 11 columns.
    const double colSeconds = (viewEnd - viewStart) / cols;
    const double binsPerSecond = double(bins.size()) / duration;
    const bool detail = window && !window->peaks.isEmpty() && window->rate > 0;
    for (int i = 0; i < cols; ++i) {
        const double t0 = viewStart + colSeconds * i;
        const double t1 = t0 + colSeconds;
        // The small tolerance keeps an edge that lands a hair off a bin boundary from pulling in
        // the neighbouring bin.
        double a = std::floor(binsPerSecond * t0 + 1e-9);
        double b = std::ceil(binsPerSecond * t1 - 1e-9);
        if (b <= a)
            b = a + 1;
        const qsizetype lo = qsizetype(std::max(a, 0.0));
        const qsizetype hi = qsizetype(std::min(b, double(bins.size())));
        float v = 0;
        for (qsizetype k = lo; k < hi; ++k)
            v = std::max(v, bins[k]);
        if (detail) {
            double a2 = std::floor((t0 - window->start) * window->rate + 1e-9);
            double b2 = std::ceil((t1 - window->start) * window->rate - 1e-9);
            if (b2 <= a2)
                b2 = a2 + 1;
            // Tested as doubles before the casts, so the indices below stay inside the window. A
            // column covered in part keeps its overview value, since the peaks at hand would tell
            // of that part alone.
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

int WaveformLane::drawnColumns(double duration, double viewStart, double viewEnd, double width)
{
    const int cols = int(std::ceil(width));
    if (!(viewStart < viewEnd) || cols <= 0)
        return 0;
    // With a take of 30 s, a view from 20 to 40 and 100 points, this gives 100 * 10 / 20 = 50
    // columns.
    const double n = std::ceil(width * (duration - viewStart) / (viewEnd - viewStart));
    if (!(n >= 1))
        return 0;
    return int(std::min(n, double(cols)));
}

QList<QRectF> WaveformLane::bars(const std::vector<float>& c, int n, double width, double height)
{
    QList<QRectF> out;
    if (n < 1 || c.empty())
        return out;
    n = std::min<int>(n, int(c.size()));
    out.reserve(n);
    const double mid = height / 2;
    const double reach = 0.38 * height;
    // The width comes from the full column count, not from n, so bars keep their place when the
    // take ends inside the view.
    const double colW = width / double(c.size());
    for (int i = 0; i < n; ++i) {
        const double v = c[size_t(i)];
        const double level = v > 1 ? 1.0 : std::max(v, 0.03);
        out.append(QRectF(colW * i, mid - reach * level, colW, 2 * reach * level));
    }
    return out;
}

void WaveformLane::paint(QPainter& p, const QRectF& r, double opacity) const
{
    p.save();
    p.setClipRect(r);
    p.setOpacity(opacity);
    p.fillRect(r, TP::black(0.18));
    p.fillRect(r, TP::white(0.018));
    p.setPen(QPen(TP::white(0.06), 1));
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
    const double vs = viewStart;
    const double ve = viewEnd;
    const auto columns = columnValues(bins, detail, duration, vs, ve, r.width());
    const int n = drawnColumns(duration, vs, ve, r.width());
    // This also guards the division below: columnValues returns nothing unless the view has a
    // positive span.
    if (!columns.empty() && n >= 1) {
        // One bar per point column: the envelope at the strip's own
        // resolution, filled as plain rectangles (a polygon through every
        // column costs tens of milliseconds a frame to rasterise).
        const double px = r.width() * (playheadTime - vs) / (ve - vs);
        if (px > 0)
            p.fillRect(QRectF(r.left(), r.top(), std::min(r.width(), px), r.height()),
                       TP::withOpacity(Palette::accentBlue(), 0.1));
        // Neighbouring bars meet at fractional edges, which antialiasing would blend into visible
        // seams.
        p.setRenderHint(QPainter::Antialiasing, false);
        const QColor unplayed = TP::white(0.28);
        const QColor played = TP::withOpacity(Palette::accentBlue(), 0.9);
        for (const auto& bar : bars(columns, n, r.width(), r.height())) {
            const QRectF b = bar.translated(r.topLeft());
            const double split = r.left() + px;
            if (b.right() <= split) {
                p.fillRect(b, played);
            } else if (b.left() >= split) {
                p.fillRect(b, unplayed);
            } else {
                // The playhead falls inside this bar, so it is cut there and each side gets its
                // own colour.
                p.fillRect(QRectF(b.left(), b.top(), split - b.left(), b.height()), played);
                p.fillRect(QRectF(split, b.top(), b.right() - split, b.height()), unplayed);
            }
        }
    }
    p.restore();
}

}  // namespace corvallet
