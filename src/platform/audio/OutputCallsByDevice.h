#pragma once

#include <QString>

#include <map>
#include <memory>

namespace corvallet {

class AudioOutputStream;
class SoundServerCalls;

// The sound server calls of a player's outputs (their opens, stops and
// closes), one queue for each device: a device whose server stalls holds up
// only the calls on that device. Made and used on the main thread.
class OutputCallsByDevice {
public:
    OutputCallsByDevice();
    ~OutputCallsByDevice();
    OutputCallsByDevice(const OutputCallsByDevice&) = delete;
    OutputCallsByDevice& operator=(const OutputCallsByDevice&) = delete;

    SoundServerCalls& of(const QString& deviceUID);
    // The stream's stop and its close (at its last hold, which goes with the
    // call) wait on its server, behind whatever else waits on that device.
    void release(const QString& deviceUID, std::shared_ptr<AudioOutputStream> stream);
    // No device's calls are queued or under way.
    bool idle() const;
    // A stream that opened for an owner gone meanwhile: its stop and close
    // wait on its server on a thread of their own. Any thread.
    static void releaseUnowned(std::shared_ptr<AudioOutputStream> stream);
    // Lets every device's calls go: one still waiting on its server ends by
    // itself, and what an open hands back finds its owner gone.
    void clear();

private:
    std::map<QString, std::unique_ptr<SoundServerCalls>> m_calls;
};

}  // namespace corvallet
