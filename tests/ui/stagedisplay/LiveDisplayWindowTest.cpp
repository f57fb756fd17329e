// The live display window's web view (Chromium inside Qt WebEngine) opening
// the real stage display server's page as a direct screen: the server
// registers it as the approved "Direct display" even with auto-accept off.
#include "stagedisplay/CorvalletLiveServer.h"
#include "stagedisplay/LiveDisplayController.h"
#include "ui/stagedisplay/LiveDisplayWindow.h"

#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "osc/PortRegistry.h"
#include "stagedisplay/FakeDisplayScreens.h"
#include "support/TestSupport.h"

#include <QUrl>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace LiveDisplayWindowTest_cpp {

using namespace corvallet;

namespace {

TEST(LiveDisplayWindowBrowser, TheWindowOpensThePageAsTheApprovedDirectScreen)
{
    // Chromium refuses its sandbox as root (CI) and has no GPU here.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");

    UserDefaults defaults(test::makeTempDir(QStringLiteral("livewindow")) + QStringLiteral("/defaults.json"));
    PortRegistry ports;
    CorvalletLiveServer::Options options;
    options.defaults = &defaults;
    options.mainScheduler = &mainThreadScheduler();
    options.ports = &ports;
    CorvalletLiveServer server(options);
    server.setHostAddress(QStringLiteral("127.0.0.1"));
    server.setPort(0);
    server.setAutoAccept(false);
    server.setPin(QStringLiteral("2468"));
    server.setEnabled(true);
    server.attach();
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));

    test::FakeDisplayScreens screens;
    screens.list = {test::FakeDisplayScreens::make(1, QStringLiteral("Built-in"), {0, 0, 1280, 720}, true),
                    test::FakeDisplayScreens::make(2, QStringLiteral("Stage TV"), {1280, 0, 960, 540})};
    LiveDisplayWindow* window = nullptr;
    // The page-load time-out on a clock of the test's own.
    ManualScheduler timeouts;
    LiveDisplayController controller(
        screens,
        [&] {
            auto made = std::make_unique<LiveDisplayWindow>();
            window = made.get();
            return made;
        },
        &timeouts);
    const QUrl page(QStringLiteral("http://127.0.0.1:%1/?pin=2468&kind=direct&display=2").arg(*server.boundPort()));
    controller.update(2, page);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->geometry(), QRect(1280, 0, 960, 540));
    // A display change before the page has come does not load it again.
    screens.announce();

    const auto direct = [&]() -> std::optional<CorvalletLiveServer::StageDisplayClient> {
        for (const auto& client : server.displayClients())
            if (client.id == QStringLiteral("direct-2"))
                return client;
        return std::nullopt;
    };
    ASSERT_TRUE(test::waitUntil([&] { return direct().has_value() && direct()->connected; }, std::chrono::seconds(60)));
    EXPECT_TRUE(direct()->directDisplay);
    EXPECT_TRUE(direct()->approved);
    EXPECT_EQ(window->loadCount(), 1);
    // The web view reported the page loaded: its minute no longer runs.
    EXPECT_TRUE(test::waitUntil([&] { return timeouts.pendingCount() == 0; }, std::chrono::seconds(30)));
    timeouts.advance(std::chrono::minutes(2));
    EXPECT_EQ(window->loadCount(), 1);

    // A change of frame only refits; unplugging closes the window.
    screens.list[1].frame = QRect(1280, 0, 1920, 1080);
    screens.announce();
    EXPECT_EQ(window->geometry(), QRect(1280, 0, 1920, 1080));
    EXPECT_EQ(window->loadCount(), 1);
    bool lost = false;
    QObject::connect(&controller, &LiveDisplayController::screenLost, [&] { lost = true; });
    screens.list.removeLast();
    screens.announce();
    EXPECT_TRUE(lost);
    EXPECT_FALSE(controller.isShowing());
    server.stop();
}

}  // namespace

}  // namespace LiveDisplayWindowTest_cpp
