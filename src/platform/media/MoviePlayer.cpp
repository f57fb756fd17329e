/*
 * Plays a movie's video track against an injected clock. One decode thread, run, does the opening,
 * seeking, decoding ahead and letting go of an idle decoder; the public methods change state under
 * `mutex` and wake it. The current time is not stored but worked out from an anchor and the rate.
 * Counters tell the thread whether what it did without the lock is still wanted. Time observers
 * sit under a lock of their own, are armed again when the clock changes, and are called on their
 * own schedulers.
 */
#include "platform/media/MoviePlayer.h"

#include "foundation/HeapPolicy.h"
#include "foundation/Timer.h"
#include "platform/media/MovieDemux.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace corvallet {

using std::chrono::nanoseconds;

// `mutex` guards the player's state, `observerMutex` the table of observers. Where both are held,
// observerMutex is taken first; the opposite order could deadlock against a boundary call.
// Decoding, seek completions and observer callbacks run without `mutex`, so callbacks may call the
// player. Handlers queued elsewhere hold weak references, because they can outlast the player.
struct MoviePlayer::Impl : std::enable_shared_from_this<Impl> {
    // Frames kept decoded ahead of the clock; a fifth of a second at 30 fps
    // covers a late wake-up without holding much memory at 1080p.
    static constexpr std::size_t kFramesAhead = 8;
    // A paused player keeps the picture on show and the next one: a loaded
    // take waiting to be played holds two 1080p pictures, not eight.
    static constexpr std::size_t kFramesAheadPaused = 2;
    // A paused player left without a request this long lets its picture
    // decoder go (the frame threads, their buffer pools and the codec
    // contexts: 30 to 60 MB for a 1080p H.264 take) and keeps only the picture
    // on show. The next seek, play or format change opens it again and pays
    // the key frame's decode a seek pays anyway. Two seconds outlast the gaps
    // between frame steps, scrub moves and a quick pause and play.
    static constexpr std::chrono::seconds kIdleDecoderRelease{2};

    // Tolerances of zero on both sides ask for the exact picture. The completion may be empty; it
    // gets true on landing and false when the seek was dropped or the item is not ready.
    struct SeekRequest {
        MediaTime target;
        MediaTime before;
        MediaTime after;
        SeekCompletion completion;
    };

    // Either periodic (onTime, interval and timer) or for boundaries (onBoundary, times and
    // pending); refreshObservers tells the two apart by onTime. `queue` is a plain pointer, so the
    // scheduler has to outlive the registration.
    struct Observer {
        ObserverToken token = 0;
        Scheduler* queue = nullptr;
        MediaTime interval;
        std::vector<MediaTime> times;
        std::function<void(MediaTime)> onTime;
        std::function<void()> onBoundary;
        std::unique_ptr<Timer> timer;
        DelayedWork pending;
        // Shared with the handlers already queued, so that one running after the observer's
        // removal sees false and returns.
        std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    };

    // What one clock state says, taken under the lock for the observers.
    struct ClockSnapshot {
        bool running = false;
        double rate = 0;
        MediaTime now;
        std::uint64_t epoch = 0;
    };

    // `completed` stays false when decodeTo was interrupted, and then the frames must not be used.
    // `eof` says that the stream ran out on the way.
    struct Decoded {
        std::deque<VideoFrame> frames;
        MediaTime landed;
        bool completed = false;
        bool eof = false;
    };

    explicit Impl(const Clock& c) : clock(c) {}

    // Held by reference: the caller's clock has to outlive the player.
    const Clock& clock;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool stopping = false;

    QString path;
    ItemStatus status = ItemStatus::none;
    std::optional<Error> error;
    std::optional<MovieItemInfo> info;
    bool openPending = false;
    // Changes with every replaceCurrentItem. An open that finishes under an older value has its
    // result ignored.
    std::uint64_t itemGeneration = 0;

    // The clock's state: at anchorHost the movie stood at anchorMedia, and it has moved at `rate`
    // since. A change of rate needs a new anchor, or the new rate would also apply to the time
    // already passed.
    MediaTime anchorMedia{0, 1};
    nanoseconds anchorHost{0};
    double rate = 0;
    // Changes when the clock is anchored anew, an item is replaced or an open ends. A boundary
    // call scheduled under an older value does nothing.
    std::uint64_t epoch = 0;

    // At most one seek waits. A newer one takes its place, and the older completion moves to
    // `interrupted`, which the decode thread calls with false.
    std::optional<SeekRequest> pendingSeek;
    std::vector<SeekCompletion> interrupted;
    // Changes with each seek and each new item, which makes a decodeTo under way give up.
    std::uint64_t seekSerial = 0;
    // Seeks whose outcome has not been dealt with yet, interrupted ones included. The clock stands
    // still while this is above zero.
    int seeksOutstanding = 0;
    // Asks the decode thread to decode afresh at the clock's time without a seek: after an item
    // opened, the direction or pixel format changed, or an idle decoder was opened again.
    bool repositionPending = false;
    // Bumped by everything that invalidates frames being decoded.
    std::uint64_t decodeEpoch = 0;

    std::deque<VideoFrame> frames;  // ascending forwards, descending in reverse
    bool reverse = false;
    bool ended = false;  // nothing more to decode in the current direction
    // Written by copyFrame, which is const, for hasNewFrame to compare with.
    mutable MediaTime lastCopiedTime = MediaTime::invalid();
    VideoFrame::PixelFormat outputFormat = VideoFrame::PixelFormat::other;
    // When the player last had a request or landed one; a paused player idle
    // since lets its decoder go.
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    bool decoderHeld = false;  // the decode thread's decoder is open
    bool muted = false;
    float volume = 1;

