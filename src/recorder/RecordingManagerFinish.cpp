// RecordingManager: the end of a take. A stop hands the take's writer, its
// sound path, its mirror and its account of lost pictures to a finish of its
// own on a queue of its own, and the writer queue is the next take's at once:
// whatever the stopped take's folder does, the next take's pictures never
// wait behind its finish.
#include "recorder/RecordingManager.h"

#include "foundation/HeapPolicy.h"
#include "foundation/MainThread.h"
#include "foundation/RealtimeThreadPriority.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "log/AppLog.h"
#include "platform/media/MovieReader.h"
#include "recorder/TakeFinishing.h"
#include "recorder/UnplayableTakeBin.h"
#include "recording/TakeMarks.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace corvallet {

namespace {

QString finishCategory()
{
    return QString::fromLatin1(RecordingManager::kLogCategory);
}

// The held pictures go to the writer before its inputs close, each told to
// `released` as it leaves; those it never takes are the take's lost pictures.
void finishHeldPictures(HeldPictures& held, MovieWriter& writer, int input, TakePictureLoss& loss,
                        std::optional<double>& lastPictureEnd, double duration,
                        const std::function<void(const HeldPictures::Picture&)>& released, std::mutex* lock = nullptr)
{
    {
        std::unique_lock<std::mutex> guard;
        if (lock)
            guard = std::unique_lock(*lock);
        if (held.empty())
            return;
    }
    std::int64_t dropped = 0;
    (void)held.finish(
        writer, input,
        [&](const HeldPictures::Picture& picture) {
            if (released)
                released(picture);
            lastPictureEnd = picture.seconds + duration;
        },
        [&](const HeldPictures::Picture& picture) {
            if (released)
                released(picture);
            const double now =
                std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            loss.refused(picture.seconds, duration, now, writer.isWaitingForWrites());
            ++dropped;
        },
        std::chrono::milliseconds(2000), lock);
    if (dropped > 0)
        applog::warn(finishCategory(),
                     QStringLiteral("%1 pictures the writer did not take before the end of %2 were left out")
                         .arg(dropped)
                         .arg(QFileInfo(writer.path()).fileName()),
                     true);
}

// Keeps of `held` the oldest pictures that `room` bytes hold (the finishing
// takes' room for them): the newest beyond it are the take's loss at `when`,
// as a writer's refusal would make them, each told to `released`, and said.
void letGoBeyondRoom(HeldPictures& held, std::size_t room, const MovieWriter& writer, TakePictureLoss& loss,
                     double duration, const QString& when,
                     const std::function<void(const HeldPictures::Picture&)>& released)
{
    std::int64_t letGo = 0;
    (void)held.keepAtMost(room, [&](const HeldPictures::Picture& picture) {
        if (released)
            released(picture);
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        (void)loss.refusedForNoRoom(picture.seconds, duration, now);
        ++letGo;
    });
    if (letGo > 0)
        applog::warn(finishCategory(),
                     QStringLiteral("%1 pictures of %2 held at %3 found no room in the memory the takes being "
                                    "finished share and are lost")
                         .arg(letGo)
                         .arg(QFileInfo(writer.path()).fileName(), when),
                     true);
}

// What the finishing takes' budget may take back of a take's held pictures
// while its writer is held up by its folder
// (TakeFinishing::Admission::setReclaim), from another thread: the lock the
// finish holds them under, step by step, and the loss of those taken back
// (take seconds, host seconds), which the finish folds into the take's own.
struct Reclaimable {
    std::mutex lock;
    HeldPictures* pictures = nullptr;
    std::vector<std::pair<double, double>> taken;
};
// Let go of before the pictures it points at are.
struct ReclaimableHold {
    std::shared_ptr<Reclaimable> shared = std::make_shared<Reclaimable>();
    ReclaimableHold() = default;
    ReclaimableHold(const ReclaimableHold&) = delete;
    ReclaimableHold& operator=(const ReclaimableHold&) = delete;
    ~ReclaimableHold()
    {
        std::lock_guard guard(shared->lock);
        shared->pictures = nullptr;
    }
};

// The budget's reclaim of the take of `path` (a stopped take's, or one
// finished by its fault): its held pictures handed out whole, to be let go by
// the budget off its lock and off the thread that admits the newer take;
// their loss recorded for this take and said with its folder.
std::function<TakeFinishing::Admission::Reclaimed(std::size_t)> reclaimOf(std::shared_ptr<Reclaimable> shared,
                                                                          const QString& path)
{
    return [shared = std::move(shared), path](std::size_t budget) {
        TakeFinishing::Admission::Reclaimed back;
        std::unique_lock guard(shared->lock, std::try_to_lock);
        if (!guard.owns_lock() || !shared->pictures || shared->pictures->empty())
            return back;
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        auto taken = std::make_shared<std::deque<HeldPictures::Picture>>(shared->pictures->takeAll());
        double first = std::numeric_limits<double>::max();
        for (const HeldPictures::Picture& picture : *taken) {
            back.bytes += HeldPictures::frameBytes(picture);
            shared->taken.emplace_back(picture.seconds, now);
            first = std::min(first, picture.seconds);
        }
        back.said = QStringLiteral("The takes being finished hold more than %1 MB in memory together: the %2 pictures "
                                   "(%3 MB) from %4 s that %5 (in %6) kept for its writer, held up by its folder, "
                                   "were taken back for the take after it and are lost")
                        .arg(QString::number(budget >> 20))
                        .arg(taken->size())
                        .arg(QString::number(double(back.bytes) / double(1 << 20), 'f', 1),
                             QString::number(first, 'f', 2), QFileInfo(path).fileName(),
                             QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
        back.memory = std::move(taken);
        return back;
    };
}

// None is taken back from here (the reclaim's lock taken, never held by the
// caller), and those that were are the take's loss.
void endReclaim(Reclaimable& reclaimable, TakePictureLoss& loss, double pictureLength)
{
    std::lock_guard guard(reclaimable.lock);
    reclaimable.pictures = nullptr;
    for (const auto& [seconds, at] : std::exchange(reclaimable.taken, {}))
        (void)loss.refusedForNoRoom(seconds, pictureLength, at);
}

}  // namespace

struct RecordingManager::StoppedTake {
    std::uint64_t take = 0;
    QString path;
    std::int64_t cutoffNs = 0;
    std::chrono::steady_clock::time_point soundDeadline;
    std::function<void(std::optional<QString>)> done;
    // The take's own, handed over by the writer queue (the sound path goes
    // before the mirror it feeds).
    std::unique_ptr<MirrorWriter> mirror;
    TakeWriterConfiguration::Writer writer;
    std::unique_ptr<TakeAudioPath> audio;
    TakePictureLoss pictureLoss;
    // The frames of the take refused before the writer queue after it was
    // handed over are counted from its first picture (capture seconds) on.
    std::shared_ptr<RefusedPictures> refusedPictures;
    std::optional<double> firstPictureSeconds;
    HeldPictures heldPictures;
    // What the finishing takes' budget may take back of the held pictures
    // while the take's writer is held up by its folder.
    ReclaimableHold reclaimable;
    // Of the held pictures kept, those past the room its admission granted
    // (`roomGranted`): they wait for the room the writers given up for it
    // are freeing on its finish, counted in `lettingGoCount` until then.
    std::size_t awaitingRoom = 0;
    std::size_t roomGranted = 0;
    // Those its hand-over found no room for (lost, said): let go on its
    // finish's thread, counted in `lettingGoCount` until then.
    std::vector<VideoFrame> lettingGo;
    std::int64_t lettingGoBytes = 0;
    std::shared_ptr<std::atomic<std::int64_t>> lettingGoCount;
    std::optional<double> lastPictureEnd;
    double lastVideoSecs = 0;
    double frameRate = 25;
    FinishedTakeCheck::Syncer syncer;
    // Ended by its fault, `faultElapsed` s after it was armed: it is reported
    // as a sealed take, and put in the Bin when nothing of it reached its file.
    bool fault = false;
    double faultElapsed = 0;
    // The take's zoom, for its pictures that come after the handover, and
    // their window (none when its feed was not live at the stop).
    Zoom zoom;
    std::shared_ptr<LatePictures> latePictures;
    std::shared_ptr<LateSound> lateSound;
    std::shared_ptr<LateSound::Window> lateWindow;
    std::shared_ptr<Finishes> finishes;
    QPointer<RecordingManager> recorder;
    // The take's place in the finishing takes' memory budget from the start
    // of its finish: its writer, and the pictures and sound kept for it
    // (last, so it goes before the writer it counts).
    TakeFinishing::Admission admission;
};

struct RecordingManager::LatePictures {
    // A late picture as its take's writer takes it, and its copy before the
    // overlay for a clean mirror.
    struct Picture {
        HeldPictures::Picture held;
        std::optional<VideoFrame> clean;
    };
    QString path;
    // The window: after the take's newest picture at the handover, up to
    // its stop (host ns).
    std::int64_t afterNs = 0;
    std::int64_t cutoffNs = 0;
    std::chrono::steady_clock::time_point deadline;
    // Whether a picture is due before the stop (the newest one at the
    // handover was captured a picture's length or more before it).
    bool pictureDue = false;
    // Writer queue only: the take's timing and zoom, its mirror's choice.
    TakeTiming timing;
    Zoom zoom;
    double frameRate = 25;
    bool cleanMirror = false;
    // Capture threads: the feed has been told to have passed the stop.
    std::atomic<bool> passQueued = false;

