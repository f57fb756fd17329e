#pragma once

#include "foundation/Expected.h"
#include "foundation/Tasks.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// Detail peaks of the loaded recording for a timeline zoomed in past what the
// overview waveform resolves: the programme track read in tiles of 30 seconds
// at 200 peaks a second, at most 64 tiles held (least recently used go
// first), each tile scaled onto the overview's normalisation, and one
// contiguous stretch of held tiles published as `window`.
//
// Main thread only; the tile reads run on the global thread pool, one tile at
// a time per ensureTiles call. Several calls may run at once; each re-checks
// the held tiles before reading, so a tile is read once while it is held.
class WaveformDetailStore : public QObject {
    Q_OBJECT

public:
    static constexpr int capacity = 64;
    static constexpr double kTileSeconds = 30;
    static constexpr double kPeaksPerSecond = 200;

    struct Window {
        double start = 0;  // seconds of the first peak: the first tile's index x 30
        double rate = kPeaksPerSecond;
        QList<float> peaks;  // 0 to 1; peak j stands for start + j / rate
        bool operator==(const Window&) const = default;
    };

    // Largest absolute sample of each 1/rate slot of [start, start + length)
    // on the programme track; a cancelled read ends with the cancellation error.
    using TileReader = std::function<QCoro::Task<Expected<QList<float>>>(QString path, double start, double length,
                                                                         double rate, CancelToken cancel)>;

    // Reads tiles with WaveformAnalyzer::analyzeWindow.
    explicit WaveformDetailStore(QObject* parent = nullptr);
    WaveformDetailStore(TileReader reader, QObject* parent = nullptr);

    // The shared store of a timeline given none: never holds a file.
    static WaveformDetailStore& emptyDetailStore();

    const std::optional<Window>& window() const { return m_window; }
    const std::optional<QString>& url() const { return m_url; }
    const QMap<int, QList<float>>& tiles() const { return m_tiles; }
    // Least recently used first.
    const QList<int>& lru() const { return m_lru; }
    std::optional<float> lastScale() const { return m_lastScale; }

    // Drops every tile, the scale and the window; the tiles that follow
    // belong to `url`.
    void reset(const std::optional<QString>& url);

    // Loads the missing tiles of lo...hi, the needed ones (needLo...needHi)
    // first, publishing the window as they arrive. Ends quietly when there is
    // no file, when `cancel` fires between reads (a read that finishes after
    // it is dropped), when the store was reset to another file, or at a tile
    // that read empty; fails with the reader's error, including the
    // cancellation error of a read cut short by `cancel`.
    QCoro::Task<Expected<void>> ensureTiles(int lo, int hi, int needLo, int needHi, QList<float> overview,
                                            double duration, CancelToken cancel = CancelToken());

    // The factor that maps a tile's raw peaks onto the overview's
    // normalisation, from the loudest overview bin lying wholly inside the
    // tile; none when the overview is empty or too coarse there, or the tile
    // is too quiet to tell.
    static std::optional<float> tileScale(const QList<float>& peaks, const QList<float>& overview, double tileStart,
                                          double rate, double duration);
    // Peaks in a tile of the recording: ceil(200 x its length), 0 past the end.
    static int tilePeakCount(int tile, double duration);

    // The tiles a waveform lane asks for: those of the visible span as
    // needed, one more on each side as requested (none before the first).
    struct Request {
        int lo = 0;
        int hi = 0;
        int needLo = 0;
        int needHi = 0;
        bool operator==(const Request&) const = default;
    };
    // What a lane showing [visibleStart, visibleEnd) seconds across
    // `laneWidth` points asks for: none unless the span is longer than 0 and
    // at most 600 seconds and the overview has fewer bins in it than the
    // lane has points.
    static std::optional<Request> requestFor(double visibleStart, double visibleEnd, qsizetype overviewBins,
                                             double duration, double laneWidth);

signals:
    void windowChanged();

private:
    void touch(int tile);
    void evict(int lo, int hi);
    void publishWindow(int lo, int hi, int needLo, int needHi);

    TileReader m_reader;
    std::optional<Window> m_window;
    std::optional<QString> m_url;
    QMap<int, QList<float>> m_tiles;
    QList<int> m_lru;
    std::optional<float> m_lastScale;
};

}  // namespace corvallet
