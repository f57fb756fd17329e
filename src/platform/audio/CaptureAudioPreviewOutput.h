#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace corvallet {

class AudioSystem;
class CaptureAudioDataOutput;

// The capture session's audio preview output: plays what the session's
// audio input captures on an output device (none: the system default
// output) at a volume. Add its data output to a session to hear it, remove
// it to stop. The stream opens with the first buffer on a queue of its own
// and again whenever the device or the buffers' shape changes; a device
// that cannot be opened stays silent. Any thread.
class CaptureAudioPreviewOutput {
public:
    explicit CaptureAudioPreviewOutput(std::shared_ptr<AudioSystem> system);
    ~CaptureAudioPreviewOutput();
    CaptureAudioPreviewOutput(const CaptureAudioPreviewOutput&) = delete;
    CaptureAudioPreviewOutput& operator=(const CaptureAudioPreviewOutput&) = delete;

    const std::shared_ptr<CaptureAudioDataOutput>& dataOutput() const { return m_output; }

    void setVolume(float volume);
    float volume() const;
    void setOutputDeviceUniqueID(std::optional<QString> uid);
    std::optional<QString> outputDeviceUniqueID() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::shared_ptr<CaptureAudioDataOutput> m_output;
};

}  // namespace corvallet