    // Decode thread only.
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};
    // Every time here is the movie's own (MovieTimeOrigin): the picture at
    // a take's time is the one captured then.
    MovieTimeOrigin origin;
    // The end of the stream has been signalled to the decoder; nothing more is read until a seek
    // flushes it.
    bool flushed = false;
    // One frame's length in the track's units, the first step decodePrevious goes back by; 0 when
    // the rate is not known.
    std::int64_t frameDurationUnits = 0;

    std::mutex observerMutex;
    std::map<ObserverToken, std::shared_ptr<Observer>> observers;
    ObserverToken nextToken = 1;

    // A handler can briefly hold the last reference, so this may run on an observer's queue. The
    // player's destructor has joined the decode thread by then.
    ~Impl() { closeDecoder(); }

    // --- clock (lock held) ---

    MediaTime clampedLocked(MediaTime t) const
    {
        // Invalid and negative times become 0. The upper end is limited only once a duration is
        // known.
        if (!t.isValid() || t.value < 0)
            return MediaTime{0, t.isValid() ? t.scale : 1};
        if (info && info->duration.isValid() && t > info->duration)
            return info->duration;
        return t;
    }

    bool clockRunsLocked() const
    {
        // While a seek is outstanding or the item is not ready, the clock holds at its anchor
        // although `rate` keeps the value that was asked for.
        return rate != 0 && seeksOutstanding == 0 && status == ItemStatus::readyToPlay;
    }

    MediaTime nowLocked(nanoseconds host) const
    {
        // Returns the anchor untouched, in its own time scale, rather than rounded to nanoseconds.
        if (!clockRunsLocked() || host == anchorHost)
            return anchorMedia;
        // Counted from the anchor each time, so rounding does not add up: anchored at 2 s with
        // rate 2, the time 0.25 s later is 2.5 s. A negative rate counts down.
        const double elapsed = static_cast<double>((host - anchorHost).count()) * rate;
        const std::int64_t ns =
            anchorMedia.convertedTo(MediaTime::kNanosecondScale).value + static_cast<std::int64_t>(std::llround(elapsed));
        return clampedLocked(MediaTime{ns, MediaTime::kNanosecondScale});
    }

    // Starts the clock again from `t`. The new epoch disables the boundary calls already
    // scheduled, so callers follow with refreshObservers once they have released the lock.
    void reanchorLocked(MediaTime t)
    {
        anchorMedia = clampedLocked(t);
        anchorHost = clock.now();
        ++epoch;
    }

    // A request came or landed: the idle time before the decoder goes
    // starts again.
    void touchLocked() { lastActivity = std::chrono::steady_clock::now(); }

    ClockSnapshot snapshotLocked() const
    {
        return ClockSnapshot{clockRunsLocked(), rate, nowLocked(clock.now()), epoch};
    }

    // --- observers (lock not held) ---

    // Registers `observer` under a new token and arms it on the clock as it
    // stands: every period, or at its boundary times.
    ObserverToken addObserver(const std::shared_ptr<Observer>& observer, bool periodic)
    {
        // `mutex` is released again before observerMutex is taken, which keeps to the lock order.
        ClockSnapshot snap;
        {
            std::lock_guard lock(mutex);
            snap = snapshotLocked();
        }
        std::lock_guard lock(observerMutex);
        observer->token = nextToken++;
        observers.emplace(observer->token, observer);
        if (periodic)
            refreshPeriodic(*observer, snap, false);
        else
            armBoundary(observer, snap);
        return observer->token;
    }

    // Arms the observers for the clock as it stands now. With `report`, a periodic observer of a
    // stopped clock gets one call with the current time; without it, it just falls silent. Call it
    // without `mutex`, which it locks itself.
    void refreshObservers(bool report)
    {
        ClockSnapshot snap;
        {
            std::lock_guard lock(mutex);
            snap = snapshotLocked();
        }
        std::lock_guard lock(observerMutex);
        for (auto& [token, observer] : observers) {
            if (observer->onTime)
                refreshPeriodic(*observer, snap, report);
            else
                armBoundary(observer, snap);
        }
    }

    std::function<void()> periodicHandler(const Observer& observer)
    {
        // Carries a copy of the callback instead of the observer, which may be removed while the
        // call is queued. The time is read when the handler runs, so a delayed call still reports
        // the current position.
        return [weak = weak_from_this(), alive = observer.alive, fn = observer.onTime] {
            const auto self = weak.lock();
            if (!self || !alive->load())
                return;
            MediaTime now;
            {
                std::lock_guard lock(self->mutex);
                now = self->nowLocked(self->clock.now());
            }
            fn(now);
        };
    }

    void refreshPeriodic(Observer& observer, const ClockSnapshot& snap, bool report)
    {
        // At least 1 ms, so that a tiny interval does not flood the queue.
        const nanoseconds period(std::max<std::int64_t>(observer.interval.convertedTo(MediaTime::kNanosecondScale).value, 1'000'000));
        if (snap.running) {
            observer.timer->scheduleRepeating(nanoseconds(0), period, periodicHandler(observer));
        } else {
            observer.timer->cancel();
            if (report)
                observer.queue->post(periodicHandler(observer));
        }
    }

    // `crossed`: the boundary just reported, never reported twice in a row
    // when the clock reads a hair short of it.
    void armBoundary(const std::shared_ptr<Observer>& observer, const ClockSnapshot& snap,
                     std::optional<MediaTime> crossed = std::nullopt)
    {
        // One call is pending per observer at most; arming replaces it, and a stopped clock leaves
        // none.
        observer->pending.cancel();
        observer->pending = DelayedWork();
        if (!snap.running)
            return;
        MediaTime from = snap.now;
        // At rate 1 with the boundary at 5 s just reported, the clock may read 4.999999 s.
        // Searching from 5 s, and strictly beyond it, keeps the same boundary from being found
        // again.
        if (crossed && ((snap.rate > 0 && *crossed > from) || (snap.rate < 0 && *crossed < from)))
            from = *crossed;
        std::optional<MediaTime> next;
        // The times need no order: the nearest one ahead in the direction of play is picked. A
        // boundary exactly at the starting point is not armed.
        for (const MediaTime& t : observer->times) {
            if (snap.rate > 0 && t > from && (!next || t < *next))
                next = t;
            if (snap.rate < 0 && t < from && (!next || t > *next))
                next = t;
        }
        if (!next)
            return;
        // The sign of the rate makes the wait positive in both directions: from 10 s to 8 s at
        // rate -2 is -2 / -2 = 1 s. It is rounded up so the call does not come before the
        // boundary.
        const double seconds = (next->seconds() - snap.now.seconds()) / snap.rate;
        const nanoseconds delay(std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(seconds * 1e9)), 0));
        std::weak_ptr<Observer> weakObserver = observer;
        observer->pending = observer->queue->schedule(
            delay, [weak = weak_from_this(), weakObserver, epoch = snap.epoch, boundary = *next] {
                // Only weak references wait in the queue; these strong ones keep the player's
                // state and the observer alive until the call is done.
                const auto self = weak.lock();
                const auto obs = weakObserver.lock();
                if (!self || !obs || !obs->alive->load())
                    return;
                ClockSnapshot now;
                {
                    std::lock_guard lock(self->mutex);
                    if (self->epoch != epoch)
                        return;  // a seek or rate change re-armed it meanwhile
                    now = self->snapshotLocked();
                }
                // No lock is held here, so the observer may seek, change the rate or remove
                // itself. The checks that follow deal with what it did.
                obs->onBoundary();
                // Observers are removed under this lock, so one found alive below cannot be
                // removed before it is armed again.
                std::lock_guard observersLock(self->observerMutex);
                if (!obs->alive->load())
                    return;
                {
                    // A seek that landed while the observer ran (a loop's
                    // own seek back) has armed it from its landing point;
                    // arming again from the crossing would cancel that.
                    std::lock_guard lock(self->mutex);
                    if (self->epoch != epoch)
                        return;
                }
                self->armBoundary(obs, now, boundary);
            });
    }

    // --- decoding (decode thread, lock not held) ---

    // Lets the picture decoder go and keeps the file open, so the same item
    // decodes again once a request opens a decoder for it.
    void releaseDecoder()
    {
        // sws_freeContext leaves the pointer as it was, hence the null by hand;
        // avcodec_free_context clears its own.
        sws_freeContext(scaler);
        scaler = nullptr;
        avcodec_free_context(&decoder);
    }

    // May be called again after a failed open or a release, since each pointer is null once freed.
    // Without a stream index, run does not try to open a decoder again.
    void closeDecoder()
    {
        releaseDecoder();
        av_frame_free(&frame);
        av_packet_free(&packet);
        avformat_close_input(&format);
        stream = -1;
    }

    // A failure can leave some of the members set; run then calls closeDecoder. A file without a
    // picture track is no failure: it becomes ready with `stream` at -1 and no decoder, and just
    // its clock runs.
    Expected<MovieItemInfo> openItem(const QString& itemPath)
    {
        auto opened = openMovieInput(itemPath, QString::fromLatin1(kErrorDomain), openFailed);
        if (!opened)
            return opened.error();
        format = *opened;
        origin = MovieTimeOrigin(format);
        MovieItemInfo itemInfo = describe(format);
        if (itemInfo.videoTrack >= 0) {
            stream = itemInfo.videoTrack;
            // The demuxer then skips the packets of the other tracks.
            for (unsigned i = 0; i < format->nb_streams; ++i)
                format->streams[i]->discard = static_cast<int>(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
            auto opened = openStreamDecoder(format->streams[stream], QString::fromLatin1(kErrorDomain), decoderFailed,
                                             kDecoderThreads);
            if (!opened)
                return opened.error();
            decoder = *opened;
            timeBase = format->streams[stream]->time_base;
            packet = av_packet_alloc();
            frame = av_frame_alloc();
            if (!packet || !frame)
                return makeError(QString::fromLatin1(kErrorDomain), decoderFailed, QStringLiteral("Out of memory"));
            const AVRational frameRate = nominalRate(format->streams[stream]);
            // At 25 fps in a track of 1/12800 s units, one frame is 512 units.
            frameDurationUnits =
                frameRate.num > 0 && frameRate.den > 0 ? av_rescale_q(1, av_inv_q(frameRate), timeBase) : 0;
            flushed = false;
        }
        return itemInfo;
    }

    static AVRational nominalRate(const AVStream* video) { return nominalVideoFrameRate(video); }

    // Needs nothing but an open file, so loadItemInfo can use it without a player or a decoder.
    static MovieItemInfo describe(AVFormatContext* context)
    {
        MovieItemInfo out;
        const MovieTimeOrigin origin(context);
        out.tracks = movieTracks(context);
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVStream* s = context->streams[i];
            // Cover art is stored as a video stream too, but holds a single still picture, so it
            // is passed over.
            if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                out.videoTrack = static_cast<int>(i);
                break;
            }
        }
        // Set before the return below, so a file with sound alone still has a duration.
        if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
            out.duration = MediaTime{origin.durationOf(context->duration), AV_TIME_BASE};
        if (out.videoTrack < 0)
            return out;
        const AVStream* video = context->streams[out.videoTrack];
        const AVRational rate = nominalRate(video);
        if (rate.num > 0 && rate.den > 0)
            out.nominalFrameRate = av_q2d(rate);
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(video->codecpar->codec_id);
        // Backwards play decodes each frame on its own: only codecs without
        // inter-frame prediction allow it at a tolerable cost.
        out.canPlayReverse = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
        out.canPlayFastReverse = out.canPlayReverse;
        std::int64_t end = 0;
        if (out.duration.isValid())
            end = av_rescale_q(out.duration.value, AVRational{1, AV_TIME_BASE}, video->time_base);
        const std::int64_t first =
            video->start_time == AV_NOPTS_VALUE ? 0 : origin.toMovie(video->start_time, out.videoTrack);
        auto table = std::make_shared<FrameTimeTable>(FrameTimeTable::fromStream(video, first, end, out.nominalFrameRate));
        if (!table->isEmpty()) {
            out.frameTimes = table;
            // When the file gives no duration, the table is asked for the time nearest to one far
            // beyond any movie. One frame's length is added because a picture's time is its start:
            // at 25 fps a last picture at 9.96 s makes 10 s.
            if (!out.duration.isValid()) {
                const auto last = table->timesNear(MediaTime{std::numeric_limits<std::int64_t>::max() / 4, 1}, 1);
                if (!last.empty() && rate.num > 0)
                    out.duration = MediaTime{last.front().convertedTo(MediaTime::kNanosecondScale).value
                                                 + static_cast<std::int64_t>(1e9 / av_q2d(rate)),
                                             MediaTime::kNanosecondScale};
            }
        }
        return out;
    }

    // decodeTo asks this before each frame, so a newer seek, a new item or the player's end stops
    // it after one more frame at most. It takes `mutex`, so the caller must not hold it.
    bool abortRequested(std::uint64_t serial)
    {
        std::lock_guard lock(mutex);
        return stopping || openPending || seekSerial != serial;
    }

    // The stamps already count in the movie's time, as decodeNext shifts the packets before they
    // are decoded; subtracting the origin here would shift twice.
    MediaTime timeOf(const AVFrame* f) const
    {
        std::int64_t stamp = f->best_effort_timestamp;
        if (stamp == AV_NOPTS_VALUE)
            stamp = f->pts;
        if (stamp == AV_NOPTS_VALUE)
            return MediaTime::invalid();
        return MediaTime::fromTimeBase(stamp, timeBase.num, timeBase.den).value_or(MediaTime::invalid());
    }

    // Converts only when bgra is wanted and the frame is in another format; with any other value
    // the decoder's own format is kept.
    VideoFrame convert(const AVFrame* f, VideoFrame::PixelFormat wanted)
    {
        VideoFrame out;
        if (wanted == VideoFrame::PixelFormat::bgra && f->format != AV_PIX_FMT_BGRA) {
            // Returns the same scaler while size and format stay the same, otherwise frees it and
            // makes a new one, so the result has to replace the stored pointer.
            scaler = sws_getCachedContext(scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                          f->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            out = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, f->width, f->height);
            if (!scaler || out.isNull())
                return {};
            uint8_t* planes[4] = {out.mutableData(0), nullptr, nullptr, nullptr};
            int strides[4] = {out.bytesPerLine(0), 0, 0, 0};
            sws_scale(scaler, f->data, f->linesize, 0, f->height, planes, strides);
        } else {
            out = VideoFrame::fromAVFrame(f);
        }
        if (!out.isNull())
            out.setPresentationTime(timeOf(f));
        return out;
    }

    // The next frame in decode order's presentation; none at the end (a read
    // error, as at the cut end of a fragmented take, ends the stream too).
    std::optional<VideoFrame> decodeNext(VideoFrame::PixelFormat wanted)
    {
        for (;;) {
            int result = avcodec_receive_frame(decoder, frame);
            if (result == 0) {
                VideoFrame out = convert(frame, wanted);
                av_frame_unref(frame);
                // A frame without a time cannot be placed on the clock, so it is skipped like one
                // that failed to convert.
                if (out.isNull() || !out.presentationTime().isValid())
                    continue;
                return out;
            }
            // Only a decoder asking for input goes on to read. After the end was signalled, or on
            // another error, the stream counts as finished.
            if (result != AVERROR(EAGAIN) || flushed)
                return std::nullopt;
            result = av_read_frame(format, packet);
            if (result < 0) {
                // An empty packet makes the decoder hand out the frames it still holds; the loop
                // collects them before it ends.
                avcodec_send_packet(decoder, nullptr);
                flushed = true;
                continue;
            }
            if (packet->stream_index == stream) {
                origin.toMovieTime(packet);
                avcodec_send_packet(decoder, packet);
            }
            av_packet_unref(packet);
        }
    }

    // `timestamp`: the movie's time in the track's units.
    void seekDemuxer(std::int64_t timestamp)
    {
        const std::int64_t inFile = origin.toFile(timestamp, stream);
        // Where no key frame is found at or before the place, the second attempt accepts any
        // packet there.
        if (av_seek_frame(format, stream, inFile, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(format, stream, inFile, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        // Frames and references of the old position would otherwise come out first. The flush also
        // ends draining, so reading can go on after the end of the stream was reached.
        avcodec_flush_buffers(decoder);
        flushed = false;
    }

    // 1.5 s in a track of 1/12800 s units is 19200.
    std::int64_t unitsOf(MediaTime t) const { return av_rescale_q(t.value, AVRational{1, t.scale}, timeBase); }

    // Key frame at or before the target, then decoding up to it.
    Decoded decodeTo(const SeekRequest& request, std::uint64_t serial, VideoFrame::PixelFormat wanted)
    {
        Decoded out;
        out.landed = request.target;
        seekDemuxer(unitsOf(request.target));
        const bool exact = request.before.value <= 0 && request.after.value <= 0;
        const MediaTime low = request.before.isValid() && request.before.value > 0
                                  ? MediaTime::fromSeconds(request.target.seconds() - request.before.seconds(), MediaTime::kNanosecondScale)
                                  : request.target;
        const MediaTime high = request.after.isValid() && request.after.value > 0
                                   ? MediaTime::fromSeconds(request.target.seconds() + request.after.seconds(), MediaTime::kNanosecondScale)
                                   : request.target;
        for (;;) {
            // Leaves `completed` false, which tells the caller to discard the result.
            if (abortRequested(serial))
                return out;
            // Frames on the way to the target are dropped: only those kept
            // are converted for outputs, at the end.
            auto next = decodeNext(VideoFrame::PixelFormat::other);
            if (!next) {
                out.eof = true;
                break;
            }
            const MediaTime t = next->presentationTime();
            // Each frame up to the target replaces the one before, and the first one past it is
            // added. At 25 fps and a target of 1.05 s the result is 1.04 and 1.08: the picture on
            // show and the next, which the decoder has already given out and would not give again.
            if (exact) {
                if (t <= request.target || out.frames.empty()) {
                    if (t <= request.target)
                        out.frames.clear();
                    out.frames.push_back(std::move(*next));
                    if (t > request.target)
                        break;  // the target lies before the first frame
                    continue;
                }
                out.frames.push_back(std::move(*next));
                break;
            }
            // The first frame from `low` on ends the search. Inside the range it stands alone and
            // the seek lands on its time. Beyond `high` it is queued behind the last earlier
            // frame, and the seek lands on the target itself.
            if (t >= low) {
                if (t <= high) {
                    out.frames.clear();
                    out.landed = t;
                }
                out.frames.push_back(std::move(*next));
                break;
            }
            out.frames.clear();
            out.frames.push_back(std::move(*next));
        }
        if (wanted != VideoFrame::PixelFormat::other) {
            for (VideoFrame& kept : out.frames)
                kept = convert(kept.avFrame(), wanted);
            // Frames that failed to convert are taken out, so the queue holds no null pictures.
            std::erase_if(out.frames, [](const VideoFrame& f) { return f.isNull(); });
        }
        out.completed = true;
        return out;
    }

    // The frame before `before` (backwards play); none at the start.
    std::optional<VideoFrame> decodePrevious(MediaTime before, VideoFrame::PixelFormat wanted)
    {
        const std::int64_t limit = unitsOf(before);
        // Seeks one frame back and decodes forwards to `before`, keeping the last frame ahead of
        // it. If that finds nothing, the step doubles: six attempts reach back 1, 2, 4, 8, 16 and
        // 32 frames.
        std::int64_t step = std::max<std::int64_t>(frameDurationUnits, 1);
        for (int attempt = 0; attempt < 6; ++attempt) {
            const std::int64_t target = limit - step;
            if (target < -step)
                return std::nullopt;
            seekDemuxer(std::max<std::int64_t>(target, 0));
            std::optional<VideoFrame> found;
            for (;;) {
                auto next = decodeNext(wanted);
                if (!next || next->presentationTime() >= before)
                    break;
                found = std::move(next);
            }
            if (found)
                return found;
            // This attempt already started at the movie's beginning, so a longer step could find
            // no more.
            if (target <= 0)
                return std::nullopt;
            step *= 2;
        }
        return std::nullopt;
    }

    // Leaves the picture on show at the front. Forwards at 0.09 s, a queue of 0.04, 0.08 and 0.12
    // shrinks to 0.08 and 0.12; backwards, frames still later than the time go. The last frame
    // stays in any case, so a late decoder leaves a picture to show.
    void pruneLocked(MediaTime now)
    {
        if (!reverse) {
            while (frames.size() >= 2 && frames[1].presentationTime() <= now)
                frames.pop_front();
        } else {
            while (frames.size() >= 2 && frames[0].presentationTime() > now)
                frames.pop_front();
        }
    }

    // The decode thread's loop. A pass does one job and starts over, because the state may have
    // changed while the lock was released. The order matters: interrupted completions, a new item,
    // a missing decoder, a seek, decoding afresh, decoding ahead, the end of the movie, and at
    // last sleep.
    void run()
    {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (!interrupted.empty()) {
                auto completions = std::move(interrupted);
                // A moved-from vector is not guaranteed to be empty, and leftovers would be
                // counted and called again.
                interrupted.clear();
                // Counted off before the calls, so a completion that asks isSeeking does not find
                // its own seek.
                seeksOutstanding -= static_cast<int>(completions.size());
                lock.unlock();
                for (auto& completion : completions)
                    if (completion)
                        completion(false);
                lock.lock();
                continue;
            }
            if (openPending) {
                openPending = false;
                // Copied under the lock, since another replaceCurrentItem may change both while
                // the file is being opened.
                const QString itemPath = path;
                const std::uint64_t generation = itemGeneration;
                decoderHeld = false;
                lock.unlock();
                // Done for an empty path as well, which is how the old item's file gets closed.
                closeDecoder();
                std::optional<Expected<MovieItemInfo>> opened;
                if (!itemPath.isEmpty())
                    opened = openItem(itemPath);
                lock.lock();
                decoderHeld = decoder != nullptr;
                touchLocked();
                // Yet another item was asked for meanwhile. openPending is set again, so the next
                // pass closes what was just opened.
                if (generation != itemGeneration)
                    continue;
                frames.clear();
                ended = false;
                if (!opened) {
                    status = ItemStatus::none;
                } else if (!*opened) {
                    status = ItemStatus::failed;
                    error = opened->error();
                    closeDecoder();
                    decoderHeld = false;
                } else {
                    status = ItemStatus::readyToPlay;
                    info = **opened;
                    // A seek made while loading brings its own picture; without one, the picture
                    // at the clock's time is decoded.
                    repositionPending = !pendingSeek;
                }
                ++epoch;
                // Play asked for during loading starts counting now, so the time the open took is
                // not skipped in the movie.
                anchorHost = clock.now();
                lock.unlock();
                refreshObservers(true);
                lock.lock();
                continue;
            }
            if (status == ItemStatus::readyToPlay && stream >= 0 && !decoder
                && (pendingSeek || repositionPending || rate != 0)) {
                // A request after an idle pause: a new decoder for the same
                // stream, positioned by the seek or by decoding again to the
                // clock's time (it has no reference pictures of its own).
                const std::uint64_t generation = itemGeneration;
                lock.unlock();
                auto opened = openStreamDecoder(format->streams[stream], QString::fromLatin1(kErrorDomain),
                                                 decoderFailed, kDecoderThreads);
                lock.lock();
                if (opened) {
                    decoder = *opened;
                    flushed = false;
                    decoderHeld = true;
                    if (!pendingSeek)
                        repositionPending = true;
                } else {
                    // Closing resets `stream`, so the open is not tried again and again. A waiting
                    // seek then finds the item failed in the next pass and completes with false.
                    closeDecoder();
                    if (generation == itemGeneration) {
                        status = ItemStatus::failed;
                        error = opened.error();
                    }
                }
                continue;
            }
            if (pendingSeek) {
                SeekRequest request = std::move(*pendingSeek);
                pendingSeek.reset();
                // A seek that arrives from here on changes seekSerial and makes the decodeTo below
                // stop.
                const std::uint64_t serial = seekSerial;
                const VideoFrame::PixelFormat wanted = outputFormat;
                // A ready item without a picture track has nothing to decode: its seek lands on
                // the target at once and succeeds. In any other state the seek fails.
                if (status != ItemStatus::readyToPlay || !decoder) {
                    const bool ready = status == ItemStatus::readyToPlay;
                    --seeksOutstanding;
                    if (ready)
                        reanchorLocked(request.target);
                    lock.unlock();
                    if (ready)
                        refreshObservers(true);
                    if (request.completion)
                        request.completion(ready);
                    lock.lock();
                    continue;
                }
                // Clamped again, since the duration may not have been known when the seek was
                // asked for during loading.
                request.target = clampedLocked(request.target);
                const std::uint64_t epochBefore = decodeEpoch;
                lock.unlock();
                Decoded decoded = decodeTo(request, serial, wanted);
                lock.lock();
                // A direction or format change during the seek still wants
                // its own decode from the landing point.
                const bool superseded = decodeEpoch != epochBefore;
                --seeksOutstanding;
                // The frames answer a request that no longer counts, so they are dropped and the
                // completion gets false.
                if (!decoded.completed || seekSerial != serial || openPending) {
                    lock.unlock();
                    if (request.completion)
                        request.completion(false);
                    lock.lock();
                    continue;
                }
                ++decodeEpoch;
                frames = std::move(decoded.frames);
                ended = decoded.eof && !reverse;
                // Backwards play needs the picture on show and those before it, while decodeTo may
                // also have queued the one after. `ended` is cleared so that decodePrevious is
                // asked for the rest.
                if (reverse && !frames.empty()) {
                    VideoFrame current = frames.front();
                    frames.clear();
                    frames.push_back(std::move(current));
                    ended = false;
                }
                if (!superseded)
                    repositionPending = false;
                // Anchored when the picture is there, so the time spent decoding does not count as
                // played.
                reanchorLocked(decoded.landed);
                touchLocked();
                lock.unlock();
                refreshObservers(true);
                if (request.completion)
                    request.completion(true);
                lock.lock();
                continue;
            }
            if (status == ItemStatus::readyToPlay && decoder && repositionPending) {
                repositionPending = false;
                const std::uint64_t serial = seekSerial;
                // An exact decode at the clock's own time, without a completion. The clock is not
                // anchored anew, so a running movie goes on meanwhile and pruneLocked catches up.
                const SeekRequest request{nowLocked(clock.now()), MediaTime{0, 1}, MediaTime{0, 1}, {}};
                const VideoFrame::PixelFormat wanted = outputFormat;
                const std::uint64_t before = ++decodeEpoch;
                lock.unlock();
                Decoded decoded = decodeTo(request, serial, wanted);
                lock.lock();
                touchLocked();
                // A change of direction or format, a seek or a new item during the decode makes
                // these frames useless; each has left its own request for the next pass.
                if (decoded.completed && decodeEpoch == before && seekSerial == serial) {
                    frames = std::move(decoded.frames);
                    ended = decoded.eof && !reverse;
                    if (reverse && !frames.empty()) {
                        VideoFrame current = frames.front();
                        frames.clear();
                        frames.push_back(std::move(current));
                        ended = false;
                    }
                }
                continue;
            }
            const nanoseconds host = clock.now();
            const MediaTime now = nowLocked(host);
            if (status == ItemStatus::readyToPlay && decoder) {
                pruneLocked(now);
                // One frame a pass, so requests are served in between. An empty queue is left
                // alone, since backwards play continues from the time of its last frame.
                if (frames.size() < (rate == 0 ? kFramesAheadPaused : kFramesAhead) && !ended && !frames.empty()) {
                    const std::uint64_t before = decodeEpoch;
                    const bool backwards = reverse;
                    const MediaTime last = frames.back().presentationTime();
                    const VideoFrame::PixelFormat wanted = outputFormat;
                    lock.unlock();
                    auto next = backwards ? decodePrevious(last, wanted) : decodeNext(wanted);
                    lock.lock();
                    // The frame belongs to a direction, format or position that was given up while
                    // it was decoded.
                    if (decodeEpoch != before || reverse != backwards)
                        continue;
                    if (next)
                        frames.push_back(std::move(*next));
                    else
                        ended = true;
                    continue;
                }
            }
            // The clock stops at either end of the item.
            std::optional<nanoseconds> deadline;
            if (clockRunsLocked() && info && info->duration.isValid()) {
                const MediaTime end = rate > 0 ? info->duration : MediaTime{0, 1};
                if ((rate > 0 && now >= end) || (rate < 0 && now <= end)) {
                    rate = 0;
                    reanchorLocked(end);
                    touchLocked();
                    lock.unlock();
                    refreshObservers(true);
                    lock.lock();
                    continue;
                }
                // Counted from the anchor, as nowLocked does: anchored at 2 s with the end at 10 s
                // and rate 2, the end is due 4 s after anchorHost.
                const double seconds = (end.seconds() - anchorMedia.seconds()) / rate;
                deadline = anchorHost + nanoseconds(static_cast<std::int64_t>(std::ceil(seconds * 1e9)));
            }
            // Wakes when the picture on show changes, to drop the old one and decode another.
            // Forwards that is when the second frame is due, backwards when the time passes below
            // the first.
            if (clockRunsLocked() && frames.size() >= 2) {
                const MediaTime next = reverse ? frames[0].presentationTime() : frames[1].presentationTime();
                const double seconds = (next.seconds() - anchorMedia.seconds()) / rate;
                const nanoseconds due = anchorHost + nanoseconds(static_cast<std::int64_t>(std::ceil(seconds * 1e9)));
                deadline = deadline ? std::min(*deadline, due) : due;
            }
            // Paused and left alone: the decoder goes, the picture on show
            // stays (the one decoded after it goes too).
            std::optional<std::chrono::steady_clock::time_point> releaseAt;
            if (!deadline && status == ItemStatus::readyToPlay && decoder && rate == 0) {
                releaseAt = lastActivity + kIdleDecoderRelease;
                if (std::chrono::steady_clock::now() >= *releaseAt) {
                    // Pruned first, so that the frame left at the front is the one on show; the
                    // ones behind it are then dropped from the back.
                    pruneLocked(now);
                    while (frames.size() > 1)
                        frames.pop_back();
                    decoderHeld = false;
                    lock.unlock();
                    releaseDecoder();
                    // Most of the pools' planes are below the mapping
                    // threshold: without a trim their pages stay resident.
                    HeapPolicy::releaseFreedMemory();
                    lock.lock();
                    continue;
                }
            }
            if (deadline) {
                // The injected clock and the steady clock share their origin
                // (CLOCK_MONOTONIC); a test clock only shortens the wait.
                const nanoseconds wait = std::max(*deadline - clock.now(), nanoseconds(0));
                wake.wait_for(lock, std::min(wait, nanoseconds(std::chrono::milliseconds(200))));
            } else if (releaseAt) {
                wake.wait_until(lock, *releaseAt);
            } else {
                // Sleeps without limit. A method that leaves work for this thread has to call
                // wake.notify_all, or nothing happens until something else does.
                wake.wait(lock);
            }
        }
        // Nothing completes after the player is gone but these.
        std::vector<SeekCompletion> completions = std::move(interrupted);
        if (pendingSeek)
            completions.push_back(std::move(pendingSeek->completion));
        pendingSeek.reset();
        lock.unlock();
        for (auto& completion : completions)
            if (completion)
                completion(false);
    }
};

MoviePlayer::MoviePlayer(const Clock& clock) : m_impl(std::make_shared<Impl>(clock))
{
    m_impl->anchorHost = clock.now();
    // The thread gets a plain pointer and keeps nothing alive, which is why the destructor joins
    // it before letting go of m_impl.
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->run(); });
}

