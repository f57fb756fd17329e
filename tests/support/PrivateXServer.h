#pragma once

// An X server of the test's own (Xvfb, never the host's display): started on
// a free display number, which it names on its output, and ended with the
// test; with no window manager, or with openbox managing its screen as on a
// person's desktop.

#include "support/TestProgramRerun.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QScopeGuard>
#include <QProcess>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <initializer_list>
#include <string>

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
        for (QProcess* process : {&m_windowManager, &m_server}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
    }

    static bool windowManagerAvailable() { return !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty(); }

    // Starts openbox on this display and waits up to a minute for it to
    // manage the screen (it runs its start-up command once it does); false
    // when it did not.
    bool startWindowManager()
    {
        if (m_display.isEmpty() || !m_readyFolder.isValid())
            return false;
        const QString ready = m_readyFolder.filePath(QStringLiteral("window-manager-ready"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
        m_windowManager.setProcessEnvironment(environment);
        m_windowManager.setProcessChannelMode(QProcess::MergedChannels);
        m_windowManager.start(QStringLiteral("openbox"),
                              {QStringLiteral("--startup"), QStringLiteral("touch '%1'").arg(ready)});
        if (!m_windowManager.waitForStarted())
            return false;
        return waitUntil([&] {
            return QFileInfo::exists(ready) || m_windowManager.state() == QProcess::NotRunning;
        }, std::chrono::seconds(60)) && QFileInfo::exists(ready) && m_windowManager.state() == QProcess::Running;
    }
    QByteArray windowManagerOutput() { return m_windowManager.readAll(); }
    qint64 windowManagerPid() const { return m_windowManager.processId(); }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":N", or empty when the server did not start; what it said then.
    QByteArray display() const { return m_display; }
    QByteArray errors() { return m_server.readAllStandardError(); }

private:
    QProcess m_server;
    QProcess m_windowManager;
    QTemporaryDir m_readyFolder;
    QByteArray m_display;
};

enum class WindowManager { none, openbox };

// Runs the tests `filter` names again in a child on an X server of its own
// (1920×1080 unless `screen` says otherwise) over xcb (managed by openbox
// when `manager` says so), with `variable` set so that the child runs the
// check itself, and expects them to pass there, at least one of them; skips
// where Xvfb (or openbox) is missing. The child finds the window manager's
// process id in CORVALLET_TEST_WINDOW_MANAGER_PID (to hold it a moment).
inline void expectPassOnPrivateXDisplay(const QString& filter, const QString& variable,
                                        WindowManager manager = WindowManager::none, QSize screen = QSize(1920, 1080))
{
    if (!PrivateXServer::available()) {
        CORVALLET_MISSING() << "Xvfb is not installed";
    }
    if (manager == WindowManager::openbox && !PrivateXServer::windowManagerAvailable()) {
        CORVALLET_MISSING() << "openbox is not installed";
    }
    PrivateXServer server(screen);
    ASSERT_FALSE(server.display().isEmpty()) << server.errors().constData();
    if (manager == WindowManager::openbox) {
        ASSERT_TRUE(server.startWindowManager()) << server.windowManagerOutput().constData();
    }
    QProcessEnvironment display;
    display.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server.display()));
    display.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (manager == WindowManager::openbox)
        display.insert(QStringLiteral("CORVALLET_TEST_WINDOW_MANAGER_PID"), QString::number(server.windowManagerPid()));
    const TestProgramRun run = rerunTestProgram(filter, variable, QStringLiteral("1"), std::chrono::minutes(5), display);
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    static const QRegularExpression passed(QStringLiteral("\\[  PASSED  \\] [1-9][0-9]* tests?\\."));
    EXPECT_TRUE(run.output.contains(passed)) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QLatin1String("[  FAILED  ]"))) << run.output.toStdString();
}

// A screen and the toolkit's scale on it (QT_SCALE_FACTOR, "2": 200 %).
struct ScaledDisplay {
    QSize screen;
    const char* scale;
};

// expectPassOnPrivateXDisplay under openbox on each of `displays`, the child
// started with its scale.
inline void expectPassOnScaledDisplays(const QString& filter, const char* variable,
                                       std::initializer_list<ScaledDisplay> displays)
{
    for (const ScaledDisplay& display : displays) {
        SCOPED_TRACE(std::to_string(display.screen.width()) + "x" + std::to_string(display.screen.height()) + " at "
                     + display.scale);
        // The child starts with it; this process's screens are made already.
        qputenv("QT_SCALE_FACTOR", display.scale);
        const auto unscaled = qScopeGuard([] { qunsetenv("QT_SCALE_FACTOR"); });
        expectPassOnPrivateXDisplay(filter, QString::fromLatin1(variable), WindowManager::openbox, display.screen);
    }
}

}  // namespace corvallet::test
