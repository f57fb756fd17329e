#include "support/JackDummyServer.h"
#include "support/NamespaceRerun.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace JackTestServerTest_cpp {

using namespace corvallet;

namespace {
constexpr const char* kRegistryChild = "CORVALLET_JACK_REGISTRY_CHILD";
constexpr const char* kTurnChild = "CORVALLET_JACK_TURN_CHILD";
}  // namespace

// Eight JACK servers killed without their shutdown fill the registry's eight
// slots; a test server still starts, whatever else runs on the machine. In a
// registry of its own: /dev/shm and JACK's registry lock are the re-run's
// (a private mount and IPC namespace), so the machine's servers are untouched.
TEST(JackTestServerRegistry, ATestServerStartsAfterEightServersWereKilledWithoutTheirShutdown)
{
    if (qEnvironmentVariableIsEmpty(kRegistryChild)) {
        const test::NamespaceRun run = test::rerunCurrentTestInNamespace(
            QStringLiteral("-mi"), QStringLiteral("mount"), QStringLiteral("mount -t tmpfs -o mode=1777 tmpfs /dev/shm"),
            {}, kRegistryChild, QStringLiteral("1"));
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    for (int i = 0; i < 8; ++i) {
        test::JackDummyServer killed;
        ASSERT_TRUE(killed.isRunning()) << "server " << i << ": " << killed.failure();
        killed.killServer();
    }
    test::JackDummyServer server;
    EXPECT_TRUE(server.isRunning()) << server.failure();
}

// While a test process holds the turn at a JACK server, a test in another
// network namespace waits for it (the turn is machine-wide), and a process
// the holder started (a re-run of its case, the application it drives)
// shares the holder's turn.
TEST(JackTestServerTurn, AnotherTestWaitsForTheTurnInAnyNetworkNamespaceAndTheHoldersChildrenShareIt)
{
    if (!qEnvironmentVariableIsEmpty(kTurnChild)) {
        const bool shares = qgetenv(kTurnChild) == "shares";
        test::JackTestTurn turn(std::chrono::seconds(shares ? 60 : 2));
        EXPECT_EQ(turn.held(), shares) << (shares ? "the holder's child did not share its turn"
                                                  : "another test was given the turn while it was held");
        return;
    }
    test::JackTestTurn turn;
    ASSERT_TRUE(turn.held());
    const QByteArray holder = qgetenv(test::JackTestTurn::kHolderVariable);
    ASSERT_FALSE(holder.isEmpty());
    struct Case {
        const char* name;
        const char* mode;
        bool asAnotherTest;
    };
    const Case cases[] = {
        {"another test", "waits", true},
        {"the holder's child", "shares", false},
    };
    for (const Case& c : cases) {
        // Another test is no child of the holder: it does not carry the
        // holder's name.
        if (c.asAnotherTest)
            qunsetenv(test::JackTestTurn::kHolderVariable);
        const test::NamespaceRun run = test::rerunCurrentTestInNamespace(
            QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("true"), {}, kTurnChild, QString::fromLatin1(c.mode));
        qputenv(test::JackTestTurn::kHolderVariable, holder);
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << c.name << ": " << run.output.toStdString();
    }
}

}  // namespace JackTestServerTest_cpp
