#pragma once

// An X server of the test's own (Xvfb, no window manager, never the host's
// display): started on a free display number, which it names on its output,
// and ended with the test.

#include "support/TestSupport.h"

#include <QByteArray>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QString>

#include <chrono>

namespace corvallet::test {

class PrivateXServer {
public:
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }

    // Waits up to a minute for the server to name its display.
    explicit PrivateXServer(QSize screen)
    {
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
        if (!m_server.waitForStarted())
            return;
        QByteArray number;
        waitUntil([&] {
            number += m_server.readAllStandardOutput();
            return number.contains('\n') || m_server.state() == QProcess::NotRunning;
        }, std::chrono::seconds(60));
        if (number.contains('\n') && m_server.state() == QProcess::Running)
            m_display = ':' + number.trimmed();
    }
    ~PrivateXServer()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(10000);
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":N", or empty when the server did not start; what it said then.
    QByteArray display() const { return m_display; }
    QByteArray errors() { return m_server.readAllStandardError(); }

private:
    QProcess m_server;
    QByteArray m_display;
};

}  // namespace corvallet::test
