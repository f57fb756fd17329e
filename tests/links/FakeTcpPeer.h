#pragma once

// The TCP side the FAKE peers of these tests share: one listening socket on
// 127.0.0.1, one client at a time, served on a thread of its own. A fake
// says what to do with the bytes it receives, and may talk on its own at each
// turn (a peer that floods its client as fast as the connection takes it);
// it can drop its client to play a peer that vanishes.

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace corvallet::test {

class FakeTcpPeer {
public:
    FakeTcpPeer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 8);
        socklen_t length = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
    }
    virtual ~FakeTcpPeer() { stopServing(); }

    quint16 port() const { return m_port; }
    int connections() const { return m_connections.load(); }
    void dropClient() { m_dropRequested.store(true); }
    // Queues bytes for the client (sent from the serving thread).
    void write(const QByteArray& bytes)
    {
        std::lock_guard lock(m_outMutex);
        m_out += bytes;
    }

protected:
    // Runs on the serving thread; writes with write().
    virtual void received(const QByteArray& bytes) = 0;
    // A new client (serving thread).
    virtual void connected() {}
    // At each turn while a client is connected, before what was written goes
    // out (serving thread): a peer that talks on its own writes here, and
    // says whether it did, so the next turn follows at once (each turn's
    // bytes go out whole before the next, as fast as the client takes them).
    virtual bool serving() { return false; }
    void startServing() { m_thread = std::thread([this] { run(); }); }
    // Every subclass calls it first in its destructor.
    void stopServing()
    {
        if (m_running.exchange(false) && m_thread.joinable())
            m_thread.join();
        if (m_client >= 0)
            ::close(m_client);
        m_client = -1;
        if (m_listen >= 0)
            ::close(m_listen);
        m_listen = -1;
    }

private:
    void run()
    {
        while (m_running.load()) {
            const bool talking = m_client >= 0 && serving();
            flush();
            if (m_dropRequested.exchange(false) && m_client >= 0) {
                ::close(m_client);
                m_client = -1;
            }
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_client, POLLIN, 0}};
            if (::poll(fds, m_client >= 0 ? 2 : 1, talking ? 0 : 10) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int client = ::accept(m_listen, nullptr, nullptr);
                if (client >= 0) {
                    if (m_client >= 0)
                        ::close(m_client);
                    m_client = client;
                    int one = 1;
                    ::setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    m_connections.fetch_add(1);
                    connected();
                }
                continue;
            }
            if (m_client >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                char chunk[4096];
                const ssize_t n = ::recv(m_client, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    ::close(m_client);
                    m_client = -1;
                    continue;
                }
                received(QByteArray(chunk, int(n)));
            }
        }
    }
    void flush()
    {
        QByteArray out;
        {
            std::lock_guard lock(m_outMutex);
            out.swap(m_out);
        }
        if (m_client >= 0 && !out.isEmpty())
            ::send(m_client, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
    }

    int m_listen = -1;
    int m_client = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_dropRequested{false};
    std::atomic<int> m_connections{0};
    std::mutex m_outMutex;
    QByteArray m_out;
};

}  // namespace corvallet::test
