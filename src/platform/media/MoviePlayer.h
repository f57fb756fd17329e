#pragma once

#include "foundation/Clock.h"
#include "foundation/Expected.h"
#include "platform/media/FrameTimeTable.h"
#include "platform/media/MediaTime.h"
#include "platform/media/MovieTrack.h"
#include "platform/media/VideoFrame.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvallet {

// What a movie file offers a player: loaded once per file, off the main
// thread (the asset's properties).
struct MovieItemInfo {
    MediaTime duration;           // invalid when the file does not say
    double nominalFrameRate = 0;  // frames per second of the first video track, 0 without one
    int videoTrack = -1;          // index of the first video track, -1 without one
    bool canPlayReverse = false;
    bool canPlayFastReverse = false;
    QList<MovieTrack> tracks;
    std::shared_ptr<const FrameTimeTable> frameTimes;  // null without a video track or an index
};

// Plays the picture of one movie file (the player): its own clock, which is
// the monotonic clock times the rate anchored at the last rate change or seek
// (rate 0 is paused), and a decode thread that keeps the frames of the next
// moments decoded for outputs; paused and left alone, it lets the decoder go
// and keeps the picture on show. Muted: the sound of a take goes through the
// application's own outputs, not through the player.
//
// Threads: every method may be called from any thread. Seek completions run on
// the decode thread, never inside seek(); time and boundary observers run on
// the Scheduler given for them (the playback clock queue). Remove observers
// before their scheduler goes away.
class MoviePlayer {
public:
    // The threads a picture decoder runs on. Left to choose, FFmpeg's decoders
    // take one per core, each holding reference pictures and a pool of its
    // own; a few play 1080p many times faster than real time.
    static constexpr int kDecoderThreads = 4;

    enum class ItemStatus { none, loading, readyToPlay, failed };
    using SeekCompletion = std::function<void(bool finished)>;
    using ObserverToken = std::uint64_t;

    static constexpr auto kErrorDomain = "media.player";
    enum ErrorCode { openFailed = 1, decoderFailed };

    explicit MoviePlayer(const Clock& clock = SystemClock::shared());
    ~MoviePlayer();

    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // Blocking: opens `path` and reads what the player needs of it. Never on
    // the main thread.
    static Expected<MovieItemInfo> loadItemInfo(const QString& path);

    // Replaces the current item; an empty path removes it. The file is opened
    // on the decode thread (status loading, then readyToPlay or failed); the
    // clock goes to 0 and the rate to 0. Seeks made while loading apply once
    // the item is ready.
    void replaceCurrentItem(const QString& path);
    bool hasItem() const;
    QString itemPath() const;
    ItemStatus itemStatus() const;
    std::optional<Error> itemError() const;
    // Set once the item is ready.
    std::optional<MovieItemInfo> itemInfo() const;

    // Frames handed to outputs in this format (bgra: converted on the decode
    // thread); `other` keeps the decoder's own.
    void setOutputPixelFormat(VideoFrame::PixelFormat format);

    void setMuted(bool muted);
    bool isMuted() const;
    void setVolume(float volume);
    float volume() const;

    // 0 pauses; negative plays backwards where the item can (canPlayReverse,
    // canPlayFastReverse below -1); otherwise the rate is refused (false).
    // The clock stops at either end of the item and the rate becomes 0.
    bool setRate(double rate);
    double rate() const;
    void play() { setRate(1); }
    void pause() { setRate(0); }
    bool canPlayReverse() const;
    bool canPlayFastReverse() const;

    // The clock's time: the seek target while a seek runs.
    MediaTime currentTime() const;
    double currentSeconds() const;

    // Exact seek: the picture of the frame shown at `time`, the clock at
    // `time`. With tolerances the nearest key frame inside the window is
    // taken when there is one (the clock then goes to that frame's time).
    // A seek that a newer seek or item replaces completes with false, before
    // the newer one completes.
    void seek(MediaTime time, SeekCompletion completion = {});
    void seek(MediaTime time, MediaTime toleranceBefore, MediaTime toleranceAfter, SeekCompletion completion = {});
    // Seeks made and not yet completed.
    bool isSeeking() const;

    // Reports the clock's time every `interval` while the rate is not 0, and
    // once whenever the rate changes, a seek lands or an item becomes ready.
    ObserverToken addPeriodicTimeObserver(MediaTime interval, Scheduler& queue, std::function<void(MediaTime)> observer);
    // Calls `observer` when playback crosses one of `times` in its direction.
    ObserverToken addBoundaryTimeObserver(std::vector<MediaTime> times, Scheduler& queue, std::function<void()> observer);
    // No call of the observer starts after this returns.
    void removeTimeObserver(ObserverToken token);

    // The frame shown at `itemTime` among those decoded (the current one when
    // the time is now); null before the first frame is decoded or without
    // video.
    VideoFrame copyFrame(MediaTime itemTime) const;
    VideoFrame currentFrame() const;
    // Whether the frame for `itemTime` differs from the one last copied.
    bool hasNewFrame(MediaTime itemTime) const;

    // The frame shown at `time` and up to four after it (presentation order);
    // empty without a ready item with video.
    std::vector<MediaTime> frameTimesNear(MediaTime time, int count = 5) const;
    // The pictures decoded and kept, the one on show included (tests).
    std::size_t decodedFrameCount() const;
    // Whether the picture decoder is open: a paused player left without a
    // request for a moment lets it go and keeps the picture on show; the
    // next seek or play opens it again (tests).
    bool holdsDecoder() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace corvallet