MoviePlayer::~MoviePlayer()
{
    {
        // Set under the lock, so it cannot fall between the thread's check and its sleep and leave
        // the wake-up unheard.
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->wake.notify_all();
    // Joined before observerMutex is taken, as the thread may still need that lock in
    // refreshObservers. Seek completions run on this thread, so the player must not be destroyed
    // from inside one: a thread cannot join itself.
    m_impl->thread.join();
    std::lock_guard lock(m_impl->observerMutex);
    for (auto& [token, observer] : m_impl->observers) {
        observer->alive->store(false);
        if (observer->timer)
            observer->timer->cancel();
        observer->pending.cancel();
    }
    m_impl->observers.clear();
}

// Reads the file on the caller's thread with a context of its own and touches no player state.
Expected<MovieItemInfo> MoviePlayer::loadItemInfo(const QString& path)
{
    auto opened = openMovieInput(path, QString::fromLatin1(kErrorDomain), openFailed);
    if (!opened)
        return opened.error();
    AVFormatContext* format = *opened;
    MovieItemInfo info = Impl::describe(format);
    avformat_close_input(&format);
    return info;
}

// Returns before the file is read: the status is `loading` until the decode thread has opened it,
// or `none` for an empty path, which unloads the item.
void MoviePlayer::replaceCurrentItem(const QString& path)
{
    std::vector<SeekCompletion> dropped;
    {
        std::lock_guard lock(m_impl->mutex);
        Impl& d = *m_impl;
        d.path = path;
        d.status = path.isEmpty() ? ItemStatus::none : ItemStatus::loading;
        d.error.reset();
        d.info.reset();
        d.openPending = true;
        // Each counter ends other work: itemGeneration an open under way, decodeEpoch a frame
        // being decoded ahead, and seekSerial a running seek.
        ++d.itemGeneration;
        ++d.decodeEpoch;
        ++d.seekSerial;
        if (d.pendingSeek) {
            d.interrupted.push_back(std::move(d.pendingSeek->completion));
            d.pendingSeek.reset();
        }
        d.frames.clear();
        d.lastCopiedTime = MediaTime::invalid();
        d.rate = 0;
        d.reverse = false;
        d.anchorMedia = MediaTime{0, 1};
        d.anchorHost = d.clock.now();
        ++d.epoch;
        d.touchLocked();
    }
    m_impl->wake.notify_all();
    // Silences the timers without a report; the decode thread reports once the open has ended.
    m_impl->refreshObservers(false);
}

bool MoviePlayer::hasItem() const
{
    std::lock_guard lock(m_impl->mutex);
    return !m_impl->path.isEmpty();
}

QString MoviePlayer::itemPath() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->path;
}

