#pragma once

// A crowd of senders on the venue network: `hosts` addresses of a private
// network namespace's loopback (aliasAddress(block, 0..hosts-1), see
// LoopbackAliases.h), sending datagrams to a port on 127.0.0.1 from a thread
// of its own, spread evenly over the addresses and over each second, until it
// is stopped.

#include "support/LoopbackAliases.h"
#include "support/UdpTestSocket.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace corvallet::test {

class DatagramCrowd {
public:
    // `datagram(host, round)`: what address `host` sends the `round`th time.
    using Datagram = std::function<QByteArray(int host, int round)>;

    DatagramCrowd(int block, int hosts, int perSecond, std::uint16_t port, Datagram datagram)
        : m_perSecond(perSecond), m_port(port), m_datagram(std::move(datagram))
    {
        for (int h = 0; h < hosts; ++h)
            m_sockets.push_back(std::make_unique<UdpTestSocket>(aliasAddress(block, h).toLatin1().constData()));
        m_thread = std::thread([this] { run(); });
    }
    ~DatagramCrowd() { stop(); }
    DatagramCrowd(const DatagramCrowd&) = delete;
    DatagramCrowd& operator=(const DatagramCrowd&) = delete;

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool allBound() const
    {
        return std::all_of(m_sockets.begin(), m_sockets.end(), [](const auto& s) { return s->isBound(); });
    }
    long long sent() const { return m_sent.load(); }

private:
    void run()
    {
        const auto start = std::chrono::steady_clock::now();
        const auto each = std::chrono::nanoseconds(1'000'000'000LL / std::max(1, m_perSecond));
        const auto hosts = static_cast<long long>(m_sockets.size());
        for (long long i = 0; !m_stop.load(); ++i) {
            std::this_thread::sleep_until(start + each * i);
            const auto host = std::size_t(i % hosts);
            m_sockets[host]->sendTo(m_datagram(int(host), int(i / hosts)), m_port);
            m_sent = i + 1;
        }
    }

    int m_perSecond;
    std::uint16_t m_port;
    Datagram m_datagram;
    std::vector<std::unique_ptr<UdpTestSocket>> m_sockets;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_sent{0};
    std::thread m_thread;
};

}  // namespace corvallet::test
