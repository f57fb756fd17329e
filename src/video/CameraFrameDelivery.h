#pragma once

#ifndef Q_MOC_RUN
#include "platform/media/AudioBuffer.h"
#include "platform/media/VideoFramePool.h"
#include "platform/media/VideoSample.h"
#endif

#include <QString>

#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace corvallet {

class Clock;
class Deinterlacer;
class SerialQueue;

// The delivery path of the camera's capture session: every video sample is
// timed (newest-frame time, one-second rate meter), moved onto the host
// clock, passed through the deinterlacer and handed to the three frame
// consumers in order; drops are counted and each run of them said (its count,
// span and reason) as it ends, at most a line a second; audio
// buffers go to the audio consumers (their routing belongs to the programme
// audio capture). Called on the delivery queues; the consumers are replaced
// as a whole from the main thread, and a buffer in flight may still reach the
// consumer that was replaced.
//
// The design reads the frame statistics and the consumers without a lock from
// the delivery queues while the main thread resets or replaces them; in C++
// that is a data race, so they sit behind this object's own locks (never held
// while a consumer runs).
class CameraFrameDelivery {
public:
    using VideoFrameHandler = std::function<void(const VideoSample&)>;
    using AudioBufferHandler = std::function<void(const AudioBuffer&, const QString& uid)>;
    using AudioTapHandler = std::function<void(const AudioBuffer&)>;
    // `time`: when the first frame of the channels was captured, on the host
    // clock (invalid when the capture gave none).
    using AllChannelsHandler = std::function<void(const std::vector<std::vector<float>>& channels, double sampleRate,
                                                  const QString& uid, MediaTime time)>;
    using LogHandler = std::function<void(const QString& level, const QString& message)>;

    // Reports to the manager, called on the delivery queue; the manager hops
    // them to the main thread.
    struct Reports {
        std::function<void(double rate)> measuredRate;
        // A run of drops said: its count, newest reason, and its first and
        // last drop (this computer's clock, seconds).
        std::function<void(int count, const QString& reason, double start, double end)> dropped;
    };

    CameraFrameDelivery(const Clock& hostClock, Deinterlacer* deinterlacer, LogHandler log, Reports reports);
    ~CameraFrameDelivery();
    CameraFrameDelivery(const CameraFrameDelivery&) = delete;
    CameraFrameDelivery& operator=(const CameraFrameDelivery&) = delete;

    // Each consumer's share of the pictures it keeps: the recorder's is its
    // own picture bound (five seconds in front of its writer queue) and the
    // picture it composes; a tap's (the second feed, the picture in picture,
    // the previews together) is what it keeps (the preview queue's newest,
    // the one it converts, its own last shown) with room to spare.
    static constexpr int kRecorderShare = 130;
    static constexpr int kTapShare = 8;

    void setOnVideoFrame(VideoFrameHandler handler);
    void setOnVideoFrameAux(VideoFrameHandler handler);
    void setOnVideoFramePiP(VideoFrameHandler handler);
    void setOnAudioBuffer(AudioBufferHandler handler);
    void setOnAudioBufferTap(AudioTapHandler handler);
    void setOnAllChannelBuffers(AllChannelsHandler handler);
    // Preview views: the newest programme frame, after the consumers above,
    // on a preview queue of the delivery's own at normal scheduling (a frame
    // that comes while the taps still convert the last one replaces the one
    // waiting), so a preview's conversion never runs on the delivery thread
    // at the capture's priority. A call already under way may finish after
    // removal.
    void addPreviewTap(const void* owner, VideoFrameHandler handler);
    void removePreviewTap(const void* owner);

    // A session's video sample. `session` names the capture session (for the
    // once-per-session rebase line); `clockOffset` is its clock against the
    // host clock, none when it is the host clock.
    void deliverVideo(const VideoSample& sample, const void* session, std::optional<std::chrono::nanoseconds> clockOffset);
    // A picture dropped, `droppedAt` (this computer's monotonic clock) when
    // it was: its run is placed then, however late its report came.
    void dropVideo(const QString& reason, std::optional<std::chrono::steady_clock::time_point> droppedAt = std::nullopt);
    // Says the run of drops not said yet, if any, now (a take's stop: its
    // record is saved with it), whatever the line a second allows.
    void sayPendingDrops();
    // A session audio buffer: onAudioBuffer with the UID, the tap for the
    // programme input, then every channel to onAllChannelBuffers.
    void deliverAudio(const AudioBuffer& buffer, const QString& uid, bool programme, const void* session,
                      std::optional<std::chrono::nanoseconds> clockOffset);
    // A direct capture's cycle, already on the host clock: its channel lists
    // to onAllChannelBuffers, its buffer to onAudioBuffer and, for the
    // programme input, to the tap.
    void deliverChannels(const std::vector<std::vector<float>>& channels, double sampleRate, const QString& uid,
                         MediaTime time);
    void deliverBuffer(const AudioBuffer& buffer, const QString& uid, bool programme);

