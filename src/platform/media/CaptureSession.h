#pragma once

#include "foundation/Expected.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/VideoSample.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvallet {

class SerialQueue;

// How a video output's pictures are turned: a mirror and a rotation, the
// capture connection's settings. Only 0 and 180 degrees are supported.
struct CaptureConnection {
    bool mirrored = false;
    int rotationAngle = 0;
    bool automaticallyAdjustsVideoMirroring = true;
    static bool isVideoMirroringSupported() { return true; }
    static bool isVideoRotationAngleSupported(int angle) { return angle == 0 || angle == 180; }
};

// Delivers a session's pictures as 32-bit BGRA samples stamped on the
// monotonic host clock, one at a time on its delegate queue. With late frames
// discarded, a picture that arrives while the previous one is still with the
// delegate is dropped and reported through the drop handler instead
// ("FrameWasLate"), so a slow consumer costs frames, never a growing queue.
class CaptureVideoDataOutput {
public:
    using SampleHandler = std::function<void(const VideoSample&)>;
    using DropHandler = std::function<void(const QString& reason)>;

    void setSampleBufferDelegate(SampleHandler onSample, DropHandler onDrop, std::shared_ptr<SerialQueue> queue);
    // Instead of the delegate's drop handler: each drop with when it was
    // dropped (the report reaches the delegate queue after what it holds).
    using TimedDropHandler = std::function<void(const QString& reason, std::chrono::steady_clock::time_point droppedAt)>;
    void setTimedDropHandler(TimedDropHandler onDrop);
    void setAlwaysDiscardsLateVideoFrames(bool discard) { m_discardLate = discard; }
    bool alwaysDiscardsLateVideoFrames() const { return m_discardLate; }

    CaptureConnection connection() const;
    void setConnection(const CaptureConnection& connection);

    // Session side (reader threads).
    void deliver(VideoSample sample);
    void reportDrop(const QString& reason);
    // Pictures dropped so far, counted when dropped (the reports follow on
    // the delegate queue).
    int droppedCount() const { return m_dropped.load(); }

private:
    mutable std::mutex m_lock;
    SampleHandler m_onSample;
    DropHandler m_onDrop;
    TimedDropHandler m_onTimedDrop;
    std::shared_ptr<SerialQueue> m_queue;
    CaptureConnection m_connection;
    std::atomic<bool> m_discardLate = true;
    std::shared_ptr<std::atomic<int>> m_inFlight = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> m_dropped = 0;
};

// Delivers a session's sound as float PCM buffers stamped on the monotonic
// host clock (time of the first frame), in order on its delegate queue.
class CaptureAudioDataOutput {
public:
    using SampleHandler = std::function<void(const AudioBuffer&)>;

    void setSampleBufferDelegate(SampleHandler onSample, std::shared_ptr<SerialQueue> queue);
    void deliver(AudioBuffer buffer);

private:
    std::mutex m_lock;
    SampleHandler m_onSample;
    std::shared_ptr<SerialQueue> m_queue;
};

// The capture session stand-in over FFmpeg's libavdevice: at most one video
// input (a V4L2 device or the Test Pattern) and one audio input, one video
// data output and any number of audio data outputs (each gets every buffer).
// startRunning() opens the inputs and returns once they deliver; stopRunning()
// closes them. Both block on the device, so callers run them off the main
// thread (the camera manager's session queue). Inputs and outputs are changed
// between beginConfiguration() and commitConfiguration(); a running session
// picks up new inputs at its next start, outputs at once. A JACK input's
// ports are connected to the device's capture ports once it runs. Not
// thread-safe: one owning queue calls it.
class CaptureSession {
    struct Reader;

public:
    CaptureSession();
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    void beginConfiguration();
    void commitConfiguration();

    bool canAddInput(const CaptureDeviceRef& device) const;
    bool addInput(const CaptureDeviceRef& device);
    void removeAllInputs();
    const std::vector<CaptureDeviceRef>& inputs() const { return m_inputs; }

    bool canAddOutput(const std::shared_ptr<CaptureVideoDataOutput>& output) const;
    bool addOutput(const std::shared_ptr<CaptureVideoDataOutput>& output);
    bool canAddOutput(const std::shared_ptr<CaptureAudioDataOutput>& output) const;
    bool addOutput(const std::shared_ptr<CaptureAudioDataOutput>& output);
    void removeOutput(const std::shared_ptr<CaptureAudioDataOutput>& output);
    bool hasOutput(const std::shared_ptr<CaptureAudioDataOutput>& output) const;
    void removeAllOutputs();
    int outputCount() const;