    enum class Stage { writing, writerClosed, ended };
    std::mutex lock;
    std::condition_variable changed;
    Stage stage = Stage::writing;
    bool passed = false;
    std::deque<Picture> pictures;
    // Take seconds of those that came once the writer took no more.
    std::vector<double> lost;

    bool holds(std::int64_t capturedNs) const { return capturedNs > afterNs && capturedNs <= cutoffNs; }
};

class RecordingManager::LateLanding {
public:
    explicit LateLanding(QPointer<RecordingManager> recorder) : m_recorder(std::move(recorder)) {}

    // The take's loss once its end was told.
    void lossKnown(const TakePictureLoss::Summary& loss)
    {
        std::optional<TakeFinishing::Outcome> late;
        {
            std::lock_guard guard(m_lock);
            m_loss = loss;
            late = std::exchange(m_late, std::nullopt);
        }
        if (late)
            land(*late, loss);
    }
    // The finish ended after its bound (the finishing thread).
    void finishEnded(const TakeFinishing::Outcome& late)
    {
        std::optional<TakePictureLoss::Summary> loss;
        {
            std::lock_guard guard(m_lock);
            loss = m_loss;
            if (!loss)
                m_late = late;
        }
        if (loss)
            land(late, *loss);
    }

private:
    void land(const TakeFinishing::Outcome& late, const TakePictureLoss::Summary& loss)
    {
        // What the file holds as read back: the writer counts only the
        // fragments it reported, not the last one its finish wrote.
        TakeFinishing::Outcome landed = late;
        if (const std::optional<MovieWriter::WrittenExtent> read = pictureExtentOf(late.path))
            landed.written = *read;
        const TakePictureLoss::Summary own =
            landed.status == MovieWriter::Status::completed && landed.check.onDisk() && loss.unfinished
            ? loss.finishedLate(landed.written.seconds, landed.written.pictures)
            : loss;
        runOnMain([recorder = m_recorder, landed = std::move(landed), own] {
            if (recorder)
                recorder->lateFinishLanded(landed, own);
        });
    }

