/*
 * Keeps a rolling window of recent picture on disk as short MP4 segments, with the sound in a
 * separate sidecar. Frames and audio buffers go to one serial queue, which alone works on the open
 * file and the sidecar; finished segments pass to the main thread, which lists them and deletes
 * those that have left the window. Every take has its own folder and number, and the number
 * travels with each segment so that a late one from an earlier take is deleted instead of listed.
 * Stopping or destroying the writer removes the folder, and a sweep clears folders left by
 * processes that have ended.
 */
#include "timeshift/PreviewSegmentWriter.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "log/AppLog.h"
#include "platform/media/MovieWriter.h"
#include "timecode/TimeshiftBudget.h"
#include "timeshift/TimeWarpFrameStep.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <limits>

#include <sys/types.h>
#include <unistd.h>

namespace corvallet {

namespace {

const QString kWriterCategory = QStringLiteral("timeshift.writer");
// start() names its folders with this prefix and the stale test recognises them by it, so the two
// must stay together.
const QString kFolderPrefix = QStringLiteral("CorvalletTimeshift-");
// The unit of the segments' track times: exact for 600-, 1000- and
// 30000-based source stamps.
constexpr std::int32_t kSegmentTimeScale = 90000;

QString describeWriterError(const std::optional<Error>& error)
{
    if (!error)
        return QStringLiteral("no error detail");
    QString text = error->domain + QLatin1Char(' ') + QString::number(error->code);
    if (!error->message.isEmpty())
        text += QLatin1Char(' ') + error->message;
    return text;
}

}  // namespace

// What the writer queue owns. Closures queued by the main thread and the
// taps hold it weakly, so a queued frame after the writer went does nothing.
struct PreviewSegmentWriter::Core {
    const Clock* clock = nullptr;
    QString temporaryFolder;
    // Shared with the outer object, so that stop() and the destructor can lower it at once,
    // without waiting for the queue; start() raises it on the queue after opening the first
    // segment.
    std::shared_ptr<std::atomic<bool>> acceptingFrames;
    Config config;
    QString directory;
    // Atomic because take() reads it from outside the queue. The first take is number 1.
    std::atomic<int> take{0};
    std::unique_ptr<MovieWriter> writer;
    int videoInput = -1;
    QString url;
    // Set by the first frame that reaches the open segment. While it is empty the segment counts
    // as having no picture, which decides both whether closing drops it and whether it may be
    // reopened at another size.
    std::optional<MediaTime> startPTS;
    // Set at opening and again at the first frame, so that rotation and duration run from the
    // first picture.
    double startWall = 0;
    std::optional<double> startRecordingSeconds;
    int frameCount = 0;
    MediaTime lastFrameTime{0, kSegmentTimeScale};
    std::unique_ptr<TimeshiftAudioSidecar> sidecar;
    // The open segment's picture size, and the size of the last picture the
    // ring was fed (none yet: the ring's own size).
    QSize encodedSize;
    QSize fedSize;

    double now() const { return clock->nowSeconds(); }

    QSize nextSegmentSize() const
    {
        return segmentPictureSize(QSize(config.width, config.height), fedSize);
    }

    // The members change only once writing has started, so a failed open leaves `writer` null, and
    // callers test for that before they go on.
    void openSegment()
    {
        if (directory.isEmpty())
            return;
        // Whole milliseconds of the clock name the file: 12.3456 seconds gives seg-12345.mp4.
        const auto millis = static_cast<qint64>(std::floor(now() * 1000));
        const QString path = directory + QStringLiteral("/seg-") + QString::number(millis) + QStringLiteral(".mp4");
        auto created = MovieWriter::create(path, MovieFileType::mpeg4);
        if (!created) {
            applog::info(kWriterCategory, QStringLiteral("AVAssetWriter create failed: ") + created.error().message);
            return;
        }
        std::unique_ptr<MovieWriter> next = std::move(created.value());
        next->setMovieFragmentInterval(1.0);
        MovieWriter::VideoSettings video;
        video.codec = MovieWriter::VideoSettings::Codec::h264;
        const QSize size = nextSegmentSize();
        video.width = size.width();
        video.height = size.height();
        video.averageBitRate = config.bitrate;
        video.timeScale = kSegmentTimeScale;
        video.nominalFrameRate = clampedFrameRate(config.fps);
        // At least one key frame per second of picture.
        video.keyFrameInterval = 1.0;
        // A segment is opened every few seconds beside the take's own
        // encoder: a few threads and no pictures held back, rather than a
        // thread and a look-ahead of pictures per core for each segment.
        video.expectsMediaDataInRealTime = true;
        video.encoderThreads = kEncoderThreads;
        auto input = next->addVideoInput(video);
        // Writing is started only when the input was added; otherwise `started` carries the
        // input's error, so one test covers both steps.
        Expected<void> started = input ? next->startWriting() : Expected<void>(input.error());
        if (!input || !started) {
            applog::info(kWriterCategory, QStringLiteral("AVAssetWriter create failed: ")
                                              + describeWriterError(input ? started.error() : input.error()));
            next->cancelWriting();
            return;
        }
        // The session begins at zero because frames are appended with times relative to the
        // segment's first frame.
        next->startSession(MediaTime{0, kSegmentTimeScale});
        writer = std::move(next);
        encodedSize = size;
        videoInput = *input;
        url = path;
        startPTS.reset();
        frameCount = 0;
        lastFrameTime = MediaTime{0, kSegmentTimeScale};
        startWall = now();
    }

