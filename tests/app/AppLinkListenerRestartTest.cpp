// The listener restart after launch as the running application runs it: a
// switched-on media link whose port was still taken at launch listens once
// the port is free, while a link that already listens keeps its socket and
// its running section, and a switched-off link stays off.

#include "app/menus/AppCommands.h"
#include "app/delegate/AppDelegate.h"
#include "app/managers/AppManagers.h"
#include "app/quit/AppServiceHandlers.h"
#include "links/DisguiseManager.h"
#include "links/MilluminManager.h"
#include "links/PixeraManager.h"
#include "osc/OSCPacket.h"
#include "support/UdpTestSocket.h"
#include "WiredApp.h"

#include <gtest/gtest.h>

#include <memory>

namespace AppLinkListenerRestartTest_cpp {

using namespace corvallet;

namespace {

TEST(AppLinkListenerRestart, ALinkWhosePortWasTakenListensAfterTheRestartAndAListeningOneIsLeftAlone)
{
    auto holder = std::make_unique<test::UdpTestSocket>("0.0.0.0");
    const quint16 heldPort = holder->port();
    quint16 disguisePort = 0;
    {
        test::UdpTestSocket probe;
        disguisePort = probe.port();
    }
    test::WiredApp app([&](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.millumin.enabled"), true);
        d.set(QStringLiteral("corvallet.millumin.port"), int(heldPort));
        d.set(QStringLiteral("corvallet.disguise.enabled"), true);
        d.set(QStringLiteral("corvallet.disguise.port"), int(disguisePort));
    });
    MilluminManager& millumin = app.managers->millumin();
    DisguiseManager& disguise = app.managers->disguise();
    ASSERT_TRUE(test::waitUntil([&] { return millumin.statusMessage().contains(QStringLiteral("in use")); }))
        << millumin.statusMessage().toStdString();
    EXPECT_FALSE(millumin.isListening());
    ASSERT_TRUE(test::waitUntil([&] { return disguise.isListening(); })) << disguise.statusMessage().toStdString();
    test::UdpTestSocket server;
    server.sendTo(OSCPacket::encodeStringMessage(QStringLiteral("/d3/showcontrol/currentsection"), {QStringLiteral("Act 1")}),
                  disguisePort);
    ASSERT_TRUE(test::waitUntil([&] { return disguise.runningCues().size() == 1; }));

    holder.reset();
    // A child the application starts (a settings reader) holds a copy of
    // every socket until it runs its program, so the port let go can stay
    // taken for a moment on a busy machine: the restart waits for it.
    ASSERT_TRUE(test::waitUntil([&] { return test::UdpTestSocket("0.0.0.0", heldPort).isBound(); }));
    app.delegate->commands()->serviceHandlers().restartListenersAfterLaunch();
    EXPECT_TRUE(test::waitUntil([&] { return millumin.isListening(); })) << millumin.statusMessage().toStdString();
    EXPECT_EQ(millumin.statusMessage(), QStringLiteral("Listening on :%1").arg(heldPort));
    // Left alone: a restart would have cleared the running section.
    EXPECT_TRUE(disguise.isListening());
    EXPECT_EQ(disguise.runningCues().size(), 1);
    EXPECT_FALSE(app.managers->pixera().isListening());
}

}  // namespace

}  // namespace AppLinkListenerRestartTest_cpp
