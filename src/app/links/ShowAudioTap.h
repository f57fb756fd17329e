#pragma once

#include "stagedisplay/CorvalletLiveServer.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace corvallet {

// Hands the show-audio device's captured buffers to the stage display's
// audio relay, on the capture thread. The show-audio device is chosen on the
// main thread (the first input track's device, else the programme device);
// the server is reached through its audio entry, so a buffer on its way never
// touches a server that is gone. Buffers of other devices, and every buffer
// while no screen listens, cost one comparison under a short lock.
class ShowAudioTap {
public:
    void setServer(std::shared_ptr<CorvalletLiveServer::FrameEntry> entry);
    void setDeviceUID(const QString& uid);
    QString deviceUID() const;

    // Any thread (the capture thread in the application).
    void deliver(const std::vector<std::vector<float>>& channels, double sampleRate, const QString& uid) const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<CorvalletLiveServer::FrameEntry> m_entry;
    QString m_uid;
};

}  // namespace corvallet