    // Closes the open segment; a finished one comes back, a segment without
    // frames or with a failed writer is deleted.
    std::optional<Segment> closeSegment()
    {
        if (!writer || url.isEmpty())
            return std::nullopt;
        // Everything needed below is moved or copied out and the members are cleared first, so
        // every way out of this function leaves no segment open and openSegment() can follow
        // directly.
        std::unique_ptr<MovieWriter> closing = std::move(writer);
        const QString file = url;
        // Read before the file is finished, so the time that finishing takes does not lengthen the
        // segment.
        const double closedAt = now();
        const std::optional<double> recordingStart = startRecordingSeconds;
        const bool gotFrames = startPTS.has_value();
        const int frames = frameCount;
        const MediaTime last = lastFrameTime;
        const double wall = startWall;
        startRecordingSeconds.reset();
        url.clear();
        videoInput = -1;
        // A healthy writer is still in the writing state at this point; any other status means
        // that it failed earlier.
        if (!gotFrames || closing->status() != MovieWriter::Status::writing) {
            const QString message =
                !gotFrames ? QStringLiteral("Dropped a preview segment that got no frames (status %1)")
                                 .arg(static_cast<int>(closing->status()))
                           : QStringLiteral("Dropped a failed preview segment: ") + describeWriterError(closing->error());
            applog::error(kWriterCategory, message, true);
            if (closing->status() == MovieWriter::Status::writing)
                closing->cancelWriting();
            QFile::remove(file);
            return std::nullopt;
        }
        (void)closing->markAsFinished(0);
        if (!closing->finishWriting() || closing->status() != MovieWriter::Status::completed) {
            applog::error(kWriterCategory,
                          QStringLiteral("Preview segment failed to finish: ") + describeWriterError(closing->error()),
                          true);
            return std::nullopt;
        }
        Segment segment;
        segment.id = QUuid::createUuid();
        segment.url = file;
        segment.startWall = wall;
        // The length is clock time from the first frame to the close, not the span of the frame
        // stamps.
        segment.duration = closedAt - wall;
        segment.startRecordingSeconds = recordingStart;
        segment.frameCount = frames;
        segment.frameDuration = TimeWarpFrameStep::frameDuration(last, frames);
        return segment;
    }