MoviePlayer::ItemStatus MoviePlayer::itemStatus() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->status;
}

std::optional<Error> MoviePlayer::itemError() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->error;
}

std::optional<MovieItemInfo> MoviePlayer::itemInfo() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->info;
}

// The frames already queued stay on show in the old format until the decode thread has decoded
// them again.
void MoviePlayer::setOutputPixelFormat(VideoFrame::PixelFormat format)
{
    {
        std::lock_guard lock(m_impl->mutex);
        if (m_impl->outputFormat == format)
            return;
        m_impl->outputFormat = format;
        ++m_impl->decodeEpoch;
        m_impl->repositionPending = true;
        m_impl->touchLocked();
    }
    m_impl->wake.notify_all();
}

void MoviePlayer::setMuted(bool muted)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->muted = muted;
}

bool MoviePlayer::isMuted() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->muted;
}

void MoviePlayer::setVolume(float volume)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->volume = std::clamp(volume, 0.0f, 1.0f);
}

std::size_t MoviePlayer::decodedFrameCount() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->frames.size();
}

bool MoviePlayer::holdsDecoder() const
{
    std::lock_guard lock(m_impl->mutex);
    // Answered from a flag, since the decoder pointer itself belongs to the decode thread.
    return m_impl->decoderHeld;
}

