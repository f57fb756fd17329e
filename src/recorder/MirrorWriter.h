#pragma once

#include "platform/media/AudioBuffer.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/VideoFrame.h"
#include "platform/media/VideoFramePool.h"
#include "recorder/MirrorConfiguration.h"
#include "recorder/TakeWriterConfiguration.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class SerialQueue;

// The backup mirror: a second movie of every take, written live into a
// folder on another disk with the master's file type, tracks, settings and
// media. It is contained: whatever goes wrong with it (folder, disk, encoder)
// gives the mirror up as degraded and never reaches the master's writer or
// its fault handling. A frame or buffer the mirror cannot take at once is
// dropped, never waited for.
//
// The recorder owns one a take and calls it on one queue at a time: its
// writer queue while the take records, the take's own finish once it was
// stopped. Whatever may wait on the mirror's disk after the take (finishing
// the file, giving up a writer) runs on the mirror's own disk queue, so a
// slow or hung second disk delays neither the master nor the next take.
class MirrorWriter {
public:
    enum class Status {
        off,       // no mirror for this take, or it finished cleanly
        writing,   // the mirror writer runs
        degraded,  // given up or not finished; the master is unaffected
    };

    static constexpr auto kErrorDomain = "com.corvallet.mirror";
    static constexpr auto kLogCategory = "recording";

    // The mirror's state for the take numbered `take` (the number given to
    // prepare) and the path being written (empty unless writing). Called on
    // the writer queue, and on the disk queue when a finish completes.
    using StatusHandler = std::function<void(Status status, const QString& activePath, std::uint64_t take)>;

    explicit MirrorWriter(StatusHandler onStatus);
    // A finish still running completes first, or is left to its own thread
    // past TakeFinishing's bound; an open mirror is given up.
    ~MirrorWriter();
    MirrorWriter(const MirrorWriter&) = delete;
    MirrorWriter& operator=(const MirrorWriter&) = delete;

    // Installed on every mirror writer made from now on; tests drive the
    // mirror's faults with it.
    void setFaultInjector(MovieWriter::FaultInjector injector);

    // Writer queue, when a take is armed: decides the take's mirror file, the
    // master's file name in the configured folder, and deletes what stands
    // there. No mirror (and no message) when the mirror is off or the folder
    // is missing, as with a second disk that is not plugged in.
    void prepare(const MirrorConfiguration& configuration, const QString& masterPath, std::uint64_t take);
    std::optional<QString> pendingPath() const { return m_pendingPath; }
    bool isWriting() const { return static_cast<bool>(m_writer.writer); }
    // Whether it takes the picture before the overlay (set by prepare).
    bool takesCleanPictures() const { return m_clean; }

    // Writer queue, once the master writer writes: the mirror writer with the
    // master's request at the pending path. A failure degrades the mirror
    // and is reported by it alone.
    void create(const TakeWriterConfiguration::Request& master);

    // Writer queue, before the overlay is burned in: a copy of the picture
    // for a clean mirror, or none when the mirror takes the composited one.
    // The copy lives until the next call.
    const VideoFrame* cleanCopy(const VideoFrame& picture);
    // Writer queue: one picture at its output time (the clean copy, else the
    // master's picture). The mirror copies it, so the caller may reuse it.
    // One its encoder has no room for is left out: the first of a take is
    // said at once, and the finish says how many.
    void appendVideo(const VideoFrame& picture, MediaTime outputTime);
    // Writer queue: the same buffer the master's input of that recording
    // track (0-based) or the LTC got. Dropped when the input is busy; a
    // refused buffer is not reported (the next picture finds a failed writer).
    void appendAudio(int trackIndex, const AudioBuffer& buffer);
    void appendLTC(const AudioBuffer& buffer);

    // Writer queue, after the master was finished (or sealed by a fault):
    // completes the mirror file on the disk queue, waiting at most
    // TakeFinishing's bound (past it the mirror is degraded, the loss said,
    // and the finish goes on by itself); one that is not writing any more is
    // given up as degraded.
    void finish();
    // Writer queue: gives the mirror up, reported as degraded or as off.
    void drop(bool degraded);

    // Free bytes of the volume holding an existing `folder`, else none.
    static std::optional<qint64> freeBytes(const QString& folder);

private:
    void report(Status status, const QString& activePath = {});
    // Hands a writer that is done with to the disk queue, which cancels it
    // when it is still writing.
    void discard(std::unique_ptr<MovieWriter> writer);
    void leaveOut(MediaTime outputTime);

    StatusHandler m_onStatus;
    MovieWriter::FaultInjector m_faultInjector;
    std::optional<QString> m_pendingPath;
    bool m_clean = false;
    std::uint64_t m_take = 0;
    TakeWriterConfiguration::Writer m_writer;
    QString m_activePath;
    int m_leftOutPictures = 0;
    VideoFramePool m_pool;
    VideoFrame m_cleanScratch;
    std::shared_ptr<SerialQueue> m_diskQueue;
};

}  // namespace corvallet
