#pragma once

// A file that takes no write until the test lets it: a named pipe nobody
// reads yet. An open for writing (and so every write behind it) waits as on
// a folder that hangs, until release() opens the reading end; what was
// written is kept in reached().

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvallet::test {

class UnreadPipe {
public:
    explicit UnreadPipe(const QString& path) : m_path(QFile::encodeName(path))
    {
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
    }
    ~UnreadPipe()
    {
        if (m_reader >= 0)
            ::close(m_reader);
    }
    UnreadPipe(const UnreadPipe&) = delete;
    UnreadPipe& operator=(const UnreadPipe&) = delete;

    bool made() const { return m_made; }
    bool released() const { return m_reader >= 0; }
    // Opens the reading end (once) and reads what has come so far.
    void release()
    {
        if (m_reader < 0 && m_made)
            m_reader = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        char bytes[4096];
        for (ssize_t n = 0; m_reader >= 0 && (n = ::read(m_reader, bytes, sizeof bytes)) > 0;)
            m_reached.append(bytes, n);
    }
    const QByteArray& reached() const { return m_reached; }

private:
    QByteArray m_path;
    bool m_made = false;
    int m_reader = -1;
    QByteArray m_reached;
};

}  // namespace corvallet::test
