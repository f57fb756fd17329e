// The live display window's controller over laid-out displays and a
// recording surface: which display it covers, when the page loads again and
// what happens as displays come and go.
#include "stagedisplay/CorvalletLiveServer.h"
#include "stagedisplay/LiveDisplayController.h"
#include "stagedisplay/LiveDisplaySelection.h"
#include "stagedisplay/QtDisplayScreens.h"

#include "FakeDisplayScreens.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "osc/PortRegistry.h"
#include "stagedisplay/StageDisplaySettingsKeys.h"
#include "support/TestSupport.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace LiveDisplayControllerTest_cpp {

using namespace corvallet;

namespace {

struct SurfaceLog {
    int made = 0;
    int alive = 0;
    QList<QRect> frames;
    QList<QUrl> loads;
    int fronts = 0;
    LiveDisplaySurface* current = nullptr;
};

class RecordingSurface final : public LiveDisplaySurface {
public:
    explicit RecordingSurface(SurfaceLog& log) : m_log(log)
    {
        ++m_log.made, ++m_log.alive;
        m_log.current = this;
    }
    ~RecordingSurface() override
    {
        --m_log.alive;
        m_log.current = nullptr;
    }
    void setFrame(const QRect& frame) override { m_log.frames.append(frame); }
    QUrl currentURL() const override { return m_url; }
    void load(const QUrl& url) override
    {
        m_url = url;
        m_log.loads.append(url);
    }
    void bringToFront() override { ++m_log.fronts; }

private:
    SurfaceLog& m_log;
    QUrl m_url;
};

struct LiveDisplayRig {
    test::FakeDisplayScreens screens;
    SurfaceLog log;
    ManualScheduler scheduler;
    LiveDisplayController controller{screens, [this] { return std::make_unique<RecordingSurface>(log); }, &scheduler};
    int lost = 0;

