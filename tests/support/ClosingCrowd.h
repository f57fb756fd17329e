#pragma once

// A stranger's crowd of short connections to a local server: on a thread of
// its own, `count` times, a connection from 127.0.0.2 (another device, to
// the server) to 127.0.0.1:`port` that sends what `sentBy` gives for it
// (nothing when that is empty) and closes at once. The test's own thread
// runs nothing meanwhile unless it chooses to. And what such a crowd costs
// the main thread, counted.

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QtGlobal>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

namespace corvallet::test {

class ClosingCrowd {
public:
    ClosingCrowd(quint16 port, int count, std::function<QByteArray(int)> sentBy)
        : m_thread([this, port, count, sentBy = std::move(sentBy)] {
              for (int i = 0; i < count; ++i) {
                  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                  sockaddr_in from{};
                  from.sin_family = AF_INET;
                  from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
                  sockaddr_in address{};
                  address.sin_family = AF_INET;
                  address.sin_port = htons(port);
                  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0
                      && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                      ++m_made;
                      const QByteArray bytes = sentBy(i);
                      if (!bytes.isEmpty())
                          (void)::send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL);
                  }
                  ::close(fd);
              }
              m_done = true;
          })
    {
    }
    ClosingCrowd(const ClosingCrowd&) = delete;
    ClosingCrowd& operator=(const ClosingCrowd&) = delete;
    ~ClosingCrowd() { join(); }

    // Every connection was made (or failed) and closed.
    bool done() const { return m_done.load(); }

    // Waits until it is done; how many connections were made.
    int join()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_made.load();
    }

private:
    std::atomic<int> m_made{0};
    std::atomic<bool> m_done{false};
    // Last, so it starts once the counts above are made.
    std::thread m_thread;
};

// The connections the system made to the listener on `port` that nobody has
// accepted yet (its accept queue, as the system's socket diagnostics tell
// it for listening TCP sockets of IPv4 and IPv6); -1 when no listener on the
// port is found. A crowd of short connections can be over (each made, sent
// and closed) while the system still holds many of them for the server to
// accept, read and answer.
inline int acceptQueueLength(quint16 port)
{
    int found = -1;
    for (const int family : {AF_INET, AF_INET6}) {
        const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (fd < 0)
            return -1;
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } ask{};
        ask.header.nlmsg_len = sizeof ask;
        ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        ask.request.sdiag_family = std::uint8_t(family);
        ask.request.sdiag_protocol = IPPROTO_TCP;
        ask.request.idiag_states = 1u << 10;  // TCP_LISTEN
        if (::send(fd, &ask, sizeof ask, 0) < 0) {
            ::close(fd);
            return -1;
        }
        alignas(nlmsghdr) char buffer[16384];
        bool done = false;
        while (!done) {
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, std::size_t(got));
                 message = NLMSG_NEXT(message, got)) {
                if (message->nlmsg_type == NLMSG_DONE || message->nlmsg_type == NLMSG_ERROR) {
                    done = true;
                    break;
                }
                const auto* diag = reinterpret_cast<const inet_diag_msg*>(NLMSG_DATA(message));
                if (ntohs(diag->id.idiag_sport) == port)
                    found = std::max(found, 0) + int(diag->idiag_rqueue);
            }
        }
        ::close(fd);
    }
    return found;
}

// The pieces of work handed to the main thread (the events posted to the
// application object, how work is handed to it) from start() to stop().
class MainThreadWork : public QObject {
public:
    void start() { QCoreApplication::instance()->installEventFilter(this); }
    int stop()
    {
        QCoreApplication::instance()->removeEventFilter(this);
        return m_posted;
    }

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (receiver == QCoreApplication::instance() && event->type() == QEvent::MetaCall)
            ++m_posted;
        return false;
    }

private:
    int m_posted = 0;
};

}  // namespace corvallet::test
