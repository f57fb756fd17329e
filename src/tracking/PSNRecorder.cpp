/*
 * Encodes the tracking frames of a take through a PSNTrackWriter and puts them on disk twice:
 * piecemeal into a live file while recording, and whole from memory at the end. ingest() arms a
 * writer at the first usable frame and gathers encoded bytes, flushPending() hands them to the
 * serial queue, and finish() queues the final write and resets the state for the next take. Queue
 * jobs take copies or the shared LiveFile instead of reading members, so the main thread can move
 * on at once. The order of the jobs matters: open, appends, close, then the final write.
 */
#include "tracking/PSNRecorder.h"

#include "foundation/AtomicFile.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <unistd.h>

namespace corvallet {

// Held by the recorder and by each queued job that uses it, so the file outlives finish() dropping
// its pointer. After the first failed open, write or flush `ok` stays false, and no later batch is
// appended behind a gap.
struct PSNRecorder::LiveFile {
    QFile file;
    bool ok = false;
};

PSNRecorder::PSNRecorder(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.psn.file")))
{
}

PSNRecorder::~PSNRecorder()
{
    // Up to 29 frames can still be waiting for a full batch.
    flushPending();
    // The queue finishes what it was handed before it goes.
    m_queue.reset();
}

void PSNRecorder::ingest(const PSNTrackerMap& trackers, bool recording, double time,
                         std::optional<std::uint64_t> sourceMicros)
{
    if (!recording)
        return;
    // An empty map leaves the writer unset, so the next recorded frame tries again.
    if (!m_writer)
        arm(trackers);
    if (m_writer) {
        const QByteArray frame = m_writer->append(trackers, time, sourceMicros);
        if (!frame.isEmpty() && m_liveFile) {
            // With batches of 30, frame 1 goes alone and the next batch is frames 2 to 31.
            m_pending.append(frame);
            // The first frame goes at once: a file with only its header would
            // mark the take as carrying position data that cannot be read.
            if (++m_pendingFrames >= kFramesPerFlush || m_writer->frameCount() == 1)
                flushPending();
        }
    }
    const qsizetype count = m_writer ? m_writer->frameCount() : 0;
    // A frame the writer thinned out leaves the count as it was and emits nothing.
    if (count != m_sampleCount) {
        m_sampleCount = count;
        emit changed();
    }
}

void PSNRecorder::arm(const PSNTrackerMap& trackers)
{
    if (trackers.isEmpty())
        return;
    // The tracker set comes from this one map: a tracker first heard later in the take gets no
    // place in the file.
    m_writer = std::make_unique<PSNTrackWriter>(trackers, kRateHz);
    m_isRecording = true;
    m_sampleCount = 0;
    m_pending.clear();
    m_pendingFrames = 0;
    m_liveFile.reset();
    m_livePath = m_env.takeMoviePath ? m_env.takeMoviePath() : QString();
    if (!m_livePath.isEmpty()) {
        m_livePath = trackingFilePathFor(m_livePath);
        auto live = std::make_shared<LiveFile>();
        m_liveFile = live;
        // The header is copied out here because the job may run after the writer has taken more
        // frames or is gone.
        m_queue->async([live, path = m_livePath, header = m_writer->headerData()] {
            live->file.setFileName(path);
            live->ok = live->file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                       live->file.write(header) == header.size() && live->file.flush();
        });
    }
    m_env.log.info(QStringLiteral("PSN record armed, %1 trackers").arg(trackers.size()));
    emit changed();
}

void PSNRecorder::flushPending()
{
    if (!m_liveFile || m_pending.isEmpty())
        return;
    m_queue->async([live = m_liveFile, bytes = std::move(m_pending)] {
        if (!live->ok)
            return;
        live->ok = live->file.write(bytes) == bytes.size() && live->file.flush();
        // Past the process: the frames survive a power cut too.
        if (live->ok)
            ::fdatasync(live->file.handle());
    });
    // A moved-from QByteArray has no promised content, so it is set empty before the next frame is
    // appended.
    m_pending = QByteArray();
    m_pendingFrames = 0;
}

std::optional<QString> PSNRecorder::finish(const QString& moviePath,
                                           std::function<void(std::optional<QString>)> written)
{
    // Has to be queued before the job below closes the live file, or the last partial batch would
    // meet a closed file.
    flushPending();
    const bool captured = m_writer && m_writer->frameCount() > 0 && !m_writer->order().isEmpty();
    const QString target = trackingFilePathFor(moviePath);
    const QString fileName = QFileInfo(target).fileName();
    const QString livePath = m_livePath;
    std::shared_ptr<LiveFile> live = m_liveFile;
    std::optional<QString> result;

    if (captured) {
        result = target;
        const qsizetype frames = m_writer->frameCount();
        QPointer<PSNRecorder> self(this);
        TrackingLog log = m_env.log;
        // fileData() copies the whole take now, since the writer is reset before this function
        // returns. The final file is therefore complete even where the live one failed.
        m_queue->async([live, livePath, target, fileName, frames, data = m_writer->fileData(), log,
                        written = std::move(written)]() mutable {
            if (live)
                live->file.close();
            // The live file is removed only after a successful write, so a failure leaves what it
            // holds on disk. The absolute paths are compared because with equal paths the removal
            // would delete the file just written.
            const Expected<void> wrote = writeFileAtomically(target, data);
            // A live file beside another movie (the take was renamed at its
            // end) gives way to the finished one.
            if (wrote && !livePath.isEmpty() && QFileInfo(livePath).absoluteFilePath() != QFileInfo(target).absoluteFilePath())
                QFile::remove(livePath);
            runOnMain([wrote, target, fileName, frames, log, written = std::move(written)] {
                if (wrote) {
                    log.info(QStringLiteral("Wrote %1 PSN frames → %2").arg(frames).arg(fileName));
                } else {
                    log.error(QStringLiteral("Failed to write PSN sidecar: ") + wrote.error().message);
                }
                if (written)
                    written(wrote ? std::optional<QString>(target) : std::nullopt);
            });
        });
    } else {
        m_env.log.info(QStringLiteral("No PSN captured for %1, was the PSN receiver listening and a source emitting "
                                      "during the take?")
                           .arg(QFileInfo(moviePath).fileName()));
        if (live) {
            // A header without frames would mark the take as carrying
            // position data.
            m_queue->async([live, livePath] {
                live->file.close();
                QFile::remove(livePath);
            });
        }
        if (written)
            runOnMain([written = std::move(written)] { written(std::nullopt); });
    }
    m_writer.reset();
    m_liveFile.reset();
    m_livePath.clear();
    m_pending.clear();
    m_pendingFrames = 0;
    // Taken before the fields are cleared, so ending a take that never armed emits nothing.
    const bool changedNow = m_isRecording || m_sampleCount != 0;
    m_isRecording = false;
    m_sampleCount = 0;
    if (changedNow)
        emit changed();
    return result;
}

// On a serial queue an empty synchronous job returns only once the earlier ones are done. The
// `written` callback of finish() goes through the main thread and may still be to come.
void PSNRecorder::waitForFileQueue()
{
    m_queue->sync([] {});
}

}  // namespace corvallet