    // The open segment, which has no picture yet, opened again at the size
    // of the picture now fed (a ring opens its first segment before any
    // picture comes).
    void reopenEmptySegment()
    {
        std::unique_ptr<MovieWriter> empty = std::move(writer);
        const QString file = url;
        url.clear();
        videoInput = -1;
        // The old file must be gone before the new one is opened, because both can fall in the
        // same millisecond and so have the same name.
        empty->cancelWriting();
        QFile::remove(file);
        openSegment();
    }
};

PreviewSegmentWriter::PreviewSegmentWriter(const Clock& clock, QString temporaryFolder, QObject* parent)
    : QObject(parent), m_clock(clock),
      m_temporaryFolder(temporaryFolder.isEmpty() ? timeshiftTemporaryFolder() : std::move(temporaryFolder)),
      m_core(std::make_shared<Core>()), m_acceptingFrames(std::make_shared<std::atomic<bool>>(false)),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.timeshift.preview-writer")))
{
    m_core->clock = &m_clock;
    m_core->temporaryFolder = m_temporaryFolder;
    m_core->acceptingFrames = m_acceptingFrames;
}

PreviewSegmentWriter::~PreviewSegmentWriter()
{
    m_acceptingFrames->store(false);
    // The ring dies with the writer: close the open segment and delete the folder.
    std::weak_ptr<Core> weak = m_core;
    m_queue->async([weak] {
        const std::shared_ptr<Core> core = weak.lock();
        if (!core || core->directory.isEmpty())
            return;
        const QString folder = core->directory;
        // An empty directory marks the take as over. After stop() it is already empty, so this
        // cleanup then has nothing to do.
        core->directory.clear();
        core->closeSegment();
        QDir(folder).removeRecursively();
    });
    // The queue goes while m_core, a member, is still alive, so closures that run until then can
    // still lock it.
    m_queue.reset();
}

int PreviewSegmentWriter::take() const
{
    return m_core->take.load();
}

QSize PreviewSegmentWriter::segmentPictureSize(QSize ringSize, QSize picture)
{
    // Before the first picture the fed size is empty, and the ring's own size is used.
    if (ringSize.isEmpty() || picture.isEmpty())
        return ringSize;
    // The larger of the two ratios is taken and capped at 1, so the ring's shape is kept and its
    // size never exceeded. For a 1280x720 ring and a 960x600 picture the ratios are 0.75 and
    // 0.833, which gives 1066x600.
    const double scale = std::min(
        1.0, std::max(double(picture.width()) / ringSize.width(), double(picture.height()) / ringSize.height()));
    // H.264 with halved chroma needs even sides, so half the length is rounded and then doubled;
    // the floor of 2 prevents a side of zero.
    const auto even = [scale](int length) { return std::max(2, 2 * int(std::lround(length * scale / 2))); };
    return QSize(even(ringSize.width()), even(ringSize.height()));
}

double PreviewSegmentWriter::clampedFrameRate(double fps)
{
    // NaN would pass through the clamp unchanged, so it is caught first.
    if (!std::isfinite(fps))
        return 25;
    return std::clamp(fps, 1.0, 240.0);
}

void PreviewSegmentWriter::start(const Config& config)
{
    m_nominalFrameRate.store(clampedFrameRate(config.fps));
    std::weak_ptr<Core> weak = m_core;
    QPointer<PreviewSegmentWriter> self(this);
    m_queue->async([weak, self, config] {
        const std::shared_ptr<Core> core = weak.lock();
        // A start while a segment is open leaves the running take as it is. To restart, call
        // stop() and then start(); the serial queue runs them in that order.
        if (!core || core->writer)
            return;
        core->config = config;
        const double startedAt = core->now();
        // The process id in the name lets a later sweep tell whether the owner is still running,
        // and the UUID keeps the takes of one process apart.
        const QString folder = core->temporaryFolder + QLatin1Char('/') + kFolderPrefix
                               + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-')
                               + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        if (!QDir().mkpath(folder)) {
            applog::info(kWriterCategory, QStringLiteral("Failed to create temp dir: cannot create ") + folder);
            return;
        }
        core->directory = folder;
        const int take = core->take.fetch_add(1) + 1;
        core->sidecar = TimeshiftAudioSidecar::create(folder, config.audioTracks, startedAt, config.audioDelaySeconds,
                                                      *core->clock);
        // Without a sidecar the take goes on with picture only, and enqueueAudio() drops its
        // buffers.
        const QMap<int, QString> urls = core->sidecar ? core->sidecar->urls() : QMap<int, QString>{};
        core->openSegment();
        core->acceptingFrames->store(true);
        const double ring = config.ringSeconds;
        // This has to reach the main thread before the take's first publish(), which deletes any
        // segment whose number is not m_activeTakeOnMain.
        runOnMain([self, take, startedAt, ring, urls, folder] {
            if (!self)
                return;
            self->m_directory = folder;
            self->m_audioSidecarURLs = urls;
            self->m_startedAtMediaTime.store(startedAt);
            self->m_ringSeconds = ring;
            self->m_activeTakeOnMain = take;
            if (!self->m_segments.isEmpty()) {
                self->m_segments.clear();
                emit self->segmentsChanged();
            }
            if (!self->m_isRunning) {
                self->m_isRunning = true;
                emit self->isRunningChanged();
            }
        });
    });
}

void PreviewSegmentWriter::stop()
{
    m_acceptingFrames->store(false);
    std::weak_ptr<Core> weak = m_core;
    QPointer<PreviewSegmentWriter> self(this);
    // Frames queued before this call are handled first; whatever is queued after it finds no
    // writer and is dropped.
    m_queue->async([weak, self] {
        const std::shared_ptr<Core> core = weak.lock();
        if (!core)
            return;
        const QString folder = core->directory;
        core->directory.clear();
        // The sidecar and the open segment are both closed before their folder is deleted.
        if (core->sidecar)
            core->sidecar->close();
        core->sidecar.reset();
        // The last segment of a take is never published.
        core->closeSegment();
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
        runOnMain([self] {
            if (!self)
                return;
            // Take numbers start at 1, so -1 matches none, and a segment that arrives after the
            // stop is deleted by publish().
            self->m_activeTakeOnMain = -1;
            self->m_directory.clear();
            self->m_audioSidecarURLs.clear();
            if (!self->m_segments.isEmpty()) {
                self->m_segments.clear();
                emit self->segmentsChanged();
            }
            if (self->m_isRunning) {
                self->m_isRunning = false;
                emit self->isRunningChanged();
            }
        });
    });
}

void PreviewSegmentWriter::enqueue(std::function<void()> work)
{
    m_queue->async(std::move(work));
}

void PreviewSegmentWriter::enqueueFrame(const VideoFrame& frame, MediaTime presentationTime)
{
    // Counting first and testing the old value keeps two threads from both taking the last place.
    // Over the limit the new frame is dropped, so the caller never waits for the encoder.
    if (m_queuedFrames->fetch_add(1) >= kMaxQueuedFrames) {
        m_queuedFrames->fetch_sub(1);
        return;
    }
    std::weak_ptr<Core> weak = m_core;
    QPointer<PreviewSegmentWriter> self(this);
    m_queue->async([weak, self, frame, presentationTime, queued = m_queuedFrames] {
        // The place is given back before any early return, so a dropped frame cannot hold on to
        // it.
        queued->fetch_sub(1);
        const std::shared_ptr<Core> core = weak.lock();
        if (!core || !core->writer || frame.isNull() || !presentationTime.isValid())
            return;
        // Set before the rotation test, so that a segment opened for this frame already has its
        // size. If the size changes once a segment has pictures, the change waits for the next
        // rotation.
        core->fedSize = QSize(frame.width(), frame.height());
        // Rotation: the frame that finds the segment due becomes the first
        // frame of the next one.
        if (core->config.segmentSeconds <= core->now() - core->startWall) {
            // Read on the queue together with the segment, because stop() or a new take may come
            // before the main thread handles it.
            const int take = core->take.load();
            if (std::optional<Segment> segment = core->closeSegment())
                runOnMain([self, segment = *segment, take] {
                    if (self)
                        self->publish(segment, take);
                    else
                        QFile::remove(segment.url);
                });
            core->openSegment();
            if (!core->writer)
                return;
        } else if (!core->startPTS && core->encodedSize != core->nextSegmentSize()) {
            // The picture size is fixed when a file is opened, and only an empty segment can be
            // replaced without losing pictures.
            core->reopenEmptySegment();
            if (!core->writer)
                return;
        }
        // A frame that the encoder cannot take now is skipped, not held, and the queue moves on.
        if (core->writer->status() != MovieWriter::Status::writing
            || !core->writer->isReadyForMoreMediaData(core->videoInput))
            return;
        // One frame of 1001/30000 second becomes 3003 ticks, with no rounding.
        const MediaTime stamp = presentationTime.convertedTo(kSegmentTimeScale);
        if (!core->startPTS) {
            core->startPTS = stamp;
            core->startRecordingSeconds = presentationTime.seconds();
            core->startWall = core->now();
        }
        // Both stamps are in the same unit, so this is an exact integer difference, and the first
        // frame lands on 0.
        const MediaTime relative{stamp.value - core->startPTS->value, kSegmentTimeScale};
        if (auto appended = core->writer->appendVideo(core->videoInput, frame, relative); !appended) {
            applog::error(kWriterCategory,
                          QStringLiteral("Preview frame append failed: ") + describeWriterError(appended.error()), true);
            return;
        }
        // Only appended frames count, because closeSegment() derives the frame duration from this
        // number and the last time.
        ++core->frameCount;
        core->lastFrameTime = relative;
    });
}

void PreviewSegmentWriter::enqueueAudio(const AudioBuffer& buffer, const QString& deviceUID)
{
    // Sound has its own counter and limit, so a burst of buffers cannot use up the places of
    // frames.
    if (m_queuedAudio->fetch_add(1) >= kMaxQueuedAudioBuffers) {
        m_queuedAudio->fetch_sub(1);
        return;
    }
    std::weak_ptr<Core> weak = m_core;
    m_queue->async([weak, buffer, deviceUID, queued = m_queuedAudio] {
        queued->fetch_sub(1);
        const std::shared_ptr<Core> core = weak.lock();
        if (!core || !core->config.includeAudio || !core->sidecar)
            return;
        core->sidecar->append(buffer, deviceUID, core->config.primaryAudioUID);
    });
}

void PreviewSegmentWriter::publish(const Segment& segment, int take)
{
    // Runs on the main thread, where m_activeTakeOnMain tells which take is current.
    if (take != m_activeTakeOnMain) {
        QFile::remove(segment.url);
        applog::info(kWriterCategory, QStringLiteral("Dropped a late segment from an earlier take"));
        return;
    }
    m_segments.append(segment);
    bool evicted = false;
    // While eviction is paused the list only grows; the first publish after the pause removes all
    // that is overdue.
    if (!m_evictionPaused) {
        const double now = mediaNow();
        while (!m_segments.isEmpty()) {
            const Segment& oldest = m_segments.front();
            // Segments are listed in order of time, so the loop can stop at the first one to keep.
            // With a 60 second ring at time 200, a segment ending at 135 goes and one ending at
            // 141 stays, although it began before 140.
            if (!(oldest.startWall + oldest.duration < now - m_ringSeconds))
                break;
            // `oldest` refers into the list, so the file must be deleted before the entry is
            // removed.
            QFile::remove(oldest.url);
            m_segments.removeFirst();
            evicted = true;
        }
    }
    if (evicted && !m_segments.isEmpty()) {
        // The sound before the oldest kept picture leaves the window too.
        const double keepFrom = m_segments.front().startWall;
        std::weak_ptr<Core> weak = m_core;
        // The sidecar belongs to the queue, so it is not touched from this thread.
        m_queue->async([weak, keepFrom] {
            const std::shared_ptr<Core> core = weak.lock();
            if (core && core->sidecar)
                core->sidecar->releaseBefore(keepFrom);
        });
    }
    emit segmentsChanged();
}

bool PreviewSegmentWriter::isStaleTimeshiftFolder(const QString& name, const QString& path, qint64 ownPid)
{
    if (!name.startsWith(kFolderPrefix))
        return false;
    const QString rest = name.mid(kFolderPrefix.size());
    const auto isUuid = [](const QString& text) {
        // The length of 36 admits only the form without braces, as start() writes it.
        return text.size() == 36 && !QUuid::fromString(text).isNull();
    };
    // A name without a process id can only be judged by age: it is stale after a day without
    // change. This is tested before the split at the hyphen because a UUID has hyphens of its own,
    // and its first part may be all digits.
    if (isUuid(rest)) {
        const QFileInfo info(path);
        const QDateTime modified = info.lastModified().toUTC();
        if (!info.exists() || !modified.isValid())
            return false;
        return modified < QDateTime::currentDateTimeUtc().addSecs(-86400);
    }
    const qsizetype hyphen = rest.indexOf(QLatin1Char('-'));
    if (hyphen <= 0)
        return false;
    bool ok = false;
    const qint64 pid = rest.left(hyphen).toLongLong(&ok);
    // The range is checked before the cast to pid_t, since a shortened number could match some
    // other process.
    if (!ok || pid < std::numeric_limits<std::int32_t>::min() || pid > std::numeric_limits<std::int32_t>::max()
        || !isUuid(rest.mid(hyphen + 1)))
        return false;
    if (pid == ownPid)
        return false;
    // To kill(), zero or a negative id means a group of processes, so such a value must not reach
    // the call below.
    if (pid <= 0)
        return true;
    // Signal 0 sends nothing and only asks whether the process exists. EPERM means that it does
    // but belongs to another user, so its folder is kept.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM;
}

int PreviewSegmentWriter::sweepStaleTempFolders(const QString& temporaryFolder)
{
    // The default is the same folder that the constructor falls back on, so the sweep looks where
    // the writer works.
    const QDir folder(temporaryFolder.isEmpty() ? timeshiftTemporaryFolder() : temporaryFolder);
    if (!folder.exists())
        return 0;
    const qint64 ownPid = QCoreApplication::applicationPid();
    int stale = 0;
    // The names are collected before anything is deleted, so removals do not disturb the loop.
    // Plain files are listed too, and one with a matching stale name is removed like a folder.
    for (const QString& name : folder.entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString path = folder.filePath(name);
        // The temporary folder is shared: a link is never followed (it could
        // lead anywhere) and another user's folder is theirs to clear.
        const QFileInfo entry(path);
        if (entry.isSymLink() || entry.ownerId() != uint(::getuid()))
            continue;
        if (!isStaleTimeshiftFolder(name, path, ownPid))
            continue;
        ++stale;
        entry.isDir() ? (void)QDir(path).removeRecursively() : (void)QFile::remove(path);
    }
    if (stale > 0)
        applog::info(kWriterCategory, QStringLiteral("Removed %1 stale TimeWarp temp folder(s)").arg(stale));
    return stale;
}

}  // namespace corvallet