    QPointer<RecordingManager> m_recorder;
    std::mutex m_lock;
    std::optional<TakePictureLoss::Summary> m_loss;
    std::optional<TakeFinishing::Outcome> m_late;
};

std::shared_ptr<RecordingManager::LateSound::Window> RecordingManager::LateSound::open(std::uint64_t take,
                                                                                     std::int64_t cutoffNs,
                                                                                     const QString& takePath)
{
    auto window = std::make_shared<Window>();
    window->take = take;
    window->cutoffNs = cutoffNs;
    window->takePath = takePath;
    std::lock_guard guard(lock);
    // The take's sound ends after the stop before it: its first picture
    // was captured after that.
    window->afterNs = lastCutoffNs;
    lastCutoffNs = std::max(lastCutoffNs, cutoffNs);
    windows.push_back(window);
    newestCutoffNs = std::max(newestCutoffNs.load(), cutoffNs);
    return window;
}

void RecordingManager::LateSound::letGo(Window& window, Block& block)
{
    window.bytes -= std::min(window.bytes, block.bytes);
    if (--block.windows == 0)
        storedBytes -= std::min(storedBytes, block.bytes);
}

bool RecordingManager::LateSound::makeRoom(const Window& window, std::size_t bytes)
{
    const std::size_t evenPart = kLateSoundStoreBytes / std::max<std::size_t>(windows.size(), 1);
    // The work under the lock is bounded: a capture thread waits for it.
    // Only a block no other window holds frees its bytes; those a later stop
    // shares lie at a window's newest end, so a window is searched for its
    // own from there no further than kLateSoundRoomSearch blocks, and one
    // that has none there gives none this time. At most kLateSoundRoomSearch
    // blocks go for one block kept.
    std::vector<const Window*> without;
    std::size_t freed = 0;
    while (storedBytes + bytes > kLateSoundStoreBytes) {
        if (window.bytes + bytes > evenPart || freed == kLateSoundRoomSearch)
            return false;
        Window* widest = nullptr;
        for (const std::shared_ptr<Window>& other : windows)
            if (other.get() != &window && other->bytes > evenPart && (!widest || other->bytes > widest->bytes)
                && std::find(without.cbegin(), without.cend(), other.get()) == without.cend())
                widest = other.get();
        if (!widest)
            return false;
        const auto searched = widest->buffers.rbegin()
            + std::ptrdiff_t(std::min(widest->buffers.size(), kLateSoundRoomSearch));
        const auto own = std::find_if(widest->buffers.rbegin(), searched,
                                      [](const std::shared_ptr<Block>& block) { return block->windows == 1; });
        if (own == searched) {
            without.push_back(widest);
            continue;
        }
        const auto newest = std::next(own).base();
        const std::shared_ptr<Block> block = *newest;
        widest->buffers.erase(newest);
        ++widest->leftOut;
        letGo(*widest, *block);
        ++freed;
    }
    return true;
}

RecordingManager::LateSound::Kept RecordingManager::LateSound::keep(const AudioBuffer& buffer,
                                                                   const QString& deviceUID)
{
    if (!buffer.presentationTime().isValid())
        return {};
    const std::int64_t startNs = buffer.presentationTime().convertedTo(MediaTime::kNanosecondScale).value;
    const auto tail = std::chrono::nanoseconds(kLateSoundTail).count();
    const auto laterThanEveryTail = [&] {
        const std::int64_t cutoff = newestCutoffNs.load();
        return cutoff == std::numeric_limits<std::int64_t>::min() || startNs > cutoff + tail;
    };
    if (laterThanEveryTail())
        return {};
    // The block's own length at its own rate (a device reopened at another
    // rate included).
    const std::int64_t endNs = startNs
        + (buffer.sampleRate() > 0 ? std::llround(double(buffer.frameCount()) * 1e9 / buffer.sampleRate()) : 0);
    const std::size_t bytes = buffer.samples().size() * sizeof(float);
    std::lock_guard guard(lock);
    Kept kept;
    kept.goesOn = endNs > lastCutoffNs;
    // One copy for every window that holds it, made once the store has
    // room for it; a window whose own room is full, or that meets a full
    // store with no window above its even part to give way, leaves it out.
    std::shared_ptr<Block> block;
    for (const std::shared_ptr<Window>& window : windows) {
        if (startNs > window->cutoffNs + tail || endNs <= window->afterNs)
            continue;
        kept.stoppedTake = std::max(kept.stoppedTake, window->take);
        if (window->buffers.size() >= kLateSoundBuffers || window->bytes + bytes > kLateSoundBytes) {
            ++window->leftOut;
            continue;
        }
        if (!block) {
            if (!makeRoom(*window, bytes)) {
                ++window->leftOut;
                continue;
            }
            storedBytes += bytes;
            block = std::make_shared<Block>(Block{buffer, deviceUID, bytes, 0});
        }
        ++block->windows;
        window->bytes += bytes;
        window->buffers.push_back(block);
    }
    if (kept.stoppedTake != 0)
        arrived.notify_all();
    return kept;
}

void RecordingManager::LateSound::close(const std::shared_ptr<Window>& window)
{
    if (!window)
        return;
    std::size_t leftOut = 0;
    {
        std::lock_guard guard(lock);
        // Its sound that came too late goes with what is left of its tail
        // (the next take had its own copy); other stops' windows keep theirs.
        for (const std::shared_ptr<Block>& block : window->buffers)
            letGo(*window, *block);
        window->buffers.clear();
        leftOut = std::exchange(window->leftOut, 0);
        std::erase(windows, window);
        std::int64_t newest = std::numeric_limits<std::int64_t>::min();
        for (const std::shared_ptr<Window>& open : windows)
            newest = std::max(newest, open->cutoffNs);
        newestCutoffNs = newest;
    }
    if (leftOut > 0)
        applog::warn(finishCategory(),
                     QStringLiteral("%1 blocks of sound captured before the stop of %2 (in %3) came after the stop "
                                    "faster than it keeps sound for its finish (%4 blocks, %5 MiB; %6 MiB with the "
                                    "other stops' sound still on its way) and are left out of it; where the take's "
                                    "tracks lack them is said as sound missing")
                         .arg(leftOut)
                         .arg(QFileInfo(window->takePath).fileName(), QFileInfo(window->takePath).absolutePath())
                         .arg(kLateSoundBuffers)
                         .arg(kLateSoundBytes >> 20)
                         .arg(kLateSoundStoreBytes >> 20),
                     true);
}

void RecordingManager::stop(std::function<void(std::optional<QString>)> done)
{
    if (!m_isRecording) {
        if (done)
            done(std::nullopt);
        return;
    }
    ++m_finalizingTakes;
    ++m_stoppedTakesComposing;
    m_overlayCachesReleased = false;
    setPublishedFinalizing(true);
    // What the capture threads queue from now on and was captured before
    // this moment is still written; later pictures and sound are not.
    const std::int64_t cutoff = m_clock.now().count();
    m_refusedPictures->cut(m_takeGeneration, cutoff);
    std::shared_ptr<LateSound::Window> lateWindow = m_lateSound->open(m_takeGeneration, cutoff, m_outputURL);
    m_stopCaptureCutoffNs = cutoff;
    m_lastStopNs = std::max(m_lastStopNs.load(), cutoff);
    m_recordingActive = false;
    m_watchdogGeneration.fetch_add(1);
    Zoom takeZoom;
    {
        std::lock_guard guard(m_zoomLock);
        takeZoom = m_latchedZoom.value_or(m_zoom);
        m_latchedZoom.reset();
    }
    setPublishedRecording(false);
    if (m_videoStalled) {
        m_videoStalled = false;
        emit videoStalledChanged(false);
    }
    auto stopped = std::make_shared<StoppedTake>();
    stopped->take = m_takeGeneration;
    // A fault that took the take first and ends it before this Stop comes
    // back from the writer queue leaves its end to this Stop.
    if (m_stopsOnTheirWay.size() >= kFaultEndsKept)
        m_stopsOnTheirWay.pop_front();
    m_stopsOnTheirWay.push_back(stopped->take);
    stopped->path = m_outputURL;
    stopped->cutoffNs = cutoff;
    stopped->soundDeadline = std::chrono::steady_clock::now() + lateSoundWait;
    stopped->done = std::move(done);
    stopped->lateSound = m_lateSound;
    stopped->lateWindow = std::move(lateWindow);
    stopped->finishes = m_finishes;
    stopped->recorder = m_self;
    stopped->refusedPictures = m_refusedPictures;
    stopped->zoom = takeZoom;
    // Behind the pictures and sound the take still has queued: then the
    // take goes to its own finish and the writer queue to the next take.
    m_writerQueue->async([this, stopped] {
        // From here a picture captured by its stop is the stopped take's or
        // nobody's, never the next take's.
        if (stopped->cutoffNs > m_handedOverStopNs) {
            m_handedOverStopNs = stopped->cutoffNs;
            m_handedOverStopPath = stopped->path;
            m_handedOverSeamSaid = false;
        }
        if (!handOverStoppedTake(*stopped)) {
            // Nothing of the take is written: its refused frames go.
            (void)m_refusedPictures->close(stopped->take);
            if (m_queueTake == stopped->take)
                m_queueTake = 0;
            stopped->lateSound->close(stopped->lateWindow);
            // Mirror: finished after the master, on its own disk's time.
            m_mirror->finish();
            resetTakeOnQueue();
            // The take's fault got here first: the take's end is its
            // fault's, and the Stop is answered from it.
            const bool faultEnded = m_faultEndedTake != 0 && m_faultEndedTake == stopped->take;
            publish([stopped, faultEnded](RecordingManager& self) {
                self.stoppedTakeComposed();
                if (faultEnded) {
                    std::erase(self.m_stopsOnTheirWay, stopped->take);
                    self.stopMeetsFaultEnd(stopped->take, std::move(stopped->done));
                    return;
                }
                self.stoppedTakeFinished(stopped->take, self.m_pictureLoss, std::nullopt, stopped->path, false,
                                         std::move(stopped->done));
            });
            return;
        }
        resetTakeOnQueue();
        startFinish(std::move(stopped));
    });
}

void RecordingManager::startFinish(std::shared_ptr<StoppedTake> stopped)
{
    // From here the take's sound path answers to the take alone: a failed
    // input shows in its finish, and its blocks feed its own mirror.
    stopped->audio->setOnTrackWriteFailed([name = QFileInfo(stopped->path).fileName()](const QString& reason) {
        applog::error(finishCategory(), QStringLiteral("%1 lost sound at its end: %2").arg(name, reason), true);
    });
    // Sound captured before the stop that comes after it says its silence
    // as the stopped take's, ahead of the take's end (stoppedTakeFinished).
    stopped->audio->setOnUnheard([recorder = stopped->recorder, take = stopped->path](const QString& label, double start,
                                                                                     double seconds) {
        runOnMain([recorder, take, label, start, seconds] {
            if (recorder)
                emit recorder->soundUnheard(take, label, start, seconds);
        });
    });
    stopped->audio->setMirror([mirror = stopped->mirror.get()](int trackIndex, const AudioBuffer& block) {
        if (trackIndex < 0)
            mirror->appendLTC(block);
        else
            mirror->appendAudio(trackIndex, block);
    });
    {
        std::lock_guard guard(m_finishes->lock);
        ++m_finishes->running;
    }
    // The queue goes with its last work: its thread ends by itself.
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.writer.finish"));
    queue->async([stopped = std::move(stopped), queue]() mutable {
        (void)RealtimeThreadPriority::shared().applyToCurrentThread(RealtimeThreadPriority::Role::writer);
        finishStoppedTake(*stopped);
        const std::shared_ptr<Finishes> finishes = stopped->finishes;
        stopped.reset();
        {
            std::lock_guard guard(finishes->lock);
            --finishes->running;
        }
        finishes->ended.notify_all();
        queue.reset();
    });
}

bool RecordingManager::handOverStoppedTake(StoppedTake& stopped)
{
    // A finish already under way (after a writer fault) is not started twice.
    if (m_isFinishingWriter || !m_writer.writer)
        return false;
    const MovieWriter::Status status = m_writer.writer->status();
    if (status != MovieWriter::Status::writing) {
        const std::optional<Error> error = m_writer.writer->error();
        applog::error(finishCategory(),
                      QStringLiteral("stop: writer not in writing state (status %1): %2")
                          .arg(int(status))
                          .arg(error ? error->message : QStringLiteral("no error detail")),
                      true);
        m_writer = {};
        m_timing.reset();
        return false;
    }
    // The frames refused before the writer queue so far are the take's
    // loss as it is handed over; those refused later its finish counts.
    takeRefusedBacklog(stopped.take);
    if (m_queueTake == stopped.take)
        m_queueTake = 0;
    if (m_timing.startPTS())
        stopped.firstPictureSeconds = m_timing.startPTS()->seconds();
    stopped.writer = std::exchange(m_writer, {});
    stopped.heldPictures = std::exchange(m_heldPictures, {});
    m_heldRetryQueued = false;
    stopped.audio = std::exchange(m_audioPath, makeAudioPath());
    // The take joins the finishing takes' budget with its writer and the
    // pictures and sound it keeps for it before the recorder's picture bound
    // (VideoBacklog) lets them go, so they are counted in one or the other at
    // every moment: parallel stops cannot overdraw the budget between the
    // two. Nothing here waits on an older take's writer (the budget reads
    // and trims what each holds under their own short locks).
    // Of the held pictures it takes only what the budget has room for (the
    // recorder's bound allows more than it): the newest beyond it are let go
    // here, lost at the stop as a writer's refusal would lose them, so the
    // finishing takes never hold more than the budget even for a moment.
    // The room the writers given up for it are still freeing (a moment
    // later, on their finishing threads) is waited for by its own finish,
    // never here: the writer queue is the next take's.
    std::size_t room = 0;
    std::size_t pending = 0;
    stopped.admission = TakeFinishing::admitWithRoom(*stopped.writer.writer, stopped.audio->heldBytes(),
                                                     stopped.heldPictures.frameBytes(), room, pending);
    // The next take's pictures have the whole bound from here. The held
    // pictures are counted as being let go before they leave it, those
    // beyond the room until they are gone, so none lives counted nowhere
    // (the kept ones are in the budget already). They are lost here, said,
    // and handed back to the system by the take's finish: many full-size
    // pictures take a while to free on a busy computer, never the writer
    // queue's, which the next take needs at once.
    const auto held = std::int64_t(stopped.heldPictures.frameBytes());
    *m_picturesLettingGo += held;
    stopped.heldPictures.forEach([this](const HeldPictures::Picture& picture) { m_videoBacklog.left(picture.bytes); });
    std::int64_t beyond = 0;
    letGoBeyondRoom(stopped.heldPictures, room + pending, *stopped.writer.writer, m_takePictureLoss,
                    pictureDuration(), QStringLiteral("its stop"),
                    [&stopped, &beyond](const HeldPictures::Picture& picture) {
                        stopped.lettingGo.push_back(picture.frame);
                        beyond += std::int64_t(HeldPictures::frameBytes(picture));
                    });
    // Those kept past the room granted wait for theirs on the take's finish,
    // counted here until then.
    const std::size_t kept = stopped.heldPictures.frameBytes();
    stopped.awaitingRoom = kept - std::min(kept, room);
    stopped.roomGranted = room;
    *m_picturesLettingGo -= held - beyond - std::int64_t(stopped.awaitingRoom);
    stopped.lettingGoBytes = beyond;
    stopped.lettingGoCount = m_picturesLettingGo;
    // What it keeps for its writer the budget may take back from here, while
    // that writer is held up by its folder and a newer take comes in (once
    // its finish has its room, when it waits for some).
    if (stopped.awaitingRoom == 0)
        allowReclaim(stopped);
    stopped.mirror = std::exchange(m_mirror, makeMirror());
    stopped.pictureLoss = m_takePictureLoss;
    stopped.lastPictureEnd = m_lastPictureEnd;
    stopped.lastVideoSecs = m_lastVideoSecs;
    stopped.frameRate = m_pendingFPS;
    stopped.syncer = m_fileSyncer;
    // A take a fault ended has no picture on its way: its capture ended with it.
    if (!stopped.fault)
        openLatePictures(stopped);
    m_timing.reset();
    m_newestCaptureNs.reset();
    m_previousCaptureNs.reset();
    return true;
}

void RecordingManager::openLatePictures(StoppedTake& stopped)
{
    // A take whose feed gave a picture within the seam before its stop
    // keeps its window, so a picture captured by its stop is its own however
    // the feed ran; only one whose feed gave a picture within
    // kLatePictureSpan before the stop has one on its way to be waited for.
    if (!m_newestCaptureNs || *m_newestCaptureNs >= stopped.cutoffNs
        || !inStopSeam(*m_newestCaptureNs, stopped.cutoffNs))
        return;
    const bool live = stopped.cutoffNs - *m_newestCaptureNs <= std::chrono::nanoseconds(kLatePictureSpan).count();
    auto late = std::make_shared<LatePictures>();
    late->path = stopped.path;
    late->afterNs = *m_newestCaptureNs;
    late->cutoffNs = stopped.cutoffNs;
    late->deadline = std::chrono::steady_clock::now() + lateSoundWait;
    late->frameRate = stopped.frameRate > 0 ? stopped.frameRate : 25.0;
    // The feed's own picture length where two pictures tell it, else the take's.
    const std::int64_t length = m_previousCaptureNs && *m_previousCaptureNs < *m_newestCaptureNs
        ? *m_newestCaptureNs - *m_previousCaptureNs
        : std::int64_t(1e9 / late->frameRate);
    late->pictureDue = live && late->afterNs + length <= late->cutoffNs;
    late->timing = m_timing;
    late->zoom = stopped.zoom;
    late->cleanMirror = stopped.mirror && stopped.mirror->takesCleanPictures();
    stopped.latePictures = late;
    std::lock_guard guard(m_lateTakes->lock);
    // The windows of takes long ended whose feed never passed their stop go
    // first: a handful is all a feed that comes back late can need.
    auto& takes = m_lateTakes->takes;
    while (takes.size() >= 4)
        takes.erase(takes.begin());
    takes.push_back(std::move(late));
    m_lateTakes->count = int(takes.size());
}

void RecordingManager::feedReached(const MediaTime& capture)
{
    if (m_lateTakes->count.load() == 0 || !capture.isValid())
        return;
    const std::int64_t captured = capture.convertedTo(MediaTime::kNanosecondScale).value;
    std::vector<std::shared_ptr<LatePictures>> passed;
    {
        std::lock_guard guard(m_lateTakes->lock);
        for (const std::shared_ptr<LatePictures>& late : m_lateTakes->takes)
            if (captured > late->cutoffNs && !late->passQueued.exchange(true))
                passed.push_back(late);
    }
    // Behind the pictures this thread queued before this one: every late
    // picture of the take has reached the writer queue by then.
    for (std::shared_ptr<LatePictures>& late : passed)
        onWriterQueue([this, late = std::move(late)] {
            {
                std::lock_guard guard(late->lock);
                late->passed = true;
            }
            late->changed.notify_all();
            std::lock_guard guard(m_lateTakes->lock);
            std::lock_guard lateGuard(late->lock);
            if (late->stage == LatePictures::Stage::ended) {
                std::erase(m_lateTakes->takes, late);
                m_lateTakes->count = int(m_lateTakes->takes.size());
            }
        });
}

std::shared_ptr<RecordingManager::LatePictures> RecordingManager::lateTakeOf(const MediaTime& capture)
{
    if (m_lateTakes->count.load() == 0 || !capture.isValid())
        return nullptr;
    const std::int64_t captured = capture.convertedTo(MediaTime::kNanosecondScale).value;
    std::lock_guard guard(m_lateTakes->lock);
    for (const std::shared_ptr<LatePictures>& late : m_lateTakes->takes)
        if (late->holds(captured))
            return late;
    return nullptr;
}

void RecordingManager::takeLatePicture(const std::shared_ptr<LatePictures>& late, const VideoSample& sample,
                                       const OverlayStateRef& givenOverlay)
{
    LatePictures& take = *late;
    if (!sample.image)
        return;
    const auto stamp = take.timing.stamp(sample.presentationTime, hostNow());
    if (!stamp)
        return;
    const VideoFrame& source = *sample.image;
    const QRect crop = ProgrammeVideoPath::cropRect(source.width(), source.height(), take.zoom.factor, take.zoom.center);
    VideoFrame picture = m_videoPath.compose(source, crop, imageAdjustment());
    LatePictures::Picture arrived;
    if (!picture.isNull()) {
        OverlayStateRef overlayState = givenOverlay;
        std::shared_ptr<RecordingOverlay> overlay;
        {
            std::lock_guard guard(m_overlayStateLock);
            if (!overlayState)
                overlayState = m_latestOverlayState;
            overlay = m_overlay;
        }
        if (take.cleanMirror) {
            VideoFrame clean = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, picture.width(), picture.height());
            if (!clean.isNull()) {
                ProgrammeVideoPath::copyPixels(picture, clean, {});
                arrived.clean = std::move(clean);
            }
        }
        if (overlayState && overlay)
            overlay->composite(*overlayState, picture);
    }
    arrived.held = {picture, stamp->output, stamp->seconds, 0};
    bool lostHere = false;
    {
        std::lock_guard guard(take.lock);
        if (take.stage == LatePictures::Stage::writing && !picture.isNull())
            take.pictures.push_back(std::move(arrived));
        else if (take.stage == LatePictures::Stage::ended)
            lostHere = true;
        else
            take.lost.push_back(stamp->seconds);
    }
    take.changed.notify_all();
    if (lostHere)
        applog::warn(finishCategory(),
                     QStringLiteral("A picture of %1 captured before its stop reached the recorder after the take "
                                    "was finished: its picture at %2 s is lost")
                         .arg(QFileInfo(take.path).fileName(), QString::number(stamp->seconds, 'f', 2)),
                     true);
}

