/*
 * Keeps a cache of fixed-length peak tiles and joins neighbouring ones into a single window for
 * drawing. requestFor works out a tile range from a visible span; ensureTiles takes such a range
 * and reads what is missing, one tile after another, through the injected reader. A tile that
 * arrives is scaled, stored, marked as used, followed by eviction, and then offered to the window.
 * The tile map and the use order must list the same tiles, so they change together. A run in
 * progress notices a change of file by comparing its own copy of the path after a wait.
 */
#include "playback/WaveformDetailStore.h"

#include "audio/WaveformAnalyzer.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvallet {

WaveformDetailStore::WaveformDetailStore(QObject* parent)
    : WaveformDetailStore(
          [](QString path, double start, double length, double rate, CancelToken cancel) {
              return WaveformAnalyzer::analyzeWindow(std::move(path), start, length, rate, std::move(cancel));
          },
          parent)
{
}

WaveformDetailStore::WaveformDetailStore(TileReader reader, QObject* parent)
    : QObject(parent), m_reader(std::move(reader))
{
}

WaveformDetailStore& WaveformDetailStore::emptyDetailStore()
{
    // Never destroyed: timelines may hold it until the process ends.
    static WaveformDetailStore* const store = new WaveformDetailStore;
    return *store;
}

// The fields are cleared before the signal goes out, so a slot sees the new path and no old peaks.
// Nothing is emitted if there was no window.
void WaveformDetailStore::reset(const std::optional<QString>& url)
{
    m_url = url;
    m_tiles.clear();
    m_lru.clear();
    m_lastScale.reset();
    if (m_window) {
        m_window.reset();
        emit windowChanged();
    }
}

// The last tile is cut at the recording's end: with 70.001 seconds, tile 2 has 10.001 seconds
// left, and its 2000.2 slots round up to 2001 peaks.
int WaveformDetailStore::tilePeakCount(int tile, double duration)
{
    const double length = std::max(0.0, std::min(duration - kTileSeconds * tile, kTileSeconds));
    if (!std::isfinite(length))
        return 0;
    return static_cast<int>(std::ceil(length * kPeaksPerSecond));
}

// With 300 overview bins over 600 seconds a bin lasts 2 seconds, so the tile at 30 seconds wholly
// contains bins 15 to 29. If bin 20 is the loudest at 0.8, it covers slots 2000 to 2399, and a
// largest raw peak of 0.4 there gives the factor 2.
std::optional<float> WaveformDetailStore::tileScale(const QList<float>& peaks, const QList<float>& overview,
                                                    double tileStart, double rate, double duration)
{
    const qsizetype m = overview.size();
    const qsizetype n = peaks.size();
    if (m == 0 || !(duration > 0) || !(rate > 0))
        return std::nullopt;
    const double w = duration / double(m);
    // The slack of 1e-9 keeps a bin that starts or ends exactly on the tile's edge when the
    // division lands a hair off a whole number.
    const double firstBin = std::ceil(tileStart / w - 1e-9);
    const double lastBin = std::floor((tileStart + double(n) / rate) / w + 1e-9) - 1;
    if (!std::isfinite(firstBin) || !std::isfinite(lastBin) || lastBin >= double(m) || firstBin < 0
        || firstBin > lastBin)
        return std::nullopt;
    qsizetype best = qsizetype(firstBin);
    for (qsizetype i = best + 1; i <= qsizetype(lastBin); ++i) {
        if (overview.at(i) > overview.at(best))
            best = i;
    }
    const float binValue = overview.at(best);
    if (!(binValue > 0.02f))
        return std::nullopt;
    const double fromSlot = std::max(0.0, std::trunc(rate * (w * double(best) - tileStart)));
    const double toSlot = std::min(double(n), std::trunc(rate * (w * double(best + 1) - tileStart)));
    if (fromSlot >= toSlot)
        return std::nullopt;
    const auto from = static_cast<qsizetype>(fromSlot);
    const auto to = static_cast<qsizetype>(toSlot);
    const float q = *std::max_element(peaks.cbegin() + from, peaks.cbegin() + to);
    // Digital silence in these slots would otherwise mean a division by zero.
    if (!(q > 0))
        return std::nullopt;
    return binValue / q;
}

void WaveformDetailStore::touch(int tile)
{
    // The use order may list held tiles only, since evict picks its victims from it.
    if (!m_tiles.contains(tile))
        return;
    m_lru.removeAll(tile);
    m_lru.append(tile);
}

// Tiles from lo to hi are never dropped, even if the count then stays above capacity; otherwise a
// run could throw out what it has just loaded.
void WaveformDetailStore::evict(int lo, int hi)
{
    while (m_tiles.size() > capacity) {
        const auto victim =
            std::find_if(m_lru.cbegin(), m_lru.cend(), [lo, hi](int tile) { return tile < lo || tile > hi; });
        if (victim == m_lru.cend())
            return;
        // Copied first, because removeAll changes the list the iterator points into.
        const int tile = *victim;
        m_tiles.remove(tile);
        m_lru.removeAll(tile);
    }
}