float MoviePlayer::volume() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->volume;
}

// Refuses rates that are not finite, and backwards rates the item does not allow; while no item
// information is there, every backwards rate is refused.
bool MoviePlayer::setRate(double rate)
{
    if (!std::isfinite(rate))
        return false;
    {
        std::lock_guard lock(m_impl->mutex);
        Impl& d = *m_impl;
        if (rate < 0) {
            const bool allowed = d.info && (rate < -1 ? d.info->canPlayFastReverse : d.info->canPlayReverse);
            if (!allowed)
                return false;
        }
        if (rate == d.rate)
            return true;
        // Read before the rate changes, so the time passed so far counts at the old rate.
        const MediaTime now = d.nowLocked(d.clock.now());
        const bool backwards = rate < 0;
        // A pause keeps the direction, and with it the order of the queue. Only play in the other
        // direction needs the frames decoded anew.
        if (rate != 0 && backwards != d.reverse) {
            d.reverse = backwards;
            d.repositionPending = true;
            ++d.decodeEpoch;
            d.ended = false;
        }
        d.rate = rate;
        d.reanchorLocked(now);
        d.touchLocked();
    }
    m_impl->wake.notify_all();
    m_impl->refreshObservers(true);
    return true;
}

double MoviePlayer::rate() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->rate;
}

