#pragma once

#include "foundation/Expected.h"
#include "platform/media/MediaTime.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvallet {

// The frame rates one capture format can run at, in frames per second.
struct FrameRateRange {
    double minFrameRate = 0;
    double maxFrameRate = 0;
    bool operator==(const FrameRateRange&) const = default;
};

// One way a device can deliver pictures: its size, the pixel format it
// sends (an FFmpeg pixel-format or codec name: "yuyv422", "mjpeg", ...) and
// the rates it offers at that size.
struct CaptureFormat {
    int width = 0;
    int height = 0;
    QString pixelFormat;
    std::vector<FrameRateRange> frameRateRanges;
    bool operator==(const CaptureFormat&) const = default;
};

// A capture device, shared by reference like the platform's device object: a
// V4L2 camera or capture card, the built-in "Test Pattern", or an audio input
// (a JACK, PulseAudio or ALSA input through a client of its own, a generated
// one through libavdevice's lavfi). It holds the settings a session opens it with
// (active format and frame duration); those change only between
// lockForConfiguration() and unlockForConfiguration(). Safe from any thread.
class CaptureDevice {
public:
    enum class MediaType { video, audio };

    struct Description {
        QString uniqueID;
        QString localizedName;
        MediaType mediaType = MediaType::video;
        // How the session opens it: the input format ("v4l2", "lavfi",
        // "jack", "pulse", "alsa") and the URL or source given to it (a
        // PulseAudio source by its name or its description, as RtAudio
        // lists it).
        QString inputFormat;
        QString url;
        std::vector<CaptureFormat> formats;
        // Index into formats of the format a fresh device runs.
        int activeFormatIndex = 0;
    };

    explicit CaptureDevice(Description description);

    // The always-listed generated picture (lavfi testsrc2): real frames at the
    // chosen size and rate. Its formats run at 1 to 60 frames per second.
    static std::shared_ptr<CaptureDevice> testPattern(const QString& uniqueID = testPatternUniqueID(),
                                                      const QString& name = QStringLiteral("Test Pattern"),
                                                      std::vector<CaptureFormat> formats = testPatternFormats());
    static QString testPatternUniqueID() { return QStringLiteral("lavfi:test-pattern"); }
    static std::vector<CaptureFormat> testPatternFormats();

    // An audio input named by its UID "<api>:<device name>" ("JACK:system",
    // "PulseAudio:...", "ALSA:hw:0"), or "lavfi:<source>" for generated sound;
    // none for an API libavdevice cannot open.
    static std::shared_ptr<CaptureDevice> audioInput(const QString& uid, const QString& name);

    const QString& uniqueID() const { return m_description.uniqueID; }
    const QString& localizedName() const { return m_description.localizedName; }
    MediaType mediaType() const { return m_description.mediaType; }
    const QString& inputFormat() const { return m_description.inputFormat; }
    const QString& url() const { return m_description.url; }
    const std::vector<CaptureFormat>& formats() const { return m_description.formats; }

    std::optional<CaptureFormat> activeFormat() const;
    // The frame rate the session asks for; none leaves the device's own.
    std::optional<MediaTime> activeFrameDuration() const;

    // Fails when the device has gone or another configuration holds it.
    Expected<void> lockForConfiguration();
    void unlockForConfiguration();
    // Refused (an error, the platform's exception) for a format the device
    // does not list, a duration outside the active format's ranges, or
    // without the configuration lock.
    Expected<void> setActiveFormat(const CaptureFormat& format);
    Expected<void> setActiveFrameDuration(MediaTime duration);

    bool isConnected() const;
    void setConnected(bool connected);

private:
    Description m_description;
    mutable std::mutex m_lock;
    int m_activeFormatIndex = 0;
    std::optional<MediaTime> m_frameDuration;
    bool m_configurationLocked = false;
    bool m_connected = true;
};

using CaptureDeviceRef = std::shared_ptr<CaptureDevice>;

}  // namespace corvallet