    // One channel of a buffer as 32-bit floats; none for a channel the buffer
    // does not have.
    static std::optional<std::vector<float>> channelSamples(const AudioBuffer& buffer, int channel);

    // The statistics of a previous configuration (main thread, at a rebuild).
    // The newest-frame time stays: freshness depends only on the newest frame.
    void resetStatistics();
    // Host time in seconds of the newest video frame's arrival, 0 for never.
    double lastVideoFrameWallTime() const;

    // The buffer's times moved by the session clock's offset when that is at
    // least 0.5 ms; the same buffer otherwise. Logs once per session.
    VideoSample rebaseToHostClock(const VideoSample& sample, const void* session, std::optional<std::chrono::nanoseconds> clockOffset);
    AudioBuffer rebaseToHostClock(const AudioBuffer& buffer, const void* session, std::optional<std::chrono::nanoseconds> clockOffset);

private:
    std::optional<std::chrono::nanoseconds> rebaseOffset(const void* session, std::optional<std::chrono::nanoseconds> clockOffset);

    const Clock& m_hostClock;
    Deinterlacer* m_deinterlacer;
    LogHandler m_log;
    Reports m_reports;

    mutable std::mutex m_handlerLock;
    std::shared_ptr<const VideoFrameHandler> m_onVideoFrame;
    std::shared_ptr<const VideoFrameHandler> m_onVideoFrameAux;
    std::shared_ptr<const VideoFrameHandler> m_onVideoFramePiP;
    std::shared_ptr<const AudioBufferHandler> m_onAudioBuffer;
    std::shared_ptr<const AudioTapHandler> m_onAudioBufferTap;
    std::shared_ptr<const AllChannelsHandler> m_onAllChannelBuffers;
    std::map<const void*, std::shared_ptr<const VideoFrameHandler>> m_previewTaps;

    mutable std::mutex m_statsLock;
    double m_lastVideoFrameWallTime = 0;
    double m_fpsWindowStart = 0;
    int m_fpsWindowFrames = 0;
    // The drops not said yet: one run, from its first drop to its last
    // (host seconds), with the newest reason. Each run is said once it ends
    // (the next picture delivered) or while it goes on, never more than one
    // line each kDropLineInterval: a run that ends sooner is said with the
    // next.
    struct DropRun {
        int count = 0;
        double start = 0;
        double end = 0;
        QString reason;
    };
    static constexpr double kDropLineInterval = 1.0;
    DropRun m_dropRun;
    double m_dropRunSaid = -std::numeric_limits<double>::infinity();
    // Under m_statsLock: the run to say now, if one is due.
    std::optional<DropRun> takeDropRunLocked(double now);
    // Under no lock: the run's line and its report.
    void sayDropRun(const std::optional<DropRun>& run);

    std::mutex m_rebaseLock;
    std::set<const void*> m_clockRebaseLogged;

    // Each consumer's share of the pictures handed to it (a place taken
    // before the hand-over, held while it keeps the picture): one that keeps
    // too many (a preview's backlog, a tap behind) misses pictures of its
    // own, said once as it fills and once as it takes pictures again, and
    // never takes the recorder's room (kRecorderShare, kTapShare).
    struct ConsumerShare {
        ConsumerShare(const char* name, int pictures) : share(name, pictures) {}
        VideoFramePool::Share share;
        std::mutex lock;
        std::int64_t missed = 0;
    };
    // The sample with its picture counted in `consumer`'s share; none when
    // the share is full (the consumer misses it).
    std::optional<VideoSample> handOver(const VideoSample& sample, ConsumerShare& consumer);
    ConsumerShare m_recorderShare{"the recorder", kRecorderShare};
    ConsumerShare m_auxShare{"the second programme feed", kTapShare};
    ConsumerShare m_pipShare{"the picture in picture", kTapShare};
    ConsumerShare m_previewShare{"the previews", kTapShare};

    // The newest frame for the preview taps, and whether the preview queue
    // has a turn coming that will take it.
    void offerPreview(const VideoSample& frame);
    void drainPreview();
    std::mutex m_previewLock;
    std::optional<VideoSample> m_previewWaiting;
    bool m_previewTurnComing = false;
    // Last: destroyed first, its turns finishing while the rest still lives.
    std::unique_ptr<SerialQueue> m_previewQueue;
};

}  // namespace corvallet
