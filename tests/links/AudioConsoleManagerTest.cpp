// The audio console link against a fake Yamaha console speaking RCP over TCP
// on 127.0.0.1: scene recalls with and without names, the name query and its
// wait, lines split over reads, and a console that vanishes and comes back;
// and a console that floods the stream while the main thread is watched and
// a scene is recalled.

#include "links/AudioConsoleManager.h"

#include "FakeTcpPeer.h"
#include "FakeYamahaConsole.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTimer>

#include <atomic>

namespace AudioConsoleManagerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

struct ConsoleRig {
    QString folder = test::makeTempDir();
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    std::unique_ptr<AudioConsoleManager> console;
    QList<std::pair<double, QString>> scenes;
    ConsoleRig()
    {
        console = std::make_unique<AudioConsoleManager>(AudioConsoleManager::Environment{&defaults, &scheduler});
        QObject::connect(console.get(), &AudioConsoleManager::sceneRecalled,
                         [this](double number, const QString& name) { scenes.append({number, name}); });
    }
    void lines(const QByteArray& bytes) { console->handleBytes(bytes); }
};

int consoleOpenFds()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

TEST(AudioConsoleManagerTest, TokensAndSceneNotifications)
{
    EXPECT_EQ(AudioConsoleManager::tokens(QStringLiteral("NOTIFY sscurrent_ex  scene_a 5 \"Act One\"")),
              (QStringList{QStringLiteral("NOTIFY"), QStringLiteral("sscurrent_ex"), QStringLiteral("scene_a"), QStringLiteral("5"),
                           QStringLiteral("Act One")}));
    EXPECT_EQ(AudioConsoleManager::tokens(QStringLiteral("a \"b c")), (QStringList{QStringLiteral("a"), QStringLiteral("b c")}));

    struct Case {
        const char* name;
        QByteArray line;
        std::optional<std::pair<double, QString>> scene;
    };
    const Case cases[] = {
        {"named, scene_ offset 1", "NOTIFY sscurrent_ex scene_a 5 \"Act One\"\n", std::pair{6.0, QStringLiteral("Act One")}},
        {"capitals, ssrecall", "notify SSRECALL_EX MIXER:Lib/Scene 12 \"Top of show\"\r\n", std::pair{12.0, QStringLiteral("Top of show")}},
        {"last number counts", "OK sscurrent_ex scene_a 1 2 3 \"Go Now\"\n", std::pair{4.0, QStringLiteral("Go Now")}},
        {"two tokens", "NOTIFY sscurrent_ex\n", std::nullopt},
        {"no scene token", "NOTIFY sscurrent_ex bank 5 \"X Y\"\n", std::nullopt},
        {"no number", "NOTIFY sscurrent_ex scene_a \"X Y\"\n", std::nullopt},
        {"other command", "NOTIFY set MIXER:Current/InCh/Fader/Level 0 0 -1000\n", std::nullopt},
        {"blank", "   \n", std::nullopt},
    };
    for (const Case& c : cases) {
        ConsoleRig rig;
        rig.lines(c.line);
        if (!c.scene) {
            EXPECT_TRUE(rig.scenes.isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(rig.scenes.size(), 1) << c.name;
        EXPECT_EQ(rig.scenes[0], *c.scene) << c.name;
    }

    ConsoleRig rig;
    rig.defaults.set(QStringLiteral("corvallet.audioConsole.sceneNumberOffset"), 0);
    rig.defaults.set(QStringLiteral("corvallet.audioConsole.sceneTokenIndex"), 0);
    rig.lines("NOTIFY sscurrent_ex scene_a 5 9 \"Two Words\"\nNOTIFY sscur");
    rig.lines("rent_ex scene_a 5 9 \"Two Words\"\n");
    ASSERT_EQ(rig.scenes.size(), 2);
    EXPECT_EQ(rig.scenes[1], std::make_pair(5.0, QStringLiteral("Two Words")));
    EXPECT_EQ(rig.console->lastMessage().count(QLatin1Char('\n')), 1);
    for (int i = 0; i < 7; ++i)
        rig.lines(QByteArray("line ") + QByteArray::number(i) + "\n");
    EXPECT_EQ(rig.console->lastMessage(), QStringLiteral("line 1\nline 2\nline 3\nline 4\nline 5\nline 6"));

    // Without a name and without a connection: reported without a name 0.3 s later.
    rig.lines("NOTIFY sscurrent_ex scene_a 8 Single\n");
    EXPECT_EQ(rig.scenes.size(), 2);
    rig.scheduler.advance(299ms);
    EXPECT_EQ(rig.scenes.size(), 2);
    rig.scheduler.advance(1ms);
    ASSERT_EQ(rig.scenes.size(), 3);
    EXPECT_EQ(rig.scenes[2], std::make_pair(8.0, QString()));
    rig.lines("OK ssinfo_ex scene_a 8 \"Too Late\"\n");
    EXPECT_EQ(rig.scenes.size(), 3);

    // Bytes that are not UTF-8, and a line without end, are dropped and counted.
    rig.lines("NOTIFY sscurrent_ex scene_a 9 \"\xff\xfe\"\n");
    rig.lines(QByteArray(70000, 'x'));
    rig.lines("tail\nNOTIFY sscurrent_ex scene_a 3 \"After Flood\"\n");
    EXPECT_EQ(rig.console->droppedLines(), 2u);
    EXPECT_EQ(rig.scenes.last(), std::make_pair(3.0, QStringLiteral("After Flood")));
}

TEST(AudioConsoleManagerTest, FakeConsoleAnswersNameQueriesAndAVanishedConsoleIsReconnected)
{
    test::FakeYamahaConsole fake;
    fake.setSceneName(5, QStringLiteral("Act One Open"));
    const int fdsBefore = consoleOpenFds();
    {
        ConsoleRig rig;
        EXPECT_FALSE(rig.console->enabled());
        rig.console->setPort(fake.port());
        rig.console->setHost(QStringLiteral(" 127.0.0.1\t"));
        rig.console->setEnabled(true);
        ASSERT_TRUE(test::waitUntil([&] { return rig.console->isConnected(); }));
        ASSERT_TRUE(test::waitUntil([&] { return rig.console->lastMessage().contains(QStringLiteral("CL5")); }));
        EXPECT_EQ(fake.linesReceived().value(0), QStringLiteral("devinfo productname"));

        fake.write("NOTIFY sscurrent_ex scene_a 5 Open\n");
        ASSERT_TRUE(test::waitUntil([&] { return rig.scenes.size() == 1; }));
        EXPECT_EQ(rig.scenes[0], std::make_pair(6.0, QStringLiteral("Act One Open")));
        EXPECT_TRUE(fake.linesReceived().contains(QStringLiteral("ssinfo_ex scene_a 5")));

        // The console goes away: one new connection 3 s later.
        fake.dropClient();
        ASSERT_TRUE(test::waitUntil([&] { return !rig.console->isConnected(); }));
        rig.scheduler.advance(2999ms);
        EXPECT_EQ(rig.console->connectionCount(), 1);
        rig.scheduler.advance(1ms);
        EXPECT_EQ(rig.console->connectionCount(), 2);
        ASSERT_TRUE(test::waitUntil([&] { return rig.console->isConnected() && fake.connections() == 2; }));

        rig.console->setEnabled(false);
        EXPECT_FALSE(rig.console->isConnected());
        rig.scheduler.advance(10s);
        EXPECT_EQ(rig.console->connectionCount(), 2);
    }
    EXPECT_TRUE(test::waitUntil([&] { return consoleOpenFds() == fdsBefore; })) << consoleOpenFds() << " " << fdsBefore;
}

}  // namespace

namespace {

// A console on 127.0.0.1 that, once the link connects, writes fader lines as
// fast as the connection takes them, a scene recall among them when asked.
class FloodingConsole : public test::FakeTcpPeer {
public:
    FloodingConsole() { startServing(); }
    ~FloodingConsole() override { stopServing(); }
    long long lines() const { return m_lines.load(); }
    void recallScene() { m_scene = true; }

protected:
    void received(const QByteArray&) override {}
    bool serving() override
    {
        QByteArray batch;
        if (m_scene.exchange(false))
            batch += "NOTIFY sscurrent_ex scene_a 5 \"Act One\"\n";
        for (int i = 0; i < 256; ++i)
            batch += QByteArray("NOTIFY set MIXER:Current/InCh/Fader/Level 0 0 ") + QByteArray::number(m_next++) + '\n';
        write(batch);
        m_lines += 256;
        return true;
    }

private:
    long long m_next = 0;
    std::atomic<bool> m_scene{false};
    std::atomic<long long> m_lines{0};
};

}  // namespace

// The console floods the stream with fader lines, far faster than they can
// be shown: the main thread keeps running its other events, what waits for
// it stays within the scene lines' and the shown lines' room, and a scene
// recalled among the flood is reported with its name.
TEST(AudioConsoleManagerTest, AFloodOfTheStreamLeavesTheMainThreadItsEventsAndASceneIsReported)
{
    FloodingConsole console;
    ConsoleRig rig;
    rig.console->setHost(QStringLiteral("127.0.0.1"));
    rig.console->setPort(console.port());
    rig.console->setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return rig.console->isConnected(); }));
    long long ticks = 0;
    std::size_t mostWaiting = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        ++ticks;
        mostWaiting = std::max(mostWaiting, rig.console->waitingLines());
    });
    watch.start(5);
    ASSERT_TRUE(test::waitUntil([&] { return console.lines() > 200'000; }, 60s)) << console.lines();
    const long long ticksBefore = ticks;
    ASSERT_TRUE(test::waitUntil([&] { return ticks >= ticksBefore + 20; }, 60s));
    // The flood still comes after the watched turns, so they ran in the
    // middle of it. (How far it got during them says only how the machine
    // shared its processors among the console's, the link's and the main
    // thread.)
    const long long linesAfterTheTurns = console.lines();
    EXPECT_TRUE(test::waitUntil([&] { return console.lines() > linesAfterTheTurns; }, 60s))
        << "the flood stopped while the main thread was watched";

    console.recallScene();
    ASSERT_TRUE(test::waitUntil([&] { return !rig.scenes.isEmpty(); }, 60s)) << console.lines() << " lines sent";
    EXPECT_EQ(rig.scenes[0], (std::pair{6.0, QStringLiteral("Act One")}));
    watch.stop();
    EXPECT_LE(mostWaiting, AudioConsoleManager::kScenesWaiting + AudioConsoleManager::kShownLines);
    EXPECT_TRUE(rig.console->lastMessage().startsWith(QStringLiteral("NOTIFY set MIXER:Current/InCh/Fader/Level")))
        << rig.console->lastMessage().toStdString();
    rig.console->setEnabled(false);
}

}  // namespace AudioConsoleManagerTest_cpp
