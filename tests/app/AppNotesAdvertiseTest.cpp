// The live notes server of the running application, found by crew devices
// over DNS-SD: against a real avahi-daemon in private network and mount
// namespaces (a private system bus), the listening server is advertised with
// its port; with "crew.discovery" off (as the other tests of the running
// application start) it is not.
#include "WiredApp.h"

#include "notesserver/NotesServer.h"
#include "shared-client/KitAwait.h"
#include "shared-client/net/BonjourBrowser.h"
#include "support/AvahiNamespace.h"
#include "support/PrivateDBus.h"
#include "support/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace AppNotesAdvertiseTest_cpp {

using namespace corvallet;

TEST(AppNotesServerAvahi, TheListeningServerIsAdvertisedUnlessDiscoveryIsOff)
{
    constexpr const char* kInside = "CORVALLET_NOTES_AVAHI_NAMESPACE";
    if (!qEnvironmentVariableIsSet(kInside)) {
        if (!test::haveAvahiTools())
            CORVALLET_MISSING() << "avahi-daemon and avahi-publish are not installed";
        const test::NamespaceRun run = test::rerunInAvahiNamespace(kInside);
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    test::PrivateDBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    test::AvahiDaemon daemon;
    ASSERT_TRUE(daemon.start());

    // Off first: a withdrawn advertisement may linger in the daemon's cache.
    for (const bool discovery : {false, true}) {
        test::WiredApp app([&](UserDefaults& defaults) { defaults.set(QStringLiteral("crew.discovery"), discovery); });
        NotesServer& server = app.managers->notesServer();
        server.setPort(0);
        server.setEnabled(true);
        ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); })) << discovery;
        // A marker published after the server listens: once the browse sees
        // it, it has seen whatever the server advertised before.
        QProcess marker;
        ASSERT_TRUE(test::avahiPublish(marker, QStringLiteral("Marker"), QStringLiteral("_corvallet._tcp"), 9));

        CorvalletKit::BonjourBrowser browser;
        browser.start();
        const qsizetype expected = discovery ? 2 : 1;
        ASSERT_TRUE(test::waitUntil([&] { return browser.servers().size() >= expected; }, std::chrono::seconds(30)))
            << discovery << " " << browser.servers().size();
        test::processEvents(10);
        EXPECT_EQ(browser.servers().size(), expected) << discovery;
        bool found = false;
        for (const CorvalletKit::DiscoveredServer& host : browser.servers()) {
            if (host.name == QStringLiteral("Marker"))
                continue;
            const auto resolved = test::awaitTask(CorvalletKit::BonjourBrowser::resolve(host.endpoint));
            ASSERT_TRUE(resolved) << host.name.toStdString();
            EXPECT_EQ(resolved->port, server.boundPort());
            found = true;
        }
        EXPECT_EQ(found, discovery);
        if (discovery) {
            EXPECT_TRUE(test::waitUntil([&] { return server.discoveryStatus().isEmpty(); }))
                << server.discoveryStatus().toStdString();
        }
        browser.stop();
        marker.kill();
        marker.waitForFinished(10000);
        server.setEnabled(false);
    }
}

}  // namespace AppNotesAdvertiseTest_cpp