void RecordingManager::takeLatePictures(StoppedTake& stopped)
{
    if (!stopped.latePictures)
        return;
    LatePictures& late = *stopped.latePictures;
    std::deque<LatePictures::Picture> arrived;
    {
        std::unique_lock guard(late.lock);
        // Until the feed passed the stop: every picture captured before it
        // has reached the writer queue then.
        (void)late.changed.wait_until(guard, late.deadline, [&] { return late.passed || !late.pictureDue; });
        arrived = std::exchange(late.pictures, {});
        late.stage = LatePictures::Stage::writerClosed;
    }
    // Held under the lock the budget takes them back under.
    std::lock_guard heldGuard(stopped.reclaimable.shared->lock);
    // Counted before they are held.
    std::size_t arrivedBytes = 0;
    for (const LatePictures::Picture& picture : arrived)
        arrivedBytes += HeldPictures::frameBytes(picture.held);
    if (arrivedBytes > 0)
        stopped.admission.keeps(stopped.heldPictures.frameBytes() + arrivedBytes
                                + (stopped.audio ? stopped.audio->heldBytes() : 0));
    for (LatePictures::Picture& picture : arrived) {
        if (stopped.mirror)
            stopped.mirror->appendVideo(picture.clean ? *picture.clean : picture.held.frame, picture.held.output);
        stopped.lastVideoSecs = std::max(stopped.lastVideoSecs, picture.held.seconds);
        stopped.heldPictures.hold(std::move(picture.held));
    }
}

