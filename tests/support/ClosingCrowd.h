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
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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
