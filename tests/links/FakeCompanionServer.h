#pragma once

// A FAKE Companion HTTP server for the tests, written from Companion's
// published HTTP API: GET "/api/version", "/api/variable/<connection>/<name>/value",
// "/api/custom-variable/<name>/value" and the variable listings. It answers
// each path from a table the test sets (404 for the rest), one request per
// connection, and records the paths asked for. Not Companion.

#include "FakeTcpPeer.h"

#include <QMap>
#include <QStringList>

namespace corvallet::test {

class FakeCompanionServer : public FakeTcpPeer {
public:
    FakeCompanionServer() { startServing(); }
    ~FakeCompanionServer() override { stopServing(); }

    void answer(const QString& path, int status, const QByteArray& body)
    {
        std::lock_guard lock(m_mutex);
        m_answers.insert(path, {status, body});
    }
    QStringList paths() const
    {
        std::lock_guard lock(m_mutex);
        return m_paths;
    }
    QStringList requestLines() const
    {
        std::lock_guard lock(m_mutex);
        return m_requestLines;
    }
    // The Host field of each request, in order.
    QStringList hosts() const
    {
        std::lock_guard lock(m_mutex);
        return m_hosts;
    }

protected:
    void connected() override { m_buffer.clear(); }
    void received(const QByteArray& bytes) override
    {
        m_buffer += bytes;
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray requestLine = m_buffer.left(m_buffer.indexOf("\r\n"));
        QString host;
        for (const QByteArray& line : m_buffer.left(end).split('\n'))
            if (line.toLower().startsWith("host:"))
                host = QString::fromUtf8(line.mid(5).trimmed());
        m_buffer.clear();
        const QList<QByteArray> parts = requestLine.split(' ');
        const QString path = parts.size() >= 2 ? QString::fromUtf8(parts[1]) : QString();
        std::pair<int, QByteArray> reply{404, "not found"};
        {
            std::lock_guard lock(m_mutex);
            m_paths.append(path);
            m_requestLines.append(QString::fromUtf8(requestLine));
            m_hosts.append(host);
            if (m_answers.contains(path))
                reply = m_answers.value(path);
        }
        QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.first) + (reply.first == 200 ? " OK" : " Other")
            + "\r\nContent-Length: " + QByteArray::number(reply.second.size()) + "\r\nConnection: close\r\n\r\n" + reply.second;
        write(response);
        dropClient();
    }

private:
    QByteArray m_buffer;
    mutable std::mutex m_mutex;
    QStringList m_paths;
    QStringList m_requestLines;
    QStringList m_hosts;
    QMap<QString, std::pair<int, QByteArray>> m_answers;
};

}  // namespace corvallet::test