void RecordingManager::closeLatePictures(StoppedTake& stopped)
{
    if (!stopped.latePictures)
        return;
    LatePictures& late = *stopped.latePictures;
    std::vector<double> lost;
    {
        std::lock_guard guard(late.lock);
        lost = std::exchange(late.lost, {});
        late.stage = LatePictures::Stage::ended;
    }
    if (lost.empty())
        return;
    const double duration = 1.0 / late.frameRate;
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    for (const double seconds : lost)
        (void)stopped.pictureLoss.refused(seconds, duration, now, false);
    applog::warn(finishCategory(),
                 QStringLiteral("%1 pictures of %2 captured before its stop reached the recorder once its movie was "
                                "being finished and are lost: %3")
                     .arg(lost.size())
                     .arg(QFileInfo(stopped.path).fileName(), stopped.pictureLoss.summary().causeText()),
                 true);
}

void RecordingManager::allowReclaim(StoppedTake& stopped)
{
    {
        std::lock_guard guard(stopped.reclaimable.shared->lock);
        stopped.reclaimable.shared->pictures = &stopped.heldPictures;
    }
    stopped.admission.setReclaim(reclaimOf(stopped.reclaimable.shared, stopped.path));
}

void RecordingManager::finishStoppedTake(StoppedTake& stopped)
{
    // What its hand-over found no room for goes first, here.
    stopped.lettingGo = {};
    if (stopped.lettingGoCount)
        *stopped.lettingGoCount -= std::exchange(stopped.lettingGoBytes, 0);
    // The room the older takes given up for it are still freeing, waited for
    // here (a moment, 2 s at most), not on the writer queue: the held
    // pictures it still finds no room for then are lost at its stop.
    if (stopped.awaitingRoom > 0) {
        const std::size_t more = stopped.admission.awaitRoom(stopped.awaitingRoom);
        letGoBeyondRoom(stopped.heldPictures, stopped.roomGranted + more, *stopped.writer.writer, stopped.pictureLoss,
                        1.0 / (stopped.frameRate > 0 ? stopped.frameRate : 25.0), QStringLiteral("its stop"), {});
        if (stopped.lettingGoCount)
            *stopped.lettingGoCount -= std::int64_t(std::exchange(stopped.awaitingRoom, 0));
        allowReclaim(stopped);
    }
    // Counted in the finishing takes' budget since its handover (with the
    // pictures and sound it keeps for its writer).
    // Pictures captured before the stop that are still on their way come
    // first (the sound then covers them too), then such sound.
    takeLatePictures(stopped);
    // The take draws no more overlay: its finish may wait on its folder.
    runOnMain([recorder = stopped.recorder] {
        if (recorder)
            recorder->stoppedTakeComposed();
    });
    takeLateSound(stopped);
    stopped.lateSound->close(stopped.lateWindow);
    {
        std::lock_guard guard(stopped.reclaimable.shared->lock);
        stopped.admission.keeps(stopped.heldPictures.frameBytes() + stopped.audio->heldBytes());
    }
    // So do the frames captured before the stop that the writer queue had no
    // room for on their way after the take was handed over; from here on a
    // frame refused in the take's window is no take's.
    takeRefusedAfterHandOver(stopped);
    // Held pictures, delayed and held sound go in before the inputs close.
    // Each picture leaves the take's count as it leaves for the writer (which
    // counts it then), so the older takes give up no more than is held.
    // What it keeps is counted from the pictures still held each time (the
    // budget may have taken some back meanwhile).
    const std::size_t soundKept = stopped.audio->heldBytes();
    const double pictureLength = 1.0 / (stopped.frameRate > 0 ? stopped.frameRate : 25.0);
    finishHeldPictures(stopped.heldPictures, *stopped.writer.writer, stopped.writer.videoInput, stopped.pictureLoss,
                       stopped.lastPictureEnd, pictureLength,
                       [&](const HeldPictures::Picture&) {
                           stopped.admission.keeps(stopped.heldPictures.frameBytes() + soundKept);
                       },
                       &stopped.reclaimable.shared->lock);
    // Those the budget took back are the take's loss; none is taken back
    // from here.
    endReclaim(*stopped.reclaimable.shared, stopped.pictureLoss, pictureLength);
    stopped.audio->finish(stopped.lastVideoSecs, stopped.frameRate);
    // What its writer did not take of them is the take's no more.
    stopped.audio.reset();
    stopped.admission.keeps(0);
    const auto landing = std::make_shared<LateLanding>(stopped.recorder);
    const std::optional<TakeFinishing::Outcome> outcome =
        finishWithinBound(std::move(stopped.writer.writer), stopped.syncer,
                          stopped.fault ? QStringLiteral("the fault") : QStringLiteral("the stop"),
                          stopped.pictureLoss, stopped.lastPictureEnd, landing, std::move(stopped.admission));
    stopped.writer = {};
    // What came once the writer took no more is the take's loss too.
    closeLatePictures(stopped);
    std::optional<QString> finished;
    if (outcome) {
        finished = verifyFinishedFile(*outcome, stopped.pictureLoss.summary());
        // What the take lost is final now (the finished handlers read it).
        stopped.pictureLoss.ended(stopped.lastPictureEnd);
    }
    // Mirror: finished after the master, on its own disk's time.
    stopped.mirror->finish();
    // A take a fault ended goes to the Bin when nothing of it reached its
    // file (looked at here: its folder may not answer); an unfinished one is
    // kept for its folder.
    const bool binned = stopped.fault && outcome
        && UnplayableTakeBin::discardUnplayableTake(stopped.path, false, stopped.faultElapsed);
    runOnMain([recorder = stopped.recorder, take = stopped.take, loss = stopped.pictureLoss.summary(), finished,
               path = stopped.path, unfinished = !outcome, done = std::move(stopped.done), fault = stopped.fault,
               binned]() mutable {
        if (!recorder)
            return;
        if (fault)
            recorder->faultedTakeFinished(take, loss, path, unfinished, binned);
        else
            recorder->stoppedTakeFinished(take, loss, std::move(finished), path, unfinished, std::move(done));
    });
    // Its late finish lands after its end is told (a finish that ended
    // while this one gave up lands at once, behind it on the main thread).
    if (!outcome)
        landing->lossKnown(stopped.pictureLoss.summary());
}

void RecordingManager::takeRefusedAfterHandOver(StoppedTake& stopped)
{
    const std::vector<MediaTime> refused = stopped.refusedPictures->close(stopped.take);
    if (!stopped.firstPictureSeconds)
        return;
    const double start = *stopped.firstPictureSeconds;
    const double duration = 1.0 / (stopped.frameRate > 0 ? stopped.frameRate : 25.0);
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::int64_t lost = 0;
    for (const MediaTime& capture : refused)
        if (capture.isValid() && capture.seconds() >= start) {
            (void)stopped.pictureLoss.refused(capture.seconds() - start, duration, now, false);
            ++lost;
        }
    if (lost > 0)
        applog::warn(finishCategory(),
                     QStringLiteral("%1 pictures of %2 captured before its stop found the writer queue full and are "
                                    "lost: %3")
                         .arg(lost)
                         .arg(QFileInfo(stopped.path).fileName(), stopped.pictureLoss.summary().causeText()),
                     true);
}

