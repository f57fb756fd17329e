#pragma once

#include "foundation/Expected.h"
#include "platform/audio/AudioDeviceInfo.h"
#include "platform/media/AudioBuffer.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace corvallet {

class AudioSystem;
class AudioInputStream;

// Records one audio input device directly, outside the capture session: the
// camera manager uses it for every input the session cannot take. Each
// captured cycle is handed on twice, as one float list per channel and as a
// planar AudioBuffer stamped with the monotonic host time of its first frame.
//
// Threads: create, start and stop on the owner's thread (the camera manager's
// session queue). The device thread only copies each cycle into a ring made
// at start (no allocation, no lock); a delivery thread of this object builds
// the lists and buffers and calls the handlers, in capture order. Set the
// handlers before start; they are not changed while running, and stop must
// not be called from inside one of them.
//
// A device that goes away (its stream stopped or failed under it: a read
// that failed, a device thread calling back with more sound than its time;
// 1.5 s without a cycle, a sound server that stands still, 4 s before its
// first sound; or the presence
// check saying so twice a second apart) ends the capture with one error to
// the ended handler, on the delivery thread; the owner then stops and drops
// the object. A stopped object is not restarted: the owner creates a new
// one.
//
// The capture never lists devices itself: a JACK client opened to list them
// while the server goes away can deadlock inside libjack with the client
// RtAudio is closing at that moment, and then neither returns. Where a device
// can vanish while its stream runs on (a JACK client whose ports leave, which
// leaves silence), the owner sets a presence check (`setDevicePresent`)
// reading the device list its enumeration already keeps.
class CoreAudioCapture {
public:
    static constexpr auto kErrorDomain = "CoreAudioCapture";
    enum CaptureError { unitFailed = 1, formatFailed, startFailed, noComponent, noInputs, deviceLost };

    // The largest cycle delivered; a longer one is dropped whole.
    static constexpr std::int64_t kMaxFramesPerCycle = 16384;

    // `time`: when the cycle's first frame was captured, on the host clock.
    using ChannelsHandler = std::function<void(const std::vector<std::vector<float>>& channels, double sampleRate,
                                               const QString& deviceUID, MediaTime time)>;
    using SampleBufferHandler = std::function<void(const AudioBuffer& buffer, const QString& deviceUID)>;
    using EndedHandler = std::function<void(const Error& error)>;
    // Called on the delivery thread about once a second: cheap, no call into
    // the sound server.
    using PresenceCheck = std::function<bool(const QString& deviceUID)>;

    // None when the audio system lists no device with that UID. `system`
    // must outlive the capture.
    static std::unique_ptr<CoreAudioCapture> create(AudioSystem& system, const QString& deviceUID);
    // The listed device with that UID, or none; also how the camera manager
    // tests whether a device can be captured directly.
    static std::optional<AudioDeviceInfo> deviceForUID(AudioSystem& system, const QString& deviceUID);
    // Input channels of the device; 0 when it is not listed.
    static int inputChannelCount(AudioSystem& system, const QString& deviceUID);

    ~CoreAudioCapture();
    CoreAudioCapture(const CoreAudioCapture&) = delete;
    CoreAudioCapture& operator=(const CoreAudioCapture&) = delete;

    // Called directly on the delivery thread.
    void setOnChannels(ChannelsHandler handler) { m_onChannels = std::move(handler); }
    void setOnSampleBuffer(SampleBufferHandler handler) { m_onSampleBuffer = std::move(handler); }
    void setOnEnded(EndedHandler handler) { m_onEnded = std::move(handler); }
    void setDevicePresent(PresenceCheck check) { m_devicePresent = std::move(check); }

    // Opens and starts the device's input at its own rate with every input
    // channel. Does nothing while running. The errors read (the number is the
    // audio system's error code): "Audio unit setup failed (<n>)", "Could not
    // set capture format (<n>)", "Could not start capture (<n>)", "No HAL audio
    // component available", "Device reports no input channels".
    Expected<void> start();
    // Stops the stream, ends the delivery thread and frees the ring. Nothing
    // without a stream.
    void stop();
    // Ends the delivery thread only (its handlers are called no more): the
    // stream's stop and close, which wait on its sound server, are left to
    // stop() or the destructor, which its owner may make on another thread.
    void endDelivery();

    QString deviceUID() const { return m_deviceUID; }
    bool isRunning() const { return m_running.load(); }
    int channelCount() const { return m_channelCount; }
    double sampleRate() const { return m_sampleRate; }
    // Cycles the device thread could not hand on (ring full or too long).
    std::uint64_t droppedCycles() const;

private:
    struct Ring;
    CoreAudioCapture(AudioSystem& system, QString deviceUID);

    void capture(std::span<const float> interleaved, int channels, std::int64_t frames, MediaTime time);
    void deliverLoop();
    bool deliverPending();
    std::optional<Error> checkDevice(bool askPresence);
    void teardown();

    AudioSystem& m_system;
    const QString m_deviceUID;
    int m_channelCount = 0;
    double m_sampleRate = 0;
    std::shared_ptr<AudioInputStream> m_stream;
    std::unique_ptr<Ring> m_ring;
    std::thread m_delivery;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    int m_missedChecks = 0;  // delivery thread only
    ChannelsHandler m_onChannels;
    SampleBufferHandler m_onSampleBuffer;
    EndedHandler m_onEnded;
    PresenceCheck m_devicePresent;
};

}  // namespace corvallet
