#pragma once

#include "statistics/ProjectStatisticsCache.h"
#include "statistics/TakeStatsInput.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QThreadPool;

namespace corvallet {

// Fills the statistics records of the project's takes: at once with what the
// project's listing knows, then from each take's movie and cue sidecar read
// on the thread pool, at most three at a time, results applied on the main
// thread one by one as they finish. A new load (or cancel) makes everything
// the earlier load still delivers count for nothing.
class ProjectStatisticsLoader : public QObject {
    Q_OBJECT

public:
    struct TakeSource {
        QUuid id;
        QString name;
        std::optional<QDateTime> date;
        std::optional<QString> path;  // the movie, when the project located it
        bool hasTimecode = false;
        bool hasNotes = false;
        qint64 fallbackBytes = 0;
    };

    static constexpr int kMaxReadsInFlight = 3;

    struct Options {
        // None: the global pool.
        QThreadPool* pool = nullptr;
        // None: the shared cache.
        ProjectStatisticsCache* cache = nullptr;
        // The movie's running time (called on the pool); none: the movie reader's.
        std::function<std::optional<double>(const QString& path)> duration;
        // Replaces the whole read of one take (called on the pool); tests hold it.
        std::function<std::optional<ProjectStatisticsCache::Cached>(const TakeSource&)> read;
    };

    explicit ProjectStatisticsLoader(QObject* parent = nullptr);
    ProjectStatisticsLoader(Options options, QObject* parent = nullptr);
    ~ProjectStatisticsLoader() override;

    const QList<TakeStatsInput>& takes() const { return m_takes; }
    int done() const { return m_done; }
    int total() const { return m_total; }
    int inFlight() const { return m_inFlight; }

    void load(const QList<TakeSource>& sources);
    // The view went away: nothing more of this load is applied.
    void cancel();

    // One take's read: its file's key, the cache, else duration and sidecar.
    // None when the movie's attributes cannot be had. Blocking; any thread.
    static std::optional<ProjectStatisticsCache::Cached> readTake(
        const TakeSource& source, ProjectStatisticsCache& cache,
        const std::function<std::optional<double>(const QString&)>& duration);
    // The file's key: path, st_mtim to the nanosecond, st_size.
    static std::optional<ProjectStatisticsCache::Key> cacheKey(const QString& path);
    // Bytes on disk: st_blocks × 512, else st_size, else 0 (no file, no path).
    static qint64 fileBytes(const std::optional<QString>& path);
    // The movie reader's running time; none when unreadable or not finite.
    static std::optional<double> movieDuration(const QString& path);

signals:
    void takesChanged();
    void doneChanged();
    void totalChanged();

private:
    struct ReadResult {
        QUuid id;
        std::optional<ProjectStatisticsCache::Cached> value;
        qint64 movieBytes = 0;
    };
    void startNext();
    void finished(quint64 generation, const ReadResult& result);
    void apply(const ReadResult& result);

    Options m_options;
    QList<TakeStatsInput> m_takes;
    QList<TakeSource> m_work;
    int m_next = 0;
    int m_inFlight = 0;
    int m_done = 0;
    int m_total = 0;
    quint64 m_generation = 0;
};

}  // namespace corvallet
