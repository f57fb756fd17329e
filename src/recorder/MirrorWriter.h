#pragma once

#include "foundation/Clock.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/VideoFrame.h"
#include "platform/media/VideoFramePool.h"
#include "recorder/MirrorConfiguration.h"
#include "recorder/TakeWriterConfiguration.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
// stopped. None of those calls touches the mirror's folder: looking at it,
// removing the old file, opening the movie, finishing it and giving up a
// writer run on the mirror's own disk queue (one per take's mirror), and its
// writes on its writer's own file thread, so a slow or hung second disk
// delays neither the master nor the next take. A folder step or a write that
// goes unanswered for kStoppedAnswering is said at once ("the mirror on ...
// stopped answering; the master goes on", checked every kWatchInterval on
// the watch's scheduler, the main thread's by default, which waits on no
// disk) and the take's mirror is given up; while a step of a mirror given up
// so still waits on its folder, later takes do not try that folder again.
class MirrorWriter {
public:
    enum class Status {
        off,       // no mirror for this take, or it finished cleanly
        writing,   // the mirror writer runs
        degraded,  // given up or not finished; the master is unaffected
    };

    static constexpr auto kErrorDomain = "com.corvallet.mirror";
    static constexpr auto kLogCategory = "recording";
    // How long a step of the mirror's folder (a look; of the open, the
    // file's creation and its start, never the encoders' set-up) or a write
    // to its file may go unanswered before the mirror is given up.
    static constexpr std::chrono::milliseconds kStoppedAnswering{1500};
    static constexpr std::chrono::milliseconds kWatchInterval{250};
    // What waits for the mirror's movie while it is being opened: about a
    // second of pictures, and of sound on each of its sound inputs. Past
    // that a picture is left out (and said), sound dropped.
    static constexpr int kOpeningPictures = 25;
    static constexpr double kOpeningSoundSeconds = 1.0;

    // The mirror's state for the take numbered `take` (the number given to
    // prepare) and the path being written (empty unless writing). Called on
    // the writer queue, the disk queue and the watch's thread.
    using StatusHandler = std::function<void(Status status, const QString& activePath, std::uint64_t take)>;

    explicit MirrorWriter(StatusHandler onStatus, Scheduler* watch = nullptr);
    // An open mirror is given up. The disk queue's work is waited for while
    // it answers (a finish within TakeFinishing's bound); a mirror given up,
    // or a folder step unanswered for kStoppedAnswering, is let go at once,
    // its work ending on its own thread.
    ~MirrorWriter();
    MirrorWriter(const MirrorWriter&) = delete;
    MirrorWriter& operator=(const MirrorWriter&) = delete;

    // Installed on every mirror writer made from now on; tests drive the
    // mirror's faults with it.
    void setFaultInjector(MovieWriter::FaultInjector injector);

    // Writer queue, when a take is armed: the disk queue decides the take's
    // mirror file, the master's file name in the configured folder, and
    // deletes what stands there. No mirror (and no message) when the mirror
    // is off or the folder is missing, as with a second disk that is not
    // plugged in; one whose earlier step still waits on the folder is none
    // either, and said.
    void prepare(const MirrorConfiguration& configuration, const QString& masterPath, std::uint64_t take);
    // Whether it takes the picture before the overlay (set by prepare).
    bool takesCleanPictures() const { return m_clean; }

    // Writer queue, once the master writer writes: the disk queue opens the
    // mirror writer with the master's request at the prepared path; what
    // comes meanwhile waits for it (kOpeningPictures). A failure degrades
    // the mirror and is reported by it alone.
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
    // completes the mirror file on the disk queue (behind its open when that
    // is still under way), waiting at most TakeFinishing's bound (past it the
    // mirror is degraded, the loss said, and the finish goes on by itself);
    // one that is not writing any more is given up as degraded.
    void finish();
    // Writer queue: gives the mirror up, reported as degraded or as off.
    void drop(bool degraded);

    // Free bytes of the volume holding an existing `folder`, else none. It
    // looks at the folder: not for a thread that must not wait on it.
    static std::optional<qint64> freeBytes(const QString& folder);
    // Whether a step of a mirror given up on `folder` still waits on it.
    static bool folderStillHung(const QString& folder);

    struct Attempt;

private:
    // What came for the mirror while its movie was being opened, or while
    // its encoder had no room for the pictures before.
    struct Waiting {
        VideoFrame picture;
        MediaTime time;
        std::optional<AudioBuffer> sound;
        int track = 0;  // the sound's recording track; -1 the LTC
    };
    // A finish as the disk queue runs it.
    struct Finishing {
        std::shared_ptr<Attempt> attempt;
        TakeWriterConfiguration::Writer writer;  // none while it is still being opened
        std::deque<Waiting> waiting;
        int leftOut = 0;
    };

    void report(Status status, const QString& activePath = {});
    // Takes the writer once the disk queue opened it, and ends the take's
    // mirror once the watch gave it up; true while the mirror may write.
    bool takeOpened();
    void drainWaiting();
    void appendVideoNow(const VideoFrame& copy, MediaTime outputTime);
    void appendSoundWaiting(int track, const AudioBuffer& buffer);
    void leaveOut(MediaTime outputTime, const QString& why);
    // The writer out of the watch's sight, for whoever takes it on.
    std::unique_ptr<MovieWriter> releaseWriter();
    // Ends this take's mirror: its writer goes to the disk queue (which
    // cancels it), what waits is dropped, what the disk queue still makes for
    // it is let go.
    void endAttempt();
    // Hands a writer that is done with to the disk queue; `folderHeld` goes
    // once it has been let go.
    void discard(std::unique_ptr<MovieWriter> writer, const std::shared_ptr<Attempt>& attempt,
                 std::shared_ptr<void> folderHeld);
    // Work on the disk queue, counted on the attempt until it has run.
    void onDisk(const std::shared_ptr<Attempt>& attempt, std::function<void()> work);
    // The disk queue ends on its own thread once its work has run; the next
    // work gets a new one.
    void letGoOfDiskQueue();
    static void finishOnDisk(Finishing& finishing);
    // Forgets the attempts whose work has run or waits on a folder that
    // does not answer.
    void pruneAttempts();

    StatusHandler m_onStatus;
    Scheduler* m_watch;
    MovieWriter::FaultInjector m_faultInjector;
    bool m_clean = false;
    std::uint64_t m_take = 0;
    // The take's mirror; those whose disk queue work may not have run yet.
    std::shared_ptr<Attempt> m_attempt;
    std::vector<std::shared_ptr<Attempt>> m_attempts;
    // The take's mirror as the writer queue sees it.
    enum class Stage { none, prepared, opening, writing };
    Stage m_stage = Stage::none;
    TakeWriterConfiguration::Writer m_writer;
    std::deque<Waiting> m_waiting;
    int m_waitingPictures = 0;
    double m_waitingSound = 0;
    double m_waitingSoundLimit = 0;
    QString m_activePath;
    int m_leftOutPictures = 0;
    VideoFramePool m_pool;
    VideoFrame m_cleanScratch;
    std::shared_ptr<SerialQueue> m_diskQueue;
};

}  // namespace corvallet
