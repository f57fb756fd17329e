#pragma once

// An X server of the test's own (Xvfb, no window manager, never the host's
// display): started on a free display number, which it names on its output,
// and ended with the test.

#include "support/TestProgramRerun.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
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

// Runs the tests `filter` names again in a child on a 1920×1080 X server of
// its own over xcb, with `variable` set so that the child runs the check
// itself, and expects them to pass there; skips where Xvfb is missing.
inline void expectPassOnPrivateXDisplay(const QString& filter, const QString& variable)
{
    if (!PrivateXServer::available())
        GTEST_SKIP() << "Xvfb is not installed";
    PrivateXServer server(QSize(1920, 1080));
    ASSERT_FALSE(server.display().isEmpty()) << server.errors().constData();
    QProcessEnvironment display;
    display.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server.display()));
    display.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const TestProgramRun run = rerunTestProgram(filter, variable, QStringLiteral("1"), std::chrono::minutes(5), display);
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

}  // namespace corvallet::test