bool MoviePlayer::canPlayReverse() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->info && m_impl->info->canPlayReverse;
}

bool MoviePlayer::canPlayFastReverse() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->info && m_impl->info->canPlayFastReverse;
}

MediaTime MoviePlayer::currentTime() const
{
    std::lock_guard lock(m_impl->mutex);
    // While a seek is outstanding this is its target, since seek anchors the clock there and the
    // clock holds until the landing.
    return m_impl->nowLocked(m_impl->clock.now());
}

double MoviePlayer::currentSeconds() const
{
    return currentTime().seconds();
}

void MoviePlayer::seek(MediaTime time, SeekCompletion completion)
{
    seek(time, MediaTime{0, 1}, MediaTime{0, 1}, std::move(completion));
}

void MoviePlayer::seek(MediaTime time, MediaTime toleranceBefore, MediaTime toleranceAfter, SeekCompletion completion)
{
    {
        std::lock_guard lock(m_impl->mutex);
        Impl& d = *m_impl;
        // Replaces a seek that has not started; one already decoding is stopped by the new serial
        // instead.
        if (d.pendingSeek) {
            d.interrupted.push_back(std::move(d.pendingSeek->completion));
            d.pendingSeek.reset();
        }
        ++d.seeksOutstanding;
        ++d.seekSerial;
        d.pendingSeek = Impl::SeekRequest{time.isValid() ? time : MediaTime{0, 1}, toleranceBefore, toleranceAfter,
                                          std::move(completion)};
        // The clock jumps to the target at once, ahead of the picture, so currentTime already
        // answers with the new position.
        d.reanchorLocked(d.pendingSeek->target);
        d.touchLocked();
    }
    m_impl->wake.notify_all();
    // Stops the observers without a report; they hear of the new time when the seek lands.
    m_impl->refreshObservers(false);
}