    // Opens the device as a session would and closes it again: whether an
    // input can be made of it now (the platform's device-input creation,
    // which fails for a device that cannot be opened). Blocks on the device.
    static Expected<void> probeInput(const CaptureDeviceRef& device);

    // An input opened ahead of its session, on the caller's thread (a worker
    // of the caller's, so a device whose open waits holds up no one else),
    // for a session to read without opening the device again. One never
    // handed to a session is closed as it goes.
    class OpenedInput {
    public:
        ~OpenedInput();
        OpenedInput(const OpenedInput&) = delete;
        OpenedInput& operator=(const OpenedInput&) = delete;
        const CaptureDeviceRef& device() const;

    private:
        friend class CaptureSession;
        OpenedInput() = default;
        std::unique_ptr<Reader> m_reader;
    };
    // Opens the device as a session would: the input opened, or why it
    // could not be. Blocks on the device.
    static Expected<std::shared_ptr<OpenedInput>> openInput(const CaptureDeviceRef& device);
    // As addInput, for an input opened elsewhere (openInput): the session's
    // start leaves it unopened until it is handed over (useOpenedInput), or
    // told to open it itself at its next start (openAtStart).
    bool addInputOpenedLater(const CaptureDeviceRef& device);
    void openAtStart(const CaptureDeviceRef& device);
    // As addInputOpenedLater for an input the session has already: its next
    // start leaves it unopened until it is handed over. False when the
    // device is no input of the session's or it is read now.
    bool openLater(const CaptureDeviceRef& device);
    // Hands an input of the session opened elsewhere to it: a running
    // session reads it from now on (in place of what it read of that
    // device), one not running at its next start. False (and closed) when
    // the device is no input of the session's.
    bool useOpenedInput(std::shared_ptr<OpenedInput> opened);
    // Takes one input out of the session; what it read of it stops.
    void removeInput(const CaptureDeviceRef& device);

    // Opens every input and starts delivering; an input that cannot be opened
    // is reported in the error while the others run.
    Expected<void> startRunning();
    void stopRunning();
    bool isRunning() const { return m_running; }
    // Whether this run opened `device` (its read may have ended since).
    bool isReading(const CaptureDeviceRef& device) const;
    // Closes that one input of the running session and opens it again; the
    // other inputs read on. An input that cannot be opened is left closed,
    // and is opened again at the next call.
    Expected<void> reopenInput(const CaptureDeviceRef& device);
    // Stops reading one input of the running session, as reopenInput's
    // close does: it stays an input, read again once an input opened
    // elsewhere is handed over (useOpenedInput) or reopenInput opens it.
    void closeInputRead(const CaptureDeviceRef& device);
    // For an owner that goes without waiting for a call of the session that
    // hangs: no input opens from then on (a start or reopen under way opens
    // none after the one it waits on), so nothing of the session opens a
    // device or loads a capture library while the process ends. What reads
    // reads on. Any thread.
    void leaveBehind() { m_leftBehind.store(true); }

    // A JACK input whose device (another JACK client) went away under it, or
    // came back and was connected again; on a thread of the session's. Set it
    // before the session starts.
    using SourcePresenceHandler = std::function<void(const CaptureDeviceRef& device, bool present)>;
    void setSourcePresenceHandler(SourcePresenceHandler handler);
    // An input whose read failed on its own, not on a stop (its device went
    // away under it: a card unplugged, the sound server behind an ALSA device
    // ended), with FFmpeg's words for the failure; on the input's reader
    // thread, once per run of that input. Set it before the session starts.
    using InputEndedHandler = std::function<void(const CaptureDeviceRef& device, const QString& reason)>;
    void setInputEndedHandler(InputEndedHandler handler);

