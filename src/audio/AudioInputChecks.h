#pragma once

#include "audio/AudioDevice.h"
#include "audio/AudioTrack.h"
#include "audio/LTCChannelDetector.h"

#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace corvallet {

// The checks around audio capture that the audio setup runs: which channel of
// which device carries the LTC input, whether timecode arrives on another
// channel than the selected one, which input devices could not be captured,
// and which devices the auxiliary capture must open.
//
// Threads: setLTCInput and everything about uncapturable devices are
// main-thread; ltcChannelFor and checkMisroutedLTC run on capture threads and
// are real-time safe. The design reads the LTC device and channel from the
// capture thread without a lock, a data race in C++: they are copied here
// under a lock of their own that is held only for that copy. The answer of a
// misrouted-channel check goes back through one atomic word that the main
// thread takes (takeMisroutedAnswer) on its meter tick, so the capture thread
// neither allocates nor hops to the main thread.
class AudioInputChecks {
public:
    // Most channels of one device the misrouted check looks at.
    static constexpr std::size_t kMaxCheckedChannels = 256;

    struct MisroutedAnswer {
        std::optional<int> channel;  // zero-based; none: nothing (or several) found
        int selectedChannel = 0;
        bool operator==(const MisroutedAnswer&) const = default;
    };

    AudioInputChecks();

    // Main thread: the LTC device's UID (the programme device's when the LTC
    // input has none; empty when there is neither) and the selected channel.
    void setLTCInput(const QString& deviceUID, int channel);

    // Capture thread: the LTC channel of a buffer set from `deviceUID` with
    // `channelCount` channels; none when the buffers are not the LTC
    // device's or the device lacks the channel. A negative selection counts as 0.
    std::optional<int> ltcChannelFor(const QString& deviceUID, std::size_t channelCount) const;

    // Capture thread: at most every 3 s of `nowSeconds`, scans every channel
    // for timecode and leaves the answer for takeMisroutedAnswer. A second
    // capture thread arriving during a scan skips its own.
    void checkMisroutedLTC(std::span<const std::vector<float>> channels, int selectedChannel, double sampleRate,
                           double nowSeconds);

    // Main thread: the answer left since the last take, if any.
    std::optional<MisroutedAnswer> takeMisroutedAnswer();

    // Main thread: true the first time a UID is noted as not capturable.
    bool noteUncapturable(const QString& uid);
    const QSet<QString>& warnedUncapturableUIDs() const { return m_warnedUncapturableUIDs; }

    // The devices the auxiliary capture opens: every track's own device and
    // the LTC device, empty UIDs left out; tracks on the programme input are
    // not in the set.
    static QSet<QString> auxCaptureDeviceUIDs(const QList<AudioTrack>& tracks, const std::optional<AudioDevice>& ltcDevice);

    // The text of the warning for an input device without a capture device.
    static QString uncapturableText(const AudioDevice& device);

private:
    static constexpr std::int64_t kNoAnswer = -1;

    mutable std::mutex m_ltcLock;
    QString m_ltcDeviceUID;
    int m_ltcChannel = 0;

    // Capture thread: whoever holds m_checking owns the detector and the spans.
    std::atomic_flag m_checking = ATOMIC_FLAG_INIT;
    LTCChannelDetector m_detector;
    LTCChannelDetector::Channels m_spans;
    // (answer + 1) << 32 | selected channel; kNoAnswer when none is waiting.
    std::atomic<std::int64_t> m_answer{kNoAnswer};

    QSet<QString> m_warnedUncapturableUIDs;
};

}  // namespace corvallet