void RecordingManager::tellFinishedTakesLoss(std::uint64_t take, const TakePictureLoss::Summary& loss,
                                             const QString& takePath, bool unfinished)
{
    // Its finishing steps read its own loss, whatever take records by now.
    if (loss.take == takePath)
        m_stoppedTakeLosses[takePath] = loss;
    // Its sound's gaps are all told: they go into its record before it is saved.
    emit soundUnheardEnded(takePath, unfinished);
    if (loss.take == takePath)
        emit stoppedTakeLossEnded(loss);
    // The take's loss is shown unless a later take has begun its own.
    if (take == m_takeGeneration && !(m_pictureLoss == loss)) {
        m_pictureLoss = loss;
        emit pictureLossChanged(loss);
    }
}

void RecordingManager::stoppedTakeFinished(std::uint64_t take, const TakePictureLoss::Summary& loss,
                                           std::optional<QString> finished, const QString& takePath, bool unfinished,
                                           std::function<void(std::optional<QString>)> done)
{
    std::erase(m_stopsOnTheirWay, take);
    tellFinishedTakesLoss(take, loss, takePath, unfinished);
    resetAfterStop(std::move(finished), take, takePath, unfinished, std::move(done));
}

std::shared_ptr<RecordingManager::StoppedTake> RecordingManager::handOverFaultedTake(double elapsed)
{
    auto stopped = std::make_shared<StoppedTake>();
    stopped->take = m_queueTake;
    stopped->path = m_writer.writer->path();
    stopped->cutoffNs = m_clock.now().count();
    stopped->soundDeadline = std::chrono::steady_clock::now();
    stopped->lateSound = m_lateSound;
    stopped->finishes = m_finishes;
    stopped->recorder = m_self;
    stopped->refusedPictures = m_refusedPictures;
    stopped->fault = true;
    stopped->faultElapsed = elapsed;
    if (!handOverStoppedTake(*stopped))
        return nullptr;
    // Its finish starts once the work that met the fault is over (its sound
    // path may be the caller): then it is the take's alone.
    m_writerQueue->async([this, stopped] { startFinish(stopped); });
    return stopped;
}

void RecordingManager::faultedTakeSealing()
{
    // As a stopped take: finalizing until its finishing steps are done, and
    // no longer recording, so a Record starts the next take at once.
    ++m_finalizingTakes;
    ++m_faultedTakesFinishing;
    ++m_stoppedTakesComposing;
    m_overlayCachesReleased = false;
    setPublishedFinalizing(true);
    setPublishedRecording(false);
    if (m_videoStalled) {
        m_videoStalled = false;
        emit videoStalledChanged(false);
    }
}

void RecordingManager::faultedTakeFinished(std::uint64_t take, const TakePictureLoss::Summary& loss,
                                           const QString& takePath, bool unfinished, bool binned)
{
    const auto ended = [this, takePath] {
        m_finalizingTakes = std::max(0, m_finalizingTakes - 1);
        m_faultedTakesFinishing = std::max(0, m_faultedTakesFinishing - 1);
        setPublishedFinalizing(m_finalizingTakes > 0);
        m_stoppedTakeLosses.erase(takePath);
        HeapPolicy::releaseFreedMemory();
    };
    if (binned) {
        // Known as kept nothing of before anyone saves its record: that
        // save's end lets its mark go only for such a take.
        faultedTakeNotKept(takePath, notKeptText(QStringLiteral("its writer failed"), takePath, NotKept::binned));
        // Whoever keeps its record (a next take may hold the cue state by
        // now) starts saving it beside its path.
        emit faultedTakeEnded(takePath, false, unfinished);
        // In the Bin: its end is told, with no record to save.
        emit soundUnheardEnded(takePath, false);
        // Marked until its cues are saved beside its path.
        m_writerQueue->async([this, take, takePath, ended] {
            m_defaults.synchronize();
            publish([take, ended](RecordingManager& self) {
                (void)self.faultEndAnswered(take, std::nullopt);
                ended();
            });
        });
        return;
    }
    // Its own loss and its sound's gaps are told first: whoever keeps its
    // record (a next take may hold the cue state by now) reads that loss and
    // files those gaps in it, then starts saving it before its finishing
    // steps look for that save.
    tellFinishedTakesLoss(take, loss, takePath, unfinished);
    emit faultedTakeEnded(takePath, true, unfinished);
    // Kept: its finishing steps, then sealed and finished.
    m_takeReports.add(takePath, [this, take, takePath, unfinished, ended](bool saved) {
        releaseTakeMarker(takePath, saved, unfinished, [this, take, takePath, unfinished, ended] {
            sealedTakeEnded(take, takePath, unfinished);
            ended();
        });
    });
}

void RecordingManager::sealedTakeEnded(std::uint64_t take, const QString& path, bool unfinished)
{
    const std::optional<QString> finished = unfinished ? std::nullopt : std::make_optional(path);
    switch (faultEndAnswered(take, finished)) {
    case FaultEndAnswer::answered:
        // The Stop that met its fault was told its end: finished as a
        // stopped take.
        if (finished && m_onFinished)
            m_onFinished(*finished);
        return;
    case FaultEndAnswer::held:
        // The Stop on its way reports it.
        return;
    case FaultEndAnswer::none:
        break;
    }
    if (m_onSegmentSealed)
        m_onSegmentSealed(path);
    if (m_onFinished)
        m_onFinished(path);
}

void RecordingManager::faultEndBegins(std::uint64_t take)
{
    if (take == 0)
        return;
    // The oldest with no Stop waiting nor on its way makes room; one whose
    // Stop waits is answered by its own finish, which is bounded, and one
    // held for a Stop on its way (at most the Stops on their way) is
    // reported by that Stop.
    if (m_faultEnds.size() >= kFaultEndsKept) {
        const auto old = std::find_if(m_faultEnds.begin(), m_faultEnds.end(),
                                      [](const FaultEnd& end) { return !end.stop && !end.held; });
        if (old != m_faultEnds.end())
            m_faultEnds.erase(old);
    }
    m_faultEnds.push_back(FaultEnd{take, std::nullopt, {}});
}

void RecordingManager::stopMeetsFaultEnd(std::uint64_t take, std::function<void(std::optional<QString>)> done)
{
    // The Stop's intent holds: no restart after the fault records again.
    m_encoderRecovery->cancelEncoderRestart();
    const auto found = std::find_if(m_faultEnds.begin(), m_faultEnds.end(),
                                    [take](const FaultEnd& end) { return end.take == take; });
    const auto answer = [this](std::optional<QString> finished, std::function<void(std::optional<QString>)> done) {
        m_finalizingTakes = std::max(0, m_finalizingTakes - 1);
        setPublishedFinalizing(m_finalizingTakes > 0);
        if (done)
            done(std::move(finished));
    };
    if (found == m_faultEnds.end()) {
        // Its end was told long ago and forgotten: the take is none of this Stop's.
        answer(std::nullopt, std::move(done));
        return;
    }
    if (found->finished) {
        const std::optional<QString> finished = *found->finished;
        const bool held = found->held;
        m_faultEnds.erase(found);
        answer(finished, std::move(done));
        // Its end waited for this Stop: finished as a stopped take, once.
        if (held && finished && m_onFinished)
            m_onFinished(*finished);
        return;
    }
    // Counted as finalizing (the Stop's own count) until it is answered.
    found->stop = done ? std::move(done) : [](std::optional<QString>) {};
}

RecordingManager::FaultEndAnswer RecordingManager::faultEndAnswered(std::uint64_t take,
                                                                    std::optional<QString> finished)
{
    const auto found = std::find_if(m_faultEnds.begin(), m_faultEnds.end(),
                                    [take](const FaultEnd& end) { return end.take == take; });
    if (found == m_faultEnds.end())
        return FaultEndAnswer::none;
    if (!found->stop) {
        // A Stop may still reach it in this turn of the main thread; one
        // pressed already and on its way reports it when it comes.
        found->finished = finished;
        found->held = std::find(m_stopsOnTheirWay.begin(), m_stopsOnTheirWay.end(), take) != m_stopsOnTheirWay.end();
        return found->held ? FaultEndAnswer::held : FaultEndAnswer::none;
    }
    std::function<void(std::optional<QString>)> done = std::move(found->stop);
    m_faultEnds.erase(found);
    m_finalizingTakes = std::max(0, m_finalizingTakes - 1);
    setPublishedFinalizing(m_finalizingTakes > 0);
    done(std::move(finished));
    return FaultEndAnswer::answered;
}

