#pragma once

// A FAKE audio console speaking Yamaha's remote control protocol (RCP) as the
// public documentation describes it: text lines over TCP, "OK"/"NOTIFY"
// answers. It answers "devinfo productname" and "ssinfo_ex" queries from the
// scene names the test sets, and sends scene notifications on request. Not a
// console: only what the link reads is modelled.

#include "FakeTcpPeer.h"

#include <QMap>
#include <QStringList>

namespace corvallet::test {

class FakeYamahaConsole : public FakeTcpPeer {
public:
    FakeYamahaConsole() { startServing(); }
    ~FakeYamahaConsole() override { stopServing(); }

    void setSceneName(int scene, const QString& name)
    {
        std::lock_guard lock(m_mutex);
        m_names.insert(scene, name);
    }
    QStringList linesReceived() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

protected:
    void connected() override { m_buffer.clear(); }
    void received(const QByteArray& bytes) override
    {
        m_buffer += bytes;
        for (qsizetype feed = m_buffer.indexOf('\n'); feed >= 0; feed = m_buffer.indexOf('\n')) {
            const QString line = QString::fromUtf8(m_buffer.left(feed));
            m_buffer.remove(0, feed + 1);
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
            const QStringList parts = line.split(QLatin1Char(' '));
            if (line == QStringLiteral("devinfo productname"))
                write("OK devinfo productname \"CL5\"\n");
            else if (parts.size() == 3 && parts[0] == QStringLiteral("ssinfo_ex") && m_names.contains(parts[2].toInt()))
                write(QStringLiteral("OK ssinfo_ex %1 %2 \"%3\"\r\n").arg(parts[1], parts[2], m_names.value(parts[2].toInt())).toUtf8());
        }
    }

private:
    QByteArray m_buffer;
    mutable std::mutex m_mutex;
    QStringList m_lines;
    QMap<int, QString> m_names;
};

}  // namespace corvallet::test