void WaveformDetailStore::publishWindow(int lo, int hi, int needLo, int needHi)
{
    // The stretch must contain a needed tile. While none is held, the previous window stays as it
    // is.
    std::optional<int> held;
    for (int k = needLo; k <= needHi; ++k) {
        if (m_tiles.contains(k)) {
            held = k;
            break;
        }
    }
    if (!held)
        return;
    // Growth stops at the first gap, because a peak's time follows from its index alone and a
    // missing tile would shift the later ones. With 1, 2 and 4 held and 1 needed, the window
    // covers 1 and 2.
    int first = *held;
    while (first > lo && m_tiles.contains(first - 1))
        --first;
    int last = *held;
    while (last < hi && m_tiles.contains(last + 1))
        ++last;
    qsizetype count = 0;
    for (int k = first; k <= last; ++k)
        count += m_tiles.value(k).size();
    const double start = double(first) * kTileSeconds;
    // Drawing follows the window, so it is rebuilt only when its extent moves.
    if (m_window && m_window->start == start && m_window->peaks.size() == count)
        return;
    Window window;
    window.start = start;
    window.rate = kPeaksPerSecond;
    window.peaks.reserve(count);
    for (int k = first; k <= last; ++k)
        window.peaks.append(m_tiles.value(k));
    m_window = std::move(window);
    emit windowChanged();
}

std::optional<WaveformDetailStore::Request> WaveformDetailStore::requestFor(double visibleStart, double visibleEnd,
                                                                            qsizetype overviewBins, double duration,
                                                                            double laneWidth)
{
    const double span = visibleEnd - visibleStart;
    if (!std::isfinite(visibleStart) || !std::isfinite(span) || !(span > 0) || span > 600 || !(duration > 0)
        || !std::isfinite(duration))
        return std::nullopt;
    const double binsInView = double(overviewBins) * span / duration;
    if (!(binsInView < laneWidth))
        return std::nullopt;
    // Within 600 seconds of view the indices stay small; clamping the start
    // keeps a view scrolled before zero from asking for negative tiles.
    const double first = std::max(0.0, std::floor(visibleStart / kTileSeconds));
    // A view from 45 to 100 seconds needs tiles 1 to 3 and asks for 0 to 4. One ending at exactly
    // 90 seconds stops at tile 2, since ceil(3) - 1 is 2.
    const double last = std::max(first, std::ceil(visibleEnd / kTileSeconds) - 1);
    if (last > double(std::numeric_limits<int>::max() - 1))
        return std::nullopt;
    Request request;
    request.needLo = int(first);
    request.needHi = int(last);
    request.lo = std::max(0, request.needLo - 1);
    // This may lie past the recording's end; ensureTiles skips tiles that have no length.
    request.hi = request.needHi + 1;
    return request;
}

QCoro::Task<Expected<void>> WaveformDetailStore::ensureTiles(int lo, int hi, int needLo, int needHi,
                                                             QList<float> overview, double duration,
                                                             CancelToken cancel)
{
    if (!m_url)
        co_return Expected<void>();
    const QString url = *m_url;
    for (int k = lo; k <= hi; ++k)
        touch(k);
    publishWindow(lo, hi, needLo, needHi);

    QList<int> order;
    for (int k = needLo; k <= needHi; ++k)
        order.append(k);
    for (int k = lo; k <= hi; ++k) {
        if (k < needLo || k > needHi)
            order.append(k);
    }

    QPointer<WaveformDetailStore> self(this);
    // This copy lives in the coroutine's frame, so the function stays alive even if the store is
    // deleted during a read.
    const TileReader reader = m_reader;
    for (const int k : order) {
        if (m_tiles.contains(k))
            continue;
        if (cancel.isCancelled())
            co_return Expected<void>();
        if (m_url != url)
            co_return Expected<void>();
        // A tile before the start would read the first 30 seconds as if they
        // lay before it.
        const double length = k < 0 ? 0.0 : std::max(0.0, std::min(duration - kTileSeconds * k, kTileSeconds));
        if (!(length > 0))
            continue;
        Expected<QList<float>> read = co_await reader(url, kTileSeconds * k, length, kPeaksPerSecond, cancel);
        // Must come before any member is used, as the store may be gone after the wait.
        if (!self)
            co_return Expected<void>();
        if (!read)
            co_return read.error();
        if (cancel.isCancelled() || m_url != url)
            co_return Expected<void>();
        QList<float> peaks = std::move(*read);
        if (peaks.isEmpty())
            co_return Expected<void>();
        // A tile that cannot be measured borrows the last measured factor, which keeps its height
        // in line with its neighbours. Before any measurement the raw peaks are kept.
        float scale = 1;
        if (const auto own = tileScale(peaks, overview, kTileSeconds * k, kPeaksPerSecond, duration)) {
            scale = *own;
            m_lastScale = scale;
        } else if (m_lastScale) {
            scale = *m_lastScale;
        }
        // Slots outside the measured bin can be louder than it, hence the cap: 0.6 at factor 2
        // becomes 1.
        for (float& peak : peaks)
            peak = std::min(peak * scale, 1.0f);
        // The order matters: touch ignores a tile not yet in the map, and the window is built from
        // what eviction leaves.
        m_tiles.insert(k, std::move(peaks));
        touch(k);
        evict(lo, hi);
        publishWindow(lo, hi, needLo, needHi);
    }
    co_return Expected<void>();
}

}  // namespace corvallet
