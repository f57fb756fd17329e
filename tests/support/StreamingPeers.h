#pragma once

// The live streaming tests' real peers: a private nginx with its RTMP module
// (recording every stream, taking only one stream key through an on_publish
// check it answers itself), srt-live-transmit as an SRT caller, and ffprobe
// to read what they received. Everything listens on 127.0.0.1.

#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <optional>

#include <signal.h>

namespace corvallet::test {

// A port free on 127.0.0.1 for the moment (TCP; for SRT's UDP likewise).
inline int freeLocalPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline bool hasTool(const QString& name)
{
    return !QStandardPaths::findExecutable(name).isEmpty() ||
           !QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin")}).isEmpty();
}

class NginxRTMPServer {
public:
    static constexpr const char* kModule = "/usr/lib/nginx/modules/ngx_rtmp_module.so";

    static bool available() { return hasTool(QStringLiteral("nginx")) && QFile::exists(QString::fromLatin1(kModule)); }

    // Starts nginx; `acceptedKey` is the one stream name on_publish takes.
    explicit NginxRTMPServer(QString acceptedKey) : m_key(std::move(acceptedKey))
    {
        for (int attempt = 0; attempt < 3 && !m_running; ++attempt)
            m_running = launch();
    }
    ~NginxRTMPServer() { kill(); }

    bool isRunning() const { return m_running; }
    int port() const { return m_rtmpPort; }
    QString url() const { return QStringLiteral("rtmp://127.0.0.1:%1/live").arg(m_rtmpPort); }
    QString recording(const QString& name) const { return m_prefix + QStringLiteral("/record/") + name + QStringLiteral(".flv"); }
    QString errorLog() const
    {
        QFile file(m_prefix + QStringLiteral("/error.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Stops nginx where it stands (SIGSTOP), as a server that hangs: its
    // connections stay open and nothing is read from them any more.
    void freeze()
    {
        if (m_process && m_process->state() != QProcess::NotRunning)
            (void)stopProcess(static_cast<pid_t>(m_process->processId()));
    }
    void thaw()
    {
        if (m_process && m_process->state() != QProcess::NotRunning)
            ::kill(static_cast<pid_t>(m_process->processId()), SIGCONT);
    }

    // Ends nginx at once, as a crash would.
    void kill()
    {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_process->processId()), SIGKILL);
            m_process->waitForFinished(10'000);
        }
        m_process.reset();
        m_running = false;
    }

private:
    bool launch()
    {
        m_prefix = makeTempDir(QStringLiteral("nginx"));
        QDir(m_prefix).mkpath(QStringLiteral("record"));
        QDir(m_prefix).mkpath(QStringLiteral("tmp"));
        QDir(m_prefix).mkpath(QStringLiteral("logs"));
        m_rtmpPort = freeLocalPort();
        const int httpPort = freeLocalPort();
        const QString p = m_prefix;
        const QString config =
            QStringLiteral("daemon off;\nmaster_process off;\npid %1/nginx.pid;\nerror_log %1/error.log info;\n"
                           "load_module %2;\nevents { worker_connections 64; }\n"
                           "http {\n access_log off;\n client_body_temp_path %1/tmp;\n proxy_temp_path %1/tmp;\n"
                           " fastcgi_temp_path %1/tmp;\n uwsgi_temp_path %1/tmp;\n scgi_temp_path %1/tmp;\n"
                           " server {\n  listen 127.0.0.1:%3;\n"
                           "  location /auth { if ($arg_name = \"%5\") { return 200; } return 403; }\n }\n}\n"
                           "rtmp {\n server {\n  listen 127.0.0.1:%4;\n  application live {\n   live on;\n"
                           "   record all;\n   record_path %1/record;\n   record_unique off;\n"
                           "   notify_method get;\n   on_publish http://127.0.0.1:%3/auth;\n  }\n }\n}\n")
                .arg(p, QString::fromLatin1(kModule), QString::number(httpPort), QString::number(m_rtmpPort), m_key);
        QFile file(p + QStringLiteral("/nginx.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
            return false;
        file.close();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(QStringLiteral("nginx"),
                         {QStringLiteral("-p"), p, QStringLiteral("-e"), p + QStringLiteral("/error.log"),
                          QStringLiteral("-c"), p + QStringLiteral("/nginx.conf")});
        if (!m_process->waitForStarted(10'000))
            return false;
        const bool listening = waitUntil([&] {
            if (m_process->state() == QProcess::NotRunning)
                return true;
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_rtmpPort));
            return probe.waitForConnected(200);
        });
        if (!listening || m_process->state() == QProcess::NotRunning) {
            m_process.reset();
            return false;
        }
        return true;
    }

    QString m_key;
    QString m_prefix;
    int m_rtmpPort = 0;
    std::unique_ptr<QProcess> m_process;
    bool m_running = false;
};

// ffprobe's JSON report of a file's streams (and, with `packets`, its video
// packets); empty when ffprobe could not read it.
inline QJsonObject ffprobeReport(const QString& path, bool packets = false)
{
    QProcess probe;
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"), QStringLiteral("json"),
                          QStringLiteral("-show_streams")};
    if (packets)
        arguments << QStringLiteral("-select_streams") << QStringLiteral("v") << QStringLiteral("-show_packets")
                  << QStringLiteral("-show_entries") << QStringLiteral("packet=pts_time,flags:stream");
    arguments << path;
    probe.start(QStringLiteral("ffprobe"), arguments);
    if (!probe.waitForFinished(60'000) || probe.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
}

inline QJsonObject streamOfType(const QJsonObject& report, const QString& type)
{
    for (const QJsonValue& stream : report.value(QStringLiteral("streams")).toArray())
        if (stream.toObject().value(QStringLiteral("codec_type")).toString() == type)
            return stream.toObject();
    return {};
}

}  // namespace corvallet::test
