/*
 * Starts a Node child process and talks to it in lines of JSON: commands go to its standard input,
 * and events come back on its standard output and are filed by socket id. A test calls start()
 * first, then sends commands and polls the accessors. The lists fill from readLines(), which runs
 * on the process's ready signal, so a test has to wait for a result instead of reading it straight
 * after a command.
 */
#pragma once

// Drives tests/browser/realtime-phoenix-fake.mjs: a FAKE of the cloud's
// realtime channel service (Phoenix protocol on npm ws over TLS, 127.0.0.1),
// not the real service. Its certificate is the test program's local TLS
// identity, which the program's clients trust as they would a real one.

#include "support/LocalTlsIdentity.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace corvallet::test {

class RealtimePhoenixFake {
public:
    ~RealtimePhoenixFake()
    {
        // Closing standard input gives the script its end of input; the kill follows only after 3
        // s without an exit. The last wait collects a killed process before QProcess is destroyed.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    // Empty when it runs; otherwise why it cannot (the test skips).
    QString start()
    {
        const QString dir = QStringLiteral(CORVALLET_BROWSER_TESTS_DIR);
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty() || !QFileInfo::exists(dir + QStringLiteral("/node_modules/ws/package.json")))
            return QStringLiteral("needs node and tests/browser/node_modules/ws (scripts/install-deps installs them)");
        const auto& identity = LocalTlsIdentity::shared();
        if (!identity)
            return QStringLiteral("needs the openssl tool for a local certificate");
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
        m_process.start(node, {dir + QStringLiteral("/realtime-phoenix-fake.mjs"), identity->certificatePath, identity->keyPath});
        // The wait ends on a reported port, on the process ending, or after 15 s. Looking at
        // m_port again tells the first from the other two.
        if (!waitUntil([this] { return m_port != 0 || m_process.state() == QProcess::NotRunning; }, std::chrono::seconds(15))
            || m_port == 0)
            return QStringLiteral("the fake did not start: ") + QString::fromUtf8(m_process.readAllStandardError());
        return QString();
    }

    quint16 port() const { return m_port; }
    // Socket ids in the order they opened, with the path they asked for.
    QStringList openedPaths() const { return m_paths; }
    int openCount() const { return int(m_paths.size()); }
    QList<int> closeCodes(int id) const { return m_closes.value(id); }
    // Texts socket `id` sent, parsed.
    QList<QJsonObject> messages(int id) const { return m_messages.value(id); }
    QList<QJsonObject> messages(int id, const QString& event) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& m : m_messages.value(id))
            if (m.value(QStringLiteral("event")).toString() == event)
                found << m;
        return found;
    }

    void send(int id, const QString& text) { command({{"cmd", "send"}, {"id", id}, {"text", text}}); }
    void sendBroadcast(int id, const QString& event)
    {
        // The topic is not the one the hub joined, so delivery in the tests rests on the event
        // name inside the payload.
        const QJsonObject frame{{"topic", "realtime:x"}, {"event", "broadcast"}, {"payload", QJsonObject{{"event", event}, {"payload", QJsonObject()}}}};
        send(id, QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    }
    void sendBinary(int id) { command({{"cmd", "binary"}, {"id", id}}); }
    void close(int id, int code) { command({{"cmd", "close"}, {"id", id}, {"code", code}}); }
    void drop(int id) { command({{"cmd", "drop"}, {"id", id}}); }
    void holdJoins(bool on) { command({{"cmd", "hold"}, {"on", on}}); }

private:
    void command(const QJsonObject& object)
    {
        // Compact JSON holds no line break, so the newline marks the end of one command.
        m_process.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
        m_process.waitForBytesWritten(3000);
    }

    void readLines()
    {
        // Output arrives in pieces of any size. A line cut in two stays in m_buffer until the
        // piece with its newline comes, and one piece may also hold several lines.
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QJsonObject event = QJsonDocument::fromJson(m_buffer.left(end)).object();
            m_buffer.remove(0, end + 1);
            const QString kind = event.value(QStringLiteral("ev")).toString();
            const int id = event.value(QStringLiteral("id")).toInt();
            if (kind == QLatin1String("listening"))
                m_port = quint16(event.value(QStringLiteral("port")).toInt());
            else if (kind == QLatin1String("open"))
                m_paths << event.value(QStringLiteral("url")).toString();
            else if (kind == QLatin1String("close"))
                m_closes[id] << event.value(QStringLiteral("code")).toInt();
            else if (kind == QLatin1String("message"))
                m_messages[id] << QJsonDocument::fromJson(event.value(QStringLiteral("text")).toString().toUtf8()).object();
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    // Zero until the script reports that it listens; start() relies on that.
    quint16 m_port = 0;
    QStringList m_paths;
    // The full list of codes is kept per socket, so a comparison with {1001} also shows that the
    // socket closed once.
    QHash<int, QList<int>> m_closes;
    QHash<int, QList<QJsonObject>> m_messages;
};

}  // namespace corvallet::test
