// The running application on a venue network whose name server never
// answers: a default route to nowhere, and a resolv.conf (bind-mounted in a
// mount namespace of the test's own) naming an address on which the test
// takes every query and answers none, with the resolver's longest time-out
// (30 s). Once the application has asked for the cloud's name, an interrupt
// still ends it at once, never when the resolver gives up nor by the quit's
// hard stop.
#include "support/NamespaceRerun.h"
#include "support/HeadlessBinary.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>

#include <csignal>
#include <cstdio>

namespace AppQuitNameServerTest_cpp {

using namespace corvallet;

namespace {
constexpr const char* kVariable = "CORVALLET_QUIT_NAME_SERVER_NETWORK";
}  // namespace

TEST(AppQuitNameServer, QuitsAtOnceWhileTheNameServerNeverAnswers)
{
    if (!qEnvironmentVariableIsSet(kVariable)) {
        const QString resolv = QDir(test::makeTempDir(QStringLiteral("resolv"))).filePath(QStringLiteral("resolv.conf"));
        QFile file(resolv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("nameserver 127.0.0.53\noptions timeout:30 attempts:1\n");
        file.close();
        const test::NamespaceRun run = test::rerunCurrentTestInNamespace(
            QStringLiteral("-nm"), QStringLiteral("ip"),
            QStringLiteral("ip link set lo up && ip link add cv0 type veth peer name cv1 && "
                           "ip addr add 10.79.0.1/24 dev cv0 && ip link set cv0 up && ip link set cv1 up && "
                           "ip route add default via 10.79.0.2 dev cv0 && mount --bind \"$2\" /etc/resolv.conf"),
            {resolv}, kVariable, QStringLiteral("1"));
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        // The figure, for the log of the run.
        for (const QString& line : run.output.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("quit took")))
                std::printf("%s\n", qPrintable(line));
        return;
    }

    ASSERT_TRUE(QFile::exists(test::corvalletBinary())) << "build the corvallet target first";
    // The name server: takes every query, answers none.
    QUdpSocket nameServer;
    ASSERT_TRUE(nameServer.bind(QHostAddress(QStringLiteral("127.0.0.53")), 53)) << nameServer.errorString().toStdString();

    QProcess app;
    QByteArray output;
    ASSERT_TRUE(test::startHeadless(app, output)) << output.constData();

    // It asks for the cloud's name (its first notable events go to the
    // cloud's telemetry in a batch).
    QByteArray queries;
    ASSERT_TRUE(test::waitUntil([&] {
        while (nameServer.hasPendingDatagrams())
            queries += nameServer.receiveDatagram().data();
        return queries.contains("\x09" "corvallet" "\x03" "app");
    }, std::chrono::seconds(120))) << "no query for the cloud's name";

    QElapsedTimer quitting;
    quitting.start();
    ::kill(static_cast<pid_t>(app.processId()), SIGINT);
    ASSERT_TRUE(app.waitForFinished(120000));
    const double seconds = double(quitting.elapsed()) / 1000.0;
    std::printf("quit took %.2f s while the name server never answered\n", seconds);
    ::testing::Test::RecordProperty("quitSeconds", std::to_string(seconds));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    output += app.readAll();

    const QString logPath = test::logFileNamedIn(output);
    ASSERT_FALSE(logPath.isEmpty()) << output.constData();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("Quit")) << text.constData();
    // Ended by its own quit, not by the hard stop that ends a hung one (the
    // resolver would have held it far past that).
    EXPECT_FALSE(text.contains("Quit still not finished")) << text.constData();
}

}  // namespace AppQuitNameServerTest_cpp