    LiveDisplayRig()
    {
        screens.list = {test::FakeDisplayScreens::make(1, QStringLiteral("Built-in"), {0, 0, 1920, 1080}, true),
                        test::FakeDisplayScreens::make(2, QStringLiteral("Stage TV"), {1920, 0, 3840, 2160})};
        QObject::connect(&controller, &LiveDisplayController::screenLost, [this] { ++lost; });
    }
};

const QUrl kPage(QStringLiteral("http://127.0.0.1:8080/?kind=direct&display=2"));

TEST(LiveDisplayController, CoversTheChosenSecondDisplayAndNeverTheMainOne)
{
    LiveDisplayRig rig;
    rig.controller.update(1, kPage);
    EXPECT_FALSE(rig.controller.isShowing());
    EXPECT_EQ(rig.log.made, 0);

    rig.controller.update(2, kPage);
    ASSERT_TRUE(rig.controller.isShowing());
    EXPECT_EQ(rig.log.frames, QList<QRect>{QRect(1920, 0, 3840, 2160)});
    EXPECT_EQ(rig.log.loads, QList<QUrl>{kPage});
    EXPECT_EQ(rig.log.fronts, 1);

    // Display 0, no page, or a display that is not attached: closed.
    for (const auto& [id, url] : std::vector<std::pair<std::uint32_t, std::optional<QUrl>>>{
             {0, kPage}, {2, std::nullopt}, {7, kPage}}) {
        rig.controller.update(2, kPage);
        rig.controller.update(id, url);
        EXPECT_FALSE(rig.controller.isShowing()) << id;
        EXPECT_EQ(rig.log.alive, 0);
    }
    EXPECT_EQ(rig.lost, 0);
}

TEST(LiveDisplayController, ANewPinReloadsWhileAResolutionChangeOnlyRefits)
{
    LiveDisplayRig rig;
    rig.controller.update(2, kPage);
    rig.screens.list[1].frame = QRect(1920, 0, 1920, 1080);
    rig.screens.announce();
    EXPECT_EQ(rig.log.frames.size(), 2);
    EXPECT_EQ(rig.log.frames.last(), QRect(1920, 0, 1920, 1080));
    EXPECT_EQ(rig.log.loads.size(), 1);
    EXPECT_EQ(rig.log.made, 1);

    const QUrl withPin(QStringLiteral("http://127.0.0.1:8080/?pin=12%2634&kind=direct&display=2"));
    rig.controller.update(2, withPin);
    EXPECT_EQ(rig.log.loads, (QList<QUrl>{kPage, withPin}));
    EXPECT_EQ(rig.log.made, 1);
}

TEST(LiveDisplayController, AnUnpluggedDisplayClosesAndIsReportedOnce)
{
    LiveDisplayRig rig;
    rig.controller.update(2, kPage);
    const auto tv = rig.screens.list.takeLast();
    rig.screens.announce();
    EXPECT_FALSE(rig.controller.isShowing());
    EXPECT_EQ(rig.lost, 1);

    // Nothing more while no display is chosen (the wiring clears the choice).
    rig.controller.update(0, std::nullopt);
    rig.screens.list.append(tv);
    rig.screens.announce();
    EXPECT_FALSE(rig.controller.isShowing());
    EXPECT_EQ(rig.lost, 1);
    EXPECT_EQ(rig.log.made, 1);
}

// The web view is asked for the page with a minute's time-out: a server that
// accepts the connection and never answers gets the page asked for again,
// while a page that loaded (or failed with an answer) is left as it is.
TEST(LiveDisplayController, APageNotLoadedWithinAMinuteIsAskedForAgain)
{
    LiveDisplayRig rig;
    QList<QUrl> timedOut;
    QObject::connect(&rig.controller, &LiveDisplayController::pageLoadTimedOut, [&](const QUrl& url) { timedOut.append(url); });
    rig.controller.update(2, kPage);
    ASSERT_EQ(rig.log.loads.size(), 1);

    rig.scheduler.advance(std::chrono::milliseconds(59999));
    EXPECT_EQ(rig.log.loads.size(), 1);
    rig.scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(rig.log.loads, (QList<QUrl>{kPage, kPage}));
    EXPECT_EQ(timedOut, QList<QUrl>{kPage});
    EXPECT_EQ(rig.log.made, 1);

    // The second try's minute counts from its own start.
    rig.scheduler.advance(std::chrono::seconds(30));
    ASSERT_NE(rig.log.current, nullptr);
    ASSERT_TRUE(rig.log.current->hasOnLoadFinished());
    rig.log.current->reportLoadFinished(true);
    rig.scheduler.advance(std::chrono::minutes(5));
    EXPECT_EQ(rig.log.loads.size(), 2);

    // A new PIN starts a new minute; a load that failed with an answer
    // stays as the web view shows it.
    const QUrl withPin(QStringLiteral("http://127.0.0.1:8080/?pin=1&kind=direct&display=2"));
    rig.controller.update(2, withPin);
    ASSERT_EQ(rig.log.loads.size(), 3);
    rig.log.current->reportLoadFinished(false);
    rig.scheduler.advance(std::chrono::minutes(5));
    EXPECT_EQ(rig.log.loads.size(), 3);

    // A refit of a loading page keeps its minute; closing the window ends it.
    rig.controller.update(2, kPage);
    rig.scheduler.advance(std::chrono::seconds(40));
    rig.screens.list[1].frame = QRect(1920, 0, 1920, 1080);
    rig.screens.announce();
    rig.scheduler.advance(std::chrono::seconds(20));
    EXPECT_EQ(rig.log.loads.size(), 5);
    rig.controller.update(0, std::nullopt);
    rig.scheduler.advance(std::chrono::minutes(5));
    EXPECT_EQ(rig.log.loads.size(), 5);
    EXPECT_EQ(rig.scheduler.pendingCount(), 0u);
    EXPECT_EQ(timedOut.size(), 2);
}

TEST(LiveDisplaySelection, ToggleTakesTheFirstSecondDisplayAndStoresIt)
{
    test::FakeDisplayScreens screens;
    screens.list = {test::FakeDisplayScreens::make(1, QStringLiteral("Built-in"), {0, 0, 1920, 1080}, true),
                    test::FakeDisplayScreens::make(std::nullopt, QStringLiteral("Unknown"), {0, 1080, 800, 600}),
                    test::FakeDisplayScreens::make(5, QStringLiteral("Stage TV"), {1920, 0, 1920, 1080})};
    const QString path = test::makeTempDir(QStringLiteral("selection")) + QStringLiteral("/defaults.json");
    UserDefaults defaults(path);
    LiveDisplaySelection selection(defaults, screens);
    ASSERT_EQ(selection.secondaryScreens().size(), 1);
    EXPECT_EQ(selection.secondaryScreens().first().displayID, 5u);

    // toggleSecondaryDisplay needs the server only to switch it on; the
    // server's own tests cover that.
    selection.setSecondaryDisplayID(5);
    EXPECT_EQ(defaults.integerValue(QString::fromLatin1(StageDisplaySettingsKeys::secondaryDisplay)), 5);
    LiveDisplaySelection reread(defaults, screens);
    EXPECT_EQ(reread.secondaryDisplayID(), 5u);

    // The menu command: off when chosen; else the first second display,
    // the server switched on first; without one, a beep and no change.
    ManualScheduler scheduler;
    PortRegistry ports;
    CorvalletLiveServer::Options options;
    options.defaults = &defaults;
    options.mainScheduler = &scheduler;
    options.ports = &ports;
    CorvalletLiveServer server(options);
    server.setHostAddress(QStringLiteral("127.0.0.1"));
    server.setPort(0);
    int beeps = 0;
    QObject::connect(&selection, &LiveDisplaySelection::noSecondaryDisplay, [&] { ++beeps; });
    selection.toggleSecondaryDisplay(server);
    EXPECT_EQ(selection.secondaryDisplayID(), 0u);
    EXPECT_FALSE(server.enabled());
    selection.toggleSecondaryDisplay(server);
    EXPECT_EQ(selection.secondaryDisplayID(), 5u);
    EXPECT_TRUE(server.enabled());
    screens.list.removeLast();
    selection.toggleSecondaryDisplay(server);
    EXPECT_EQ(selection.secondaryDisplayID(), 0u);
    selection.toggleSecondaryDisplay(server);
    EXPECT_EQ(selection.secondaryDisplayID(), 0u);
    EXPECT_EQ(beeps, 1);
    server.stop();

    defaults.set(QString::fromLatin1(StageDisplaySettingsKeys::secondaryDisplay), qint64(1) << 40);
    EXPECT_EQ(LiveDisplaySelection(defaults, screens).secondaryDisplayID(), 0u);
}

TEST(QtDisplayScreens, NumbersAreStableNonZeroAndTellOutputsApart)
{
    const auto a = QtDisplayScreens::displayNumberOf(QStringLiteral("HDMI-1"), QStringLiteral("ACME"), QStringLiteral("TV"),
                                                     QStringLiteral("42"));
    EXPECT_EQ(a, QtDisplayScreens::displayNumberOf(QStringLiteral("HDMI-1"), QStringLiteral("ACME"), QStringLiteral("TV"),
                                                   QStringLiteral("42")));
    EXPECT_NE(a, QtDisplayScreens::displayNumberOf(QStringLiteral("HDMI-2"), QStringLiteral("ACME"), QStringLiteral("TV"),
                                                   QStringLiteral("42")));
    EXPECT_NE(a, 0u);

    // The offscreen platform has one display: the main one.
    QtDisplayScreens system;
    const auto list = system.screens();
    ASSERT_FALSE(list.isEmpty());
    EXPECT_TRUE(list.first().isMain);
    EXPECT_EQ(system.mainDisplayID(), list.first().displayID);
}

}  // namespace

}  // namespace LiveDisplayControllerTest_cpp
