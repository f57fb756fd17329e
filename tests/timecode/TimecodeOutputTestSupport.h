#pragma once

#include "support/UdpTestSocket.h"

#include "platform/midi/MidiOutput.h"

#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace corvallet::test {

using MidiBytes = std::vector<std::uint8_t>;

// A real UDP socket on 127.0.0.1 with a port of its own: what the timecode
// output sends arrives here as the kernel delivered it.
class LoopbackReceiver {
public:
    LoopbackReceiver() : LoopbackReceiver(INADDR_LOOPBACK, 0) {}

    // Any local address on a fixed port, joined to `group` when given: only
    // inside a private network namespace, where nothing else listens.
    LoopbackReceiver(in_addr_t bindAddress, quint16 port, const char* group = nullptr)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(bindAddress);
        address.sin_port = htons(port);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (group) {
            ip_mreq request{};
            ::inet_pton(AF_INET, group, &request.imr_multiaddr);
            request.imr_interface.s_addr = htonl(INADDR_ANY);
            ::setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request);
        }
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackReceiver() { ::close(m_fd); }
    LoopbackReceiver(const LoopbackReceiver&) = delete;
    LoopbackReceiver& operator=(const LoopbackReceiver&) = delete;

    quint16 port() const { return m_port; }

    // Every datagram waiting now, oldest first.
    std::vector<QByteArray> take() { return waitingDatagrams(m_fd); }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// The MIDI messages the output would emit on its virtual source.
struct RecordedMidi {
    std::mutex mutex;
    std::vector<MidiBytes> messages;

    std::vector<MidiBytes> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(messages, {});
    }
};

class RecordingMidiSink final : public MidiMessageSink {
public:
    explicit RecordingMidiSink(std::shared_ptr<RecordedMidi> recorded) : m_recorded(std::move(recorded)) {}
    bool isAvailable() const override { return true; }
    QString problem() const override { return {}; }
    bool send(std::span<const std::uint8_t> message) override
    {
        std::lock_guard lock(m_recorded->mutex);
        m_recorded->messages.emplace_back(message.begin(), message.end());
        return true;
    }

private:
    std::shared_ptr<RecordedMidi> m_recorded;
};

}  // namespace corvallet::test