bool MoviePlayer::isSeeking() const
{
    std::lock_guard lock(m_impl->mutex);
    // Also true for interrupted seeks until the decode thread has picked up their completions.
    return m_impl->seeksOutstanding > 0;
}

MoviePlayer::ObserverToken MoviePlayer::addPeriodicTimeObserver(MediaTime interval, Scheduler& queue,
                                                                std::function<void(MediaTime)> observer)
{
    auto entry = std::make_shared<Impl::Observer>();
    entry->queue = &queue;
    // An invalid, zero or negative interval becomes a thirtieth of a second.
    entry->interval = interval.isValid() && interval.value > 0 ? interval : MediaTime{1, 30};
    entry->onTime = std::move(observer);
    entry->timer = std::make_unique<Timer>(queue);
    return m_impl->addObserver(entry, true);
}

MoviePlayer::ObserverToken MoviePlayer::addBoundaryTimeObserver(std::vector<MediaTime> times, Scheduler& queue,
                                                                std::function<void()> observer)
{
    auto entry = std::make_shared<Impl::Observer>();
    entry->queue = &queue;
    entry->times = std::move(times);
    entry->onBoundary = std::move(observer);
    return m_impl->addObserver(entry, false);
}

// An unknown token is ignored. Calls still queued do nothing afterwards, but one already past its
// `alive` check on another thread is not waited for.
void MoviePlayer::removeTimeObserver(ObserverToken token)
{
    // Declared outside the lock, so if this is the last reference the observer's callback and what
    // it captured are destroyed after the lock is released.
    std::shared_ptr<Impl::Observer> removed;
    {
        std::lock_guard lock(m_impl->observerMutex);
        auto it = m_impl->observers.find(token);
        if (it == m_impl->observers.end())
            return;
        removed = it->second;
        m_impl->observers.erase(it);
        removed->alive->store(false);
        removed->pending.cancel();
        if (removed->timer)
            removed->timer->cancel();
    }
}