    // How the session's sound input is read, for a watch on another thread:
    // how long its reader has run since its last sound waiting for sound
    // that did not come. A stretch in which the reader got no processor (a
    // starved machine) counts only as long as one of its reads waits
    // (kReadSlice), so a reader that did not get to run is not taken for a
    // device that gives nothing, while one that reads a device gone still
    // counts its whole silence. Every sound input's read is bounded (JACK,
    // PulseAudio and ALSA reads wait kReadWait at most; a generated source
    // gives its blocks as its time passes). A read that does not return (a
    // driver or plugin blocked in the kernel, a read that ignores its wait)
    // counts no time on its own: the watch counts it (unfedAt). A reader
    // takes the one set last at its next read; each block carries the count
    // it ended (AudioBuffer::unfedBeforeNanoseconds).
    struct SoundReadProgress {
        static constexpr std::chrono::milliseconds kReadWait{100};
        static constexpr std::chrono::milliseconds kReadSlice{2 * kReadWait};
        // While a reader reads the input.
        std::atomic<bool> reading{false};
        std::atomic<std::int64_t> unfedNs{0};
        // When its reader's last read returned (or it began), and the
        // reader's thread.
        std::atomic<std::int64_t> lastReadNs{0};
        std::atomic<int> readerThread{0};
        // Sound the input's hand-over to its reader had no room for (a JACK
        // client's ring, a PulseAudio client's hand-over: its reader behind
        // by more than it holds), in nanoseconds, not yet said: the watch
        // takes it and says it.
        std::atomic<std::int64_t> droppedNs{0};

        // The watch's count at `now`: the reader's, and, while one read has
        // not returned since the watch looked before, the time since then
        // that neither its reader nor the watch waited for a processor (the
        // kernel's count of each thread's run-queue wait), so a read blocked
        // for good is counted whole and a starved machine is not. For one
        // watch thread at a time.
        std::int64_t unfedAt(std::int64_t now);
        // What the kernel says of a thread: how long it has run, how long it
        // waited runnable for a processor before it last got one, and
        // whether it is runnable now.
        struct Schedule {
            std::int64_t ranNs = 0;
            std::int64_t waitedNs = 0;
            bool runnable = false;
        };

    private:
        std::mutex m_lookLock;
        std::int64_t m_seenRead = -1;
        int m_watcher = 0;
        std::int64_t m_lookedNs = 0;
        std::optional<Schedule> m_lookedReader;
        std::optional<Schedule> m_lookedWatch;
        std::int64_t m_stuckNs = 0;
    };
    void setSoundReadProgress(std::shared_ptr<SoundReadProgress> progress);

    // Called on a PulseAudio or ALSA reader's thread just before it hands a
    // block of sound on, when set (none by default): a test holds a reader
    // there past its session's stop. Set it while no such reader runs.
    using HandOverHold = void (*)();
    static void setHandOverHold(HandOverHold hold);

    // The session's clock against the host clock: none when its stamps are
    // host time already (every source here is converted while it is read).
    std::optional<std::chrono::nanoseconds> hostClockOffset() const { return std::nullopt; }

private:
    // Shared with the readers, which look at the outputs for every frame.
    struct Outputs {
        mutable std::mutex lock;
        std::shared_ptr<CaptureVideoDataOutput> video;
        std::vector<std::shared_ptr<CaptureAudioDataOutput>> audio;
        SourcePresenceHandler onSourcePresence;
        InputEndedHandler onInputEnded;
        std::shared_ptr<SoundReadProgress> soundProgress;
    };

    // A reader for `device`, reading; one that could not open has no thread.
    std::unique_ptr<Reader> startReader(const CaptureDeviceRef& device);
    // Stops and joins a reader; one whose read may wait on its sound server
    // (ALSA's) on a thread of its own, never waited for (the device's next
    // open waits for that close, up to SoundServerCalls::kLimit); a JACK one
    // on a thread of its own, waited for up to kLimit only while its server
    // runs.
    static void release(std::unique_ptr<Reader> reader);

    std::vector<CaptureDeviceRef> m_inputs;
    // Inputs whose open is another's (addInputOpenedLater), and those opened
    // elsewhere waiting for the session's next start.
    std::vector<CaptureDeviceRef> m_openedLater;
    std::vector<std::shared_ptr<OpenedInput>> m_openedAhead;
    // Starts the reader of an input already open.
    void startOpened(std::unique_ptr<Reader> reader);
    std::shared_ptr<Outputs> m_outputs = std::make_shared<Outputs>();
    std::vector<std::unique_ptr<Reader>> m_readers;
    bool m_running = false;
    std::atomic<bool> m_leftBehind = false;
};

}  // namespace corvallet
