/*
 * Turns a list of takes into statistics records that fill in as background reads complete. load
 * builds the records and starts the first reads; startNext sends one read to a worker, which hands
 * its result to finished on the main thread; finished passes it to apply and starts the next. load
 * and cancel belong on the main thread too, since the members have no lock. Each job carries the
 * generation it was started in, and finished ignores a result whose generation is no longer
 * current.
 */
#include "statistics/ProjectStatisticsLoader.h"

#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "model/NoteCategory.h"
#include "model/SessionFilename.h"
#include "model/SessionType.h"
#include "platform/media/MovieReader.h"
#include "statistics/LoadSidecar.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

#include <sys/stat.h>

namespace corvallet {

ProjectStatisticsLoader::ProjectStatisticsLoader(QObject* parent) : ProjectStatisticsLoader(Options{}, parent) {}

ProjectStatisticsLoader::ProjectStatisticsLoader(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
}

// Reads still running finish on the pool and fill the cache; their results
// find no loader and are dropped.
ProjectStatisticsLoader::~ProjectStatisticsLoader() = default;

std::optional<ProjectStatisticsCache::Key> ProjectStatisticsLoader::cacheKey(const QString& path)
{
    struct stat info {};
    // stat follows symbolic links, so time and size are the target's while the path stays the one
    // given.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    ProjectStatisticsCache::Key key;
    key.path = path;
    key.mtimeNs = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + qint64(info.st_mtim.tv_nsec);
    key.size = qint64(info.st_size);
    return key;
}

qint64 ProjectStatisticsLoader::fileBytes(const std::optional<QString>& path)
{
    struct stat info {};
    if (!path || path->isEmpty() || ::stat(QFile::encodeName(*path).constData(), &info) != 0)
        return 0;
    // The space the file takes on disk, as "total file size" counts it;
    // a file system that reports no blocks gives the plain size.
    if (info.st_blocks > 0)
        return qint64(info.st_blocks) * 512;
    return qint64(info.st_size);
}

std::optional<double> ProjectStatisticsLoader::movieDuration(const QString& path)
{
    return MovieReader::durationSeconds(path);
}

std::optional<ProjectStatisticsCache::Cached> ProjectStatisticsLoader::readTake(
    const TakeSource& source, ProjectStatisticsCache& cache,
    const std::function<std::optional<double>(const QString&)>& duration)
{
    if (!source.path)
        return std::nullopt;
    // Taken before the read: if the movie's time or size changes meanwhile, the result lies under
    // the old key and the next lookup misses it.
    const std::optional<ProjectStatisticsCache::Key> key = cacheKey(*source.path);
    if (!key)
        return std::nullopt;
    if (std::optional<ProjectStatisticsCache::Cached> hit = cache.lookup(*key))
        return hit;
    ProjectStatisticsCache::Cached value;
    value.duration = duration ? duration(*source.path) : movieDuration(*source.path);
    // An infinite or NaN time would spread into the project's total.
    if (value.duration && !std::isfinite(*value.duration))
        value.duration.reset();
    // Without a sidecar that has cues, cues and notes stay unset rather than empty, and
    // ProjectStatistics::compute then goes by the listing's notes flag.
    if (const std::optional<SidecarData> sidecar = loadSidecar(QUrl::fromLocalFile(*source.path))) {
        QMap<CueSource, int> cues;
        for (const CueEvent& cue : sidecar->cues)
            cues[cue.source] += 1;
        QMap<QString, int> notes;
        for (const NoteEvent& note : sidecar->notes.value_or(QList<NoteEvent>()))
            notes[displayName(note.category)] += 1;
        value.cues = cues;
        value.notes = notes;
        value.sessionType = sidecar->sessionType;
        value.hasTimecode = sidecar->timecodeSegments && !sidecar->timecodeSegments->isEmpty();
    }
    const QFileInfo movie(*source.path);
    // Only the last extension goes: "show.act1.mov" gives "show.act1_cues.json".
    const QString sidecarPath = QDir(movie.path()).filePath(movie.completeBaseName() + QStringLiteral("_cues.json"));
    value.sidecarBytes = QFileInfo::exists(sidecarPath) ? fileBytes(sidecarPath) : 0;
    cache.store(*key, value);
    return value;
}

void ProjectStatisticsLoader::load(const QList<TakeSource>& sources)
{
    // Whatever the earlier load still delivers belongs to a generation gone.
    ++m_generation;
    // Late results leave finished before its decrement, so the count has to restart here.
    m_inFlight = 0;
    m_takes.clear();
    m_work.clear();
    for (const TakeSource& source : sources) {
        TakeStatsInput record;
        record.id = source.id;
        record.name = source.name;
        record.date = source.date;
        // Judged by the path alone for now; apply withdraws it when the read gives no result.
        record.found = source.path.has_value();
        record.bytes = source.fallbackBytes;
        record.hasTimecode = source.hasTimecode;
        record.flaggedHasNotes = source.hasNotes;
        // The session as the library reads it, from the take's name; the
        // cue metadata's only for a name that says none.
        if (const std::optional<RecordingTitle> title = recordingTitleFromFilename(QFileInfo(source.name).completeBaseName()))
            record.sessionType = displayName(title->type);
        m_takes.append(record);
        // A take without a path stays in the records as not found and does not count towards the
        // total.
        if (source.path)
            m_work.append(source);
    }
    emit takesChanged();
    m_total = int(m_work.size());
    emit totalChanged();
    m_done = 0;
    emit doneChanged();
    m_next = 0;
    // With five takes, three start here, and the first two to finish start the other two.
    while (m_next < m_work.size() && m_inFlight < kMaxReadsInFlight)
        startNext();
}

void ProjectStatisticsLoader::cancel()
{
    // Records and progress figures stay as they are; only results still to come are shut out.
    ++m_generation;
    m_work.clear();
    m_next = 0;
    m_inFlight = 0;
}

void ProjectStatisticsLoader::startNext()
{
    const TakeSource source = m_work.at(m_next++);
    ++m_inFlight;
    const quint64 generation = m_generation;
    // Tested on the main thread only; the job itself works on copies and does not reach into the
    // loader.
    QPointer<ProjectStatisticsLoader> self(this);
    // A cache given in the options must outlive the reads, since a job keeps only its address.
    ProjectStatisticsCache* cache = m_options.cache ? m_options.cache : &ProjectStatisticsCache::shared();
    const auto read = m_options.read;
    const auto duration = m_options.duration;
    // Each take is read on its folder's queue (a pool given by a test runs it instead).
    const std::function<void()> job = [self, source, cache, read, duration, generation] {
        ReadResult result;
        result.id = source.id;
        result.value = read ? read(source) : readTake(source, *cache, duration);
        // The movie is measured on every load, never cached.
        result.movieBytes = fileBytes(source.path);
        runOnMain([self, generation, result] {
            if (self)
                self->finished(generation, result);
        });
    };
    if (m_options.pool)
        m_options.pool->start(job);
    else
        FolderQueues::run(source.path ? FolderQueues::folderOf(*source.path) : QString(), job);
}

void ProjectStatisticsLoader::finished(quint64 generation, const ReadResult& result)
{
    if (generation != m_generation)
        return;
    --m_inFlight;
    apply(result);
    // Slots on the signals sent by apply may call load or cancel, so the generation is compared
    // again before another read starts.
    if (generation == m_generation && m_next < m_work.size())
        startNext();
}

void ProjectStatisticsLoader::apply(const ReadResult& result)
{
    ++m_done;
    emit doneChanged();
    for (TakeStatsInput& record : m_takes) {
        if (record.id != result.id)
            continue;
        // The take turns into a not-found one, and its size stays the listing's.
        if (!result.value) {
            record.found = false;
        } else {
            record.durationSeconds = result.value->duration;
            if (!record.sessionType || record.sessionType->isEmpty())
                record.sessionType = result.value->sessionType;
            record.cuesBySource = result.value->cues;
            record.notesByDepartment = result.value->notes;
            record.hasTimecode = record.hasTimecode || result.value->hasTimecode;
            // Assigned, not added: the measured sizes replace the listing's figure.
            record.bytes = result.movieBytes + result.value->sidecarBytes;
        }
        emit takesChanged();
        return;
    }
}

}  // namespace corvallet