VideoFrame MoviePlayer::copyFrame(MediaTime itemTime) const
{
    std::lock_guard lock(m_impl->mutex);
    const Impl& d = *m_impl;
    if (d.frames.empty())
        return {};
    const VideoFrame* chosen = nullptr;
    if (!d.reverse) {
        // Ascending order: the last frame not after the time is the one on show. When all are
        // later, the earliest stands in.
        for (const VideoFrame& f : d.frames)
            if (f.presentationTime() <= itemTime)
                chosen = &f;
        if (!chosen)
            chosen = &d.frames.front();
    } else {
        // Descending order: the first frame not after the time is the one on show. When all are
        // later, the earliest stands in again, here at the back.
        for (const VideoFrame& f : d.frames)
            if (f.presentationTime() <= itemTime) {
                chosen = &f;
                break;
            }
        if (!chosen)
            chosen = &d.frames.back();
    }
    d.lastCopiedTime = chosen->presentationTime();
    return *chosen;
}

VideoFrame MoviePlayer::currentFrame() const
{
    return copyFrame(currentTime());
}

bool MoviePlayer::hasNewFrame(MediaTime itemTime) const
{
    std::lock_guard lock(m_impl->mutex);
    const Impl& d = *m_impl;
    if (d.frames.empty())
        return false;
    MediaTime chosen = MediaTime::invalid();
    // Looks for the latest frame not after the time, whatever the order of the queue, and so picks
    // the one copyFrame would.
    for (const VideoFrame& f : d.frames) {
        const MediaTime t = f.presentationTime();
        if (t <= itemTime && (!chosen.isValid() || t > chosen))
            chosen = t;
    }
    if (!chosen.isValid())
        chosen = d.reverse ? d.frames.back().presentationTime() : d.frames.front().presentationTime();
    // With frames at 0.04 and 0.08 and the first already copied, asking for 0.07 gives false and
    // 0.08 gives true. Asking does not mark the frame as seen; copyFrame does.
    return !(chosen == d.lastCopiedTime);
}

std::vector<MediaTime> MoviePlayer::frameTimesNear(MediaTime time, int count) const
{
    // Shares the table, so the search runs without the lock and is not disturbed by a change of
    // item. Without a table the result is empty.
    std::shared_ptr<const FrameTimeTable> table;
    {
        std::lock_guard lock(m_impl->mutex);
        if (m_impl->info)
            table = m_impl->info->frameTimes;
    }
    return table ? table->timesNear(time, count) : std::vector<MediaTime>();
}

}  // namespace corvallet