void RecordingManager::faultedTakeNotKept(const QString& path, const QString& why)
{
    std::erase_if(m_notKeptTakes, [&path](const auto& kept) { return kept.first == path; });
    if (m_notKeptTakes.size() >= kFaultEndsKept)
        m_notKeptTakes.pop_front();
    m_notKeptTakes.emplace_back(path, why);
}

QString RecordingManager::notKeptText(const QString& reason, const QString& path, NotKept fate)
{
    // A fault said as a sentence runs on here.
    QString fault = reason;
    while (fault.endsWith(QLatin1Char('.')))
        fault.chop(1);
    const QString file = QFileInfo(path).fileName();
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    switch (fate) {
    case NotKept::removed:
        return QStringLiteral("%1: nothing of its picture was kept, its file %2 in %3 was removed")
            .arg(fault, file, folder);
    case NotKept::binned:
        return QStringLiteral("%1: nothing of its picture was kept, what its file %2 in %3 held does not play and "
                              "was moved to the Bin")
            .arg(fault, file, folder);
    case NotKept::neverWritten:
        break;
    }
    return QStringLiteral("%1: nothing of its picture was kept, no picture reached its file %2 in %3")
        .arg(fault, file, folder);
}

void RecordingManager::notKeptTakesRecordSaved(const QString& path)
{
    const bool notKept = std::any_of(m_notKeptTakes.begin(), m_notKeptTakes.end(),
                                     [&path](const auto& kept) { return kept.first == path; });
    // A take writing into that path again (the encoder's restart) has a
    // mark of its own.
    if (!notKept || (isRecording() && m_outputURL == path))
        return;
    m_writerQueue->async([this, path] {
        TakeMarks::release(m_defaults, path);
        m_defaults.synchronize();
    });
}

TakePictureLoss::Summary RecordingManager::pictureLossOf(const QString& take) const
{
    if (const auto found = m_stoppedTakeLosses.find(take); found != m_stoppedTakeLosses.end())
        return found->second;
    for (const auto& [path, why] : m_notKeptTakes)
        if (!take.isEmpty() && path == take) {
            TakePictureLoss::Summary lost;
            lost.take = path;
            lost.folder = QFileInfo(path).absolutePath();
            lost.notKept = why;
            return lost;
        }
    if (!take.isEmpty() && m_pictureLoss.take == take)
        return m_pictureLoss;
    return {};
}

std::size_t RecordingManager::lateSoundBytes() const
{
    std::lock_guard guard(m_lateSound->lock);
    return m_lateSound->storedBytes;
}

void RecordingManager::takeLateSound(StoppedTake& stopped)
{
    // A take a fault ended has no window: its capture ended with it.
    if (!stopped.writer.writer || !stopped.lateWindow)
        return;
    const double fps = stopped.frameRate > 1 ? stopped.frameRate : 25;
    const double pictureEnd = stopped.lastVideoSecs + 1.0 / fps;
    // Sound captured before the stop, and after it up to the end of the
    // take's last picture (that picture's own sound).
    std::int64_t lastNs = stopped.cutoffNs;
    if (const std::optional<MediaTime> start = stopped.audio->startPTS())
        lastNs = std::max<std::int64_t>(lastNs, start->convertedTo(MediaTime::kNanosecondScale).value
                                      + std::llround(pictureEnd * 1e9) - 1);
    LateSound& late = *stopped.lateSound;
    LateSound::Window& window = *stopped.lateWindow;
    std::unique_lock guard(late.lock);
    // What arrived in the take's window, in its order, up to its end; the
    // rest of its tail is the next take's, which has its own copy.
    const auto writeArrived = [&] {
        while (!window.buffers.empty()) {
            // The store's count lets go of it here; its samples live on
            // until it is written (another window may still hold them).
            const std::shared_ptr<LateSound::Block> arrived = std::move(window.buffers.front());
            window.buffers.pop_front();
            late.letGo(window, *arrived);
            if (arrived->buffer.presentationTime().convertedTo(MediaTime::kNanosecondScale).value > lastNs)
                continue;
            guard.unlock();
            stopped.audio->write(arrived->buffer, arrived->deviceUID);
            guard.lock();
        }
    };
    for (;;) {
        writeArrived();
        if (!stopped.audio->awaitsSoundUntil(pictureEnd))
            return;
        if (late.arrived.wait_until(guard, stopped.soundDeadline) == std::cv_status::timeout) {
            writeArrived();
            return;
        }
    }
}

std::optional<TakeFinishing::Outcome> RecordingManager::finishWithinBound(
    std::unique_ptr<MovieWriter> writer, const FinishedTakeCheck::Syncer& syncer, const QString& moment,
    TakePictureLoss& loss, const std::optional<double>& lastPictureEnd, const std::shared_ptr<LateLanding>& landing,
    TakeFinishing::Admission admission)
{
    // The movie is finished on a thread of its own: a folder that takes no
    // writes holds that thread, never the caller's queue. Past the bound the
    // take ends unfinished, its picture still in memory counted as lost.
    const MovieWriter::WrittenExtent written = writer->writtenExtent();
    const QString takeName = QFileInfo(writer->path()).fileName();
    const QString folder = loss.summary().folder;
    std::optional<TakeFinishing::Outcome> finished = TakeFinishing::finishWithin(
        std::move(writer), syncer, kFinishBound, [takeName, folder, moment, landing](const TakeFinishing::Outcome& late) {
            reportLateFinish(takeName, folder, moment, late);
            landing->finishEnded(late);
        },
        std::move(admission));
    if (!finished) {
        loss.unfinished(written.seconds, written.pictures, lastPictureEnd);
        reportUnfinished(takeName, moment, written, loss.summary());
    }
    return finished;
}

void RecordingManager::reportUnfinished(const QString& takeName, const QString& moment,
                                        const MovieWriter::WrittenExtent& written, const TakePictureLoss::Summary& loss)
{
    // What was dropped while the folder took no writes is gone; what the
    // writer still holds is lost only if the folder never takes it.
    applog::error(finishCategory(),
                  QStringLiteral("Recording not finished: the recording folder %1 took no writes for %2 s after %3; "
                                 "%4 holds its picture up to %5 s; of the %6 s of picture (%7 pictures) missing %8, "
                                 "%9 s (%10 pictures) were dropped while the folder took no writes and are lost, and "
                                 "%11 s (%12 pictures) are held in memory, lost unless the folder takes writes again")
                      .arg(loss.folder, QString::number(std::chrono::duration<double>(kFinishBound).count(), 'f', 0),
                           moment, takeName, QString::number(written.seconds, 'f', 2),
                           QString::number(loss.seconds, 'f', 2))
                      .arg(loss.pictures)
                      .arg(loss.holesText(), QString::number(loss.seconds - loss.heldSeconds, 'f', 2))
                      .arg(loss.pictures - loss.heldPictures)
                      .arg(QString::number(loss.heldSeconds, 'f', 2))
                      .arg(loss.heldPictures),
                  true);
}

void RecordingManager::reportLateFinish(const QString& takeName, const QString& folder, const QString& moment,
                                        const TakeFinishing::Outcome& late)
{
    const QString dropped = late.dropped.pictures > 0
        ? QStringLiteral(", except its last %1 s (%2 pictures), dropped to keep the unfinished takes within memory")
              .arg(QString::number(late.dropped.seconds, 'f', 2), QString::number(late.dropped.pictures))
        : QString();
    if (late.status == MovieWriter::Status::completed && late.check.onDisk())
        applog::warn(finishCategory(),
                     QStringLiteral("%1 was finished after %2, once the recording folder %3 took writes again: "
                                    "the picture it held in memory reached the file%4 (its cues are in the record "
                                    "saved beside it)")
                         .arg(takeName, moment, folder, dropped),
                     true);
    else
        applog::error(finishCategory(),
                      QStringLiteral("%1 could not be finished after %2: %3; the picture it held in memory is "
                                     "lost")
                          .arg(takeName, moment,
                               late.error ? late.error->message
                                          : late.check.syncError.value_or(QStringLiteral("not on the disk"))),
                      true);
}

std::optional<MovieWriter::WrittenExtent> RecordingManager::pictureExtentOf(const QString& path)
{
    const std::optional<MovieTrack> track = MovieReader::pictureTrack(path);
    if (!track || !track->end.isValid())
        return std::nullopt;
    MovieWriter::WrittenExtent extent;
    // In the take's own time, as its cues are.
    extent.seconds = track->end.seconds();
    extent.pictures = std::int64_t(std::llround(extent.seconds * track->nominalFrameRate));
    return extent;
}

void RecordingManager::lateFinishLanded(const TakeFinishing::Outcome& late, const TakePictureLoss::Summary& own)
{
    // The take's loss as its file now holds it, shown unless a later take
    // has begun its own.
    const bool ours = !m_pictureLoss.take.isEmpty() && m_pictureLoss.unfinished
        && QFileInfo(m_pictureLoss.take).absoluteFilePath() == QFileInfo(late.path).absoluteFilePath();
    if (late.status == MovieWriter::Status::completed && late.check.onDisk()) {
        applog::warn(finishCategory(),
                     own.holes.isEmpty()
                         ? QStringLiteral("%1 now holds its picture up to %2 s: no picture is missing")
                               .arg(QFileInfo(late.path).fileName(), QString::number(late.written.seconds, 'f', 2))
                         : QStringLiteral("%1 now holds its picture up to %2 s; %3 s of picture (%4 pictures) %5 "
                                          "stay lost")
                               .arg(QFileInfo(late.path).fileName(), QString::number(late.written.seconds, 'f', 2),
                                    QString::number(own.seconds, 'f', 2))
                               .arg(own.pictures)
                               .arg(own.holesText()),
                     true);
        if (ours) {
            m_pictureLoss = own;
            emit pictureLossChanged(own);
        }
    }
    emit unfinishedTakeEnded(late.path, own);
}

std::optional<QString> RecordingManager::verifyFinishedFile(const TakeFinishing::Outcome& finished,
                                                            const TakePictureLoss::Summary& loss)
{
    const MovieWriter::Status status = finished.status;
    if (status != MovieWriter::Status::completed) {
        const std::optional<Error>& error = finished.error;
        applog::error(finishCategory(),
                      QStringLiteral("Recording finalization failed (status %1): %2")
                          .arg(int(status))
                          .arg(error ? error->message : QStringLiteral("unknown error")),
                      true);
        return std::nullopt;
    }
    const QString path = finished.path;
    // Reported finished only once the file and its folder entry are on the
    // device: a take the user was told is safe survives a power cut.
    const FinishedTakeCheck::Result& check = finished.check;
    if (check.onDisk()) {
        if (loss.any())
            applog::error(finishCategory(),
                          QStringLiteral("Recording finalized with picture missing: %1 lost %2 of picture (%3 "
                                         "pictures) %4; %5")
                              .arg(QFileInfo(path).fileName(), QString::number(loss.seconds, 'f', 2) + QStringLiteral(" s"))
                              .arg(loss.pictures)
                              .arg(loss.holesText(), loss.causeText()),
                          true);
        else
            applog::info(finishCategory(), QStringLiteral("Recording finalized successfully"));
        return path;
    }
    if (check.syncError) {
        applog::error(finishCategory(),
                      QStringLiteral("The finished take could not be flushed to disk: ") + *check.syncError, true);
        return std::nullopt;
    }
    applog::error(finishCategory(),
                  QStringLiteral("Writer reported completed but the file is not on disk: %1 (exists=%2, size=%3), the "
                                 "destination was removed during the take.")
                      .arg(path.isEmpty() ? QStringLiteral("nil") : path,
                           check.exists ? QStringLiteral("true") : QStringLiteral("false"))
                      .arg(check.size.value_or(0)),
                  true);
    return std::nullopt;
}


void RecordingManager::resetTakeOnQueue()
{
    m_writer = {};
    dropHeldPictures();
    m_videoPath.releaseIdleBuffers();
    m_timing.reset();
    m_audioPath->reset();
    m_lastVideoSecs = 0;
    m_lastClockLogSecs = 0;
    m_lastVideoWallTime = 0;
    m_recordingArmedWallTime = 0;
    m_hasReceivedFirstVideoFrame = false;
    m_isFinishingWriter = false;
    m_pendingURL.reset();
    m_pendingAudioTracks.clear();
    m_primaryDeviceUID.clear();
    m_pendingLTCDeviceUID.clear();
    m_pendingLTCChannelIdx = 0;
    m_pendingCodec = VideoCodec::proResLT;
    m_pendingQuality = VideoQuality::medium;
    m_pendingCustomBitrateMbps = 25;
}

void RecordingManager::resetAfterStop(std::optional<QString> finished, std::uint64_t take, const QString& takePath,
                                      bool unfinished, std::function<void(std::optional<QString>)> done)
{
    // A take started while this one finalised keeps its overlay.
    if (take == m_takeGeneration)
        refreshOverlaySnapshot(nullptr);
    // The marker stays while the take's cues are saved into it: a save that
    // fails (or a process that dies meanwhile) leaves the take to the next
    // launch's recovery, which reads the recovery file the save kept.
    m_takeReports.add(finished, [this, finished, takePath, unfinished, done = std::move(done)](bool saved) mutable {
        releaseTakeMarker(takePath, saved, unfinished,
                          [this, finished = std::move(finished), done = std::move(done), takePath] {
            // The take is finalising until its caller has been told: what
            // waits for the end of finalising sees what the caller did then.
            const auto report = [finished, done, takePath](RecordingManager& self) {
                self.m_finalizingTakes = std::max(0, self.m_finalizingTakes - 1);
                self.setPublishedFinalizing(self.m_finalizingTakes > 0);
                // The take's encoders, queues and pictures are gone: what the
                // heap still holds of them goes back to the system.
                HeapPolicy::releaseFreedMemory();
                if (done)
                    done(finished);
                self.m_stoppedTakeLosses.erase(takePath);
                if (finished)
                    runOnMain(&self, [&self, path = *finished] {
                        if (self.m_onFinished)
                            self.m_onFinished(path);
                    });
            };
            const std::shared_ptr<RecordingOverlay> shown =
                !m_isRecording && m_finalizingTakes <= 1 && !m_overlayCachesReleased ? overlay() : nullptr;
            if (!shown) {
                report(*this);
                return;
            }
            // No take renders the overlay any more: its render caches go
            // first (on the overlay queue, after the renders asked for), so
            // the trim hands their pages back too. With no state kept, no
            // frame is composited until the next render makes the canvas again.
            bool framesStillDrawn = false;
            {
                std::lock_guard guard(m_overlayStateLock);
                framesStillDrawn = m_latestOverlayState != nullptr;
            }
            m_overlaySnapshots->afterRenders([this, shown, framesStillDrawn, report] {
                shown->releaseRenderCaches(framesStillDrawn);
                publish(report);
            });
        });
    });
}

void RecordingManager::stoppedTakeComposed()
{
    m_stoppedTakesComposing = std::max(0, m_stoppedTakesComposing - 1);
    if (m_isRecording || m_stoppedTakesComposing > 0 || m_overlayCachesReleased)
        return;
    const std::shared_ptr<RecordingOverlay> shown = overlay();
    if (!shown)
        return;
    // No take draws the overlay any more, however long the finishes of the
    // stopped ones wait on their folders: its render caches go now (on the
    // overlay queue, after the renders asked for), and their memory back to
    // the system, not once every finish is over. Nothing is composited until
    // the next render makes the canvas again.
    m_overlayCachesReleased = true;
    refreshOverlaySnapshot(nullptr);
    m_overlaySnapshots->afterRenders([shown] {
        shown->releaseRenderCaches(false);
        HeapPolicy::releaseFreedMemory();
    });
}

void RecordingManager::releaseTakeMarker(const QString& takePath, bool saved, bool unfinished,
                                         std::function<void()> then)
{
    // Every take keeps a mark of its own until its record is true.
    const bool marked = TakeMarks::isMarked(m_defaults, takePath);
    if (marked && unfinished) {
        // Its movie waits on its folder: whether the finish lands or the
        // process ends first, the next launch puts its cues beside it and
        // into it from its journal.
        applog::warn(finishCategory(),
                     QStringLiteral("%1 is not finished: the take stays marked, so the next launch recovers it from "
                                    "its file and its journal.")
                         .arg(QFileInfo(takePath).fileName()),
                     true);
    } else if (marked && saved) {
        TakeMarks::release(m_defaults, takePath);
    } else if (marked) {
        applog::warn(finishCategory(),
                     QStringLiteral("The cues of %1 were not saved: the take stays marked, so the next launch "
                                    "recovers them from its recovery file.")
                         .arg(QFileInfo(takePath).fileName()),
                     true);
    }
    // The marker's state reaches the disk before the take is reported.
    m_writerQueue->async([this, then = std::move(then)]() mutable {
        m_defaults.synchronize();
        publish([then = std::move(then)](RecordingManager&) {
            if (then)
                then();
        });
    });
}

}  // namespace corvallet
