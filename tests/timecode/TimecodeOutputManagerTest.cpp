#include "timecode/TimecodeOutputManager.h"

#include "TimecodeOutputTestSupport.h"

#include "log/AppNotifications.h"
#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "log/OutputAuditLog.h"
#include "support/TestSupport.h"
#include "timecode/ArtNetDestination.h"
#include "timecode/TimecodeOutputClock.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include <unistd.h>

namespace TimecodeOutputManagerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using test::MidiBytes;

namespace {

QByteArray hexBytes(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// Frame number of an Art-Net TimeCode packet's label at a whole rate.
std::int64_t artNetFrames(const QByteArray& packet, int rate)
{
    const auto b = [&](int i) { return static_cast<std::uint8_t>(packet.at(i)); };
    return ((b(17) * 60 + b(16)) * 60 + b(15)) * static_cast<std::int64_t>(rate) + b(14);
}

std::vector<std::int64_t> artNetFrameList(const std::vector<QByteArray>& packets, int rate)
{
    std::vector<std::int64_t> frames;
    for (const QByteArray& packet : packets)
        frames.push_back(artNetFrames(packet, rate));
    return frames;
}

bool isQuarterFrame(const MidiBytes& m) { return m.size() == 2 && m[0] == 0xF1; }
bool isFullFrame(const MidiBytes& m) { return m.size() == 10 && m[0] == 0xF0 && m[9] == 0xF7; }

int countFullFrames(const std::vector<MidiBytes>& messages)
{
    return static_cast<int>(std::count_if(messages.begin(), messages.end(), isFullFrame));
}

// What the queue has been given has run, and what it handed back to the main
// thread has been delivered.
void settle(SerialQueue& queue)
{
    queue.sync([] {});
    QCoreApplication::sendPostedEvents();
}

// The output runs on a real queue "com.corvallet.tc-out", as in the
// application; only the deadlines of its ticks and scrub repetitions follow a
// ManualScheduler, whose advance() hands each due one to the queue and waits
// for it.
class TimecodeOutputManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_defaults = std::make_unique<UserDefaults>(test::makeTempDir() + QStringLiteral("/defaults.json"));
        m_audit = std::make_unique<OutputAuditLog>(m_scheduler.clock());
    }

    std::unique_ptr<TimecodeOutputManager> makeManager()
    {
        TimecodeOutputManager::Options options;
        options.defaults = m_defaults.get();
        options.outputQueue = m_queue;
        options.tickScheduler = &m_scheduler;
        options.mainScheduler = &m_scheduler;
        options.log = [this](const QString& level, const QString& category, const QString& message) {
            m_logs.append(level + QLatin1Char(' ') + category + QLatin1Char(' ') + message);
        };
        options.telemetry = [this](const QString& kind, const QString& category, const QString& message) {
            m_telemetry.append(kind + QLatin1Char(' ') + category + QLatin1Char(' ') + message);
        };
        options.audit = m_audit.get();
        options.makeMidiOutput = [this] { return std::make_unique<test::RecordingMidiSink>(m_midi); };
        options.artnetPort = m_artnet.port();
        options.sacnPort = m_sacn.port();
        return std::make_unique<TimecodeOutputManager>(std::move(options));
    }

    // Unicast to this machine with every protocol on and playback running.
    std::unique_ptr<TimecodeOutputManager> makeSendingManager()
    {
        auto manager = makeManager();
        manager->setDestinationMode(TimecodeOutputManager::DestinationMode::unicast);
        manager->setUnicastIP(QStringLiteral("127.0.0.1"));
        manager->setArtnetEnabled(true);
        manager->setSacnEnabled(true);
        manager->setMtcEnabled(true);
        manager->setPlaybackActive(true);
        return manager;
    }

    bool logged(const QString& line) const { return m_logs.contains(line); }
    void settle() { TimecodeOutputManagerTest_cpp::settle(*m_queue); }

    std::shared_ptr<SerialQueue> m_queue = std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.tc-out"));
    ManualScheduler m_scheduler;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<OutputAuditLog> m_audit;
    test::LoopbackReceiver m_artnet;
    test::LoopbackReceiver m_sacn;
    std::shared_ptr<test::RecordedMidi> m_midi = std::make_shared<test::RecordedMidi>();
    QStringList m_logs;
    QStringList m_telemetry;
};

}  // namespace

TEST(TimecodeOutputClockTest, TickPeriodsAndNextFrameRule)
{
    EXPECT_EQ(TimecodeOutputClock::tickPeriod(25).count(), 10'000'000);
    EXPECT_EQ(TimecodeOutputClock::tickPeriod(30).count(), 8'333'333);
    EXPECT_EQ(TimecodeOutputClock::tickPeriod(29.97).count(), 8'341'675);
    EXPECT_EQ(TimecodeOutputClock::tickPeriod(24).count(), 10'416'666);

    struct Case {
        std::int64_t current, last;
        std::optional<std::int64_t> next;
    };
    const Case cases[] = {
        {100, -1, 100},            // nothing sent yet
        {100, 100, std::nullopt},  // same frame: nothing
        {105, 100, 101},           // ahead: one frame per tick
        {112, 100, 101},           // at the edge of half a second (12 at 25 fps)
        {113, 100, 113},           // beyond it: a jump
        {95, 100, std::nullopt},   // behind: wait
        {88, 100, std::nullopt},
        {87, 100, 87},             // far behind: a jump
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " after " << c.last);
        EXPECT_EQ(TimecodeOutputClock::nextNetworkFrame(c.current, c.last, 12), c.next);
    }
}

TEST(TimecodeOutputManagerRulesTest, RateSupportAndStatusTexts)
{
    struct Case {
        bool dropFrame;
        double fps;
        bool supported;
        const char* rateInMessage;
    };
    const Case cases[] = {
        {false, 24, true, "24"},     {false, 25, true, "25"},    {false, 30, true, "30"},
        {true, 29.97, true, "30"},   {false, 23.976, false, "24"}, {false, 29.97, false, "30"},
        {false, 48, false, "48"},    {false, 50, false, "50"},   {false, 59.94, false, "59.9"},
        {false, 60, false, "60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " df=" << c.dropFrame);
        EXPECT_EQ(TimecodeOutputManager::isSupportedRate(c.dropFrame, c.fps), c.supported);
        EXPECT_EQ(TimecodeOutputManager::unsupportedRateMessage(c.fps),
                  QString::fromLatin1(c.rateInMessage) +
                      QStringLiteral(" fps has no network-timecode rate, output paused (24/25/29.97/30 only)."));
    }
    EXPECT_EQ(TimecodeOutputManager::rateText(25), QStringLiteral("25.0"));
    EXPECT_EQ(TimecodeOutputManager::rateText(29.97), QStringLiteral("29.97"));
}

TEST_F(TimecodeOutputManagerTest, SettingsReadBackAndClampOnSet)
{
    m_defaults->set(QStringLiteral("corvallet.tc.out.scrubFrames"), 45);
    m_defaults->set(QStringLiteral("corvallet.tc.out.sacnUniverse"), 70000);
    m_defaults->set(QStringLiteral("corvallet.tc.out.artnetStreamID"), 17);
    m_defaults->set(QStringLiteral("corvallet.tc.out.destMode"), QStringLiteral("multicast"));
    {
        auto manager = makeManager();
        EXPECT_EQ(manager->scrubFrameCount(), 30);
        EXPECT_EQ(manager->sacnUniverse(), 1);
        EXPECT_EQ(manager->artnetStreamID(), 0);
        EXPECT_EQ(manager->destinationMode(), TimecodeOutputManager::DestinationMode::broadcast);

        manager->setSacnUniverse(65000);
        manager->setArtnetStreamID(17);
        manager->setScrubFrameCount(0);
        manager->setDestinationMode(TimecodeOutputManager::DestinationMode::unicast);
        EXPECT_EQ(m_defaults->integerValue(QStringLiteral("corvallet.tc.out.sacnUniverse")), 63999);
        EXPECT_EQ(m_defaults->integerValue(QStringLiteral("corvallet.tc.out.artnetStreamID")), 16);
        EXPECT_EQ(m_defaults->integerValue(QStringLiteral("corvallet.tc.out.scrubFrames")), 1);
        EXPECT_EQ(m_defaults->stringValue(QStringLiteral("corvallet.tc.out.destMode")), QStringLiteral("unicast"));
        manager->setSacnUniverse(0);
        EXPECT_EQ(manager->sacnUniverse(), 1);
    }
    m_defaults->set(QStringLiteral("corvallet.tc.out.scrubFrames"), 0);
    EXPECT_EQ(makeManager()->scrubFrameCount(), 3);
    m_defaults->removeObject(QStringLiteral("corvallet.tc.out.scrubFrames"));
    auto manager = makeManager();
    EXPECT_EQ(manager->scrubFrameCount(), 3);
    EXPECT_EQ(manager->destinationMode(), TimecodeOutputManager::DestinationMode::unicast);
}

// The running output at 25 fps: real datagrams on 127.0.0.1, byte for byte,
// one new frame per frame period, and MTC quarter frames four per frame.
TEST_F(TimecodeOutputManagerTest, RunningOutputSendsEveryFormat)
{
    auto manager = makeSendingManager();
    manager->setArtnetStreamID(3);
    manager->setSacnUniverse(1);
    manager->feed(QStringLiteral("10:20:30:15"), false, 25);
    ASSERT_TRUE(manager->isRunning());
    EXPECT_TRUE(logged(QStringLiteral("INFO tc.out feed → start at 10:20:30:15 fps=25.0")));
    EXPECT_TRUE(logged(QStringLiteral("INFO tc.out start EMITTING fps=25.0 code=1 artnet=true sacn=true mtc=true")));
    EXPECT_FALSE(manager->isEmitting());  // published once the queue has taken the start
    settle();
    EXPECT_TRUE(manager->isEmitting());
    m_scheduler.runDue();  // the first tick

    const auto firstArtNet = m_artnet.take();
    ASSERT_EQ(firstArtNet.size(), 1u);
    EXPECT_EQ(firstArtNet[0], hexBytes("41 72 74 2D 4E 65 74 00 00 97 00 0E 00 03 0F 1E 14 0A 01"));

    const auto firstSACN = m_sacn.take();
    ASSERT_EQ(firstSACN.size(), 1u);
    const QByteArray& packet = firstSACN[0];
    ASSERT_EQ(packet.size(), 638);
    EXPECT_EQ(packet.mid(16, 2), hexBytes("72 6E"));
    EXPECT_EQ(packet.mid(38, 2), hexBytes("72 58"));
    EXPECT_EQ(packet.mid(113, 2), hexBytes("00 01"));
    EXPECT_EQ(packet.mid(123, 3), hexBytes("02 01 D5"));
    EXPECT_EQ(packet.mid(126, 4), hexBytes("0A 14 1E 0F"));
    const auto cid = manager->cid();
    EXPECT_EQ(packet.mid(22, 16), QByteArray(reinterpret_cast<const char*>(cid.data()), 16));
    EXPECT_EQ(packet.mid(44, 18), QByteArray("Corvallet Timecode"));

    auto midi = m_midi->take();
    ASSERT_GE(midi.size(), 2u);
    EXPECT_EQ(midi[0], (MidiBytes{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x2A, 0x14, 0x1E, 0x0F, 0xF7}));
    EXPECT_EQ(midi[1], (MidiBytes{0xF1, 0x0F}));

    // One second of ticks.
    m_scheduler.advance(1s);
    const auto frames = artNetFrameList(m_artnet.take(), 25);
    const std::int64_t start = ((10 * 60 + 20) * 60 + 30) * 25 + 15;
    ASSERT_GE(frames.size(), 24u);
    ASSERT_LE(frames.size(), 25u);
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], start + 1 + static_cast<std::int64_t>(i));

    const auto sacn = m_sacn.take();
    ASSERT_EQ(sacn.size(), frames.size());
    for (std::size_t i = 1; i < sacn.size(); ++i)
        EXPECT_EQ(static_cast<std::uint8_t>(sacn[i].at(111)), static_cast<std::uint8_t>(sacn[i - 1].at(111) + 1));

    // 100 quarter frames a second; the eight pieces of a sequence carry the
    // label latched at its piece 0.
    midi = m_midi->take();
    ASSERT_EQ(midi.size(), 100u);
    for (std::size_t i = 0; i < midi.size(); ++i) {
        ASSERT_TRUE(isQuarterFrame(midi[i]));
        EXPECT_EQ(midi[i][1] >> 4, static_cast<int>((i + 1) % 8));
    }
    for (std::size_t i = 7; i + 8 <= midi.size(); i += 8) {
        int nibbles[8];
        for (int p = 0; p < 8; ++p)
            nibbles[p] = midi[i + static_cast<std::size_t>(p)][1] & 0x0F;
        const int f = nibbles[0] | (nibbles[1] << 4);
        const int s = nibbles[2] | (nibbles[3] << 4);
        const int m = nibbles[4] | (nibbles[5] << 4);
        const int h = nibbles[6] | ((nibbles[7] & 1) << 4);
        EXPECT_EQ((nibbles[7] >> 1) & 0x03, 1);  // 25 fps
        const std::int64_t labelFrames = ((h * 60 + m) * 60 + s) * 25 + f;
        // A sequence starts every second frame and carries the frame sent then.
        EXPECT_EQ((labelFrames - start) % 2, 0) << i;
    }
}

// Feeds close to the running clock leave it alone; farther ones re-anchor it,
// and a jump of more than half a second also resends the MTC full frame. The
// network output then catches up one frame per tick, waits when the clock
// went back a little, and jumps at once when it went back far.
TEST_F(TimecodeOutputManagerTest, ReanchorRulesAndCatchUp)
{
    auto manager = makeSendingManager();
    manager->setSacnEnabled(false);
    const auto label = [](std::int64_t frames) { return Timecode::fromFrameCount(frames, false, 25).description(); };
    const std::int64_t start = 90000;
    manager->feed(label(start), false, 25);
    m_scheduler.advance(400ms);  // clock at start + 10
    auto sent = artNetFrameList(m_artnet.take(), 25);
    ASSERT_FALSE(sent.empty());
    const std::int64_t clock = sent.back();
    ASSERT_EQ(clock, start + 10);
    m_midi->take();

    manager->feed(label(clock + 2), false, 25);
    settle();
    EXPECT_EQ(countFullFrames(m_midi->take()), 0);
    m_scheduler.advance(10ms);
    EXPECT_TRUE(m_artnet.take().empty());  // still the same frame: nothing new to send

    manager->feed(label(clock + 5), false, 25);  // re-anchor ahead, no full frame
    settle();
    EXPECT_EQ(countFullFrames(m_midi->take()), 0);
    for (int i = 1; i <= 5; ++i) {
        m_scheduler.advance(10ms);
        const auto frames = artNetFrameList(m_artnet.take(), 25);
        ASSERT_EQ(frames.size(), 1u) << "tick " << i;
        EXPECT_EQ(frames[0], clock + i);
    }

    manager->feed(label(clock + 5 - 5), false, 25);  // back five: wait
    m_scheduler.advance(150ms);
    EXPECT_TRUE(m_artnet.take().empty());

    manager->feed(label(clock - 20), false, 25);  // far back: a jump, and a full frame
    settle();
    EXPECT_EQ(countFullFrames(m_midi->take()), 1);
    m_scheduler.advance(10ms);
    const auto jumped = artNetFrameList(m_artnet.take(), 25);
    ASSERT_EQ(jumped.size(), 1u);
    EXPECT_EQ(jumped[0], clock - 20);

    manager->feed(label(clock - 20 + 13), false, 25);  // 13 ahead at 25 fps
    settle();
    EXPECT_EQ(countFullFrames(m_midi->take()), 1);
}

TEST_F(TimecodeOutputManagerTest, BlankPositionsHoldsAndUnsupportedRates)
{
    auto manager = makeSendingManager();
    QStringList notices;
    QObject context;
    QObject::connect(&AppNotifications::shared(), &AppNotifications::timecodeOutputHeld, &context,
                     [&](const QString& reason) { notices.append(reason); });

    manager->feed(QStringLiteral("01:00:00:00"), false, 25);
    manager->feed(QStringLiteral("--:--:--:--"), false, 25);
    EXPECT_TRUE(manager->isRunning());
    manager->feed(QStringLiteral("01:00:00:02"), false, 25);
    manager->feed(QStringLiteral("--:--:--:--"), false, 25);
    manager->feed(QStringLiteral("--:--:--:--"), false, 25);
    EXPECT_FALSE(manager->isRunning());
    EXPECT_TRUE(logged(QStringLiteral("INFO tc.out playhead left recorded timecode, output stopped")));

    manager->feed(QStringLiteral("01:00:00:10"), false, 25);
    ASSERT_TRUE(manager->isRunning());
    const QString reason = QStringLiteral("Timecode OUT held: checking this recording's LTC track for timecode jumps. "
                                          "Output starts once it's verified.");
    manager->hold(reason);
    manager->hold(reason);
    EXPECT_FALSE(manager->isRunning());
    EXPECT_EQ(manager->statusMessage(), reason);
    EXPECT_EQ(notices, QStringList{reason});
    EXPECT_EQ(m_telemetry, QStringList{QStringLiteral("warning tc.out ") + reason});
    EXPECT_EQ(m_logs.filter(QStringLiteral("WARN tc.out")).size(), 1);
    settle();
    EXPECT_FALSE(manager->isEmitting());
    m_artnet.take();
    m_scheduler.advance(100ms);
    EXPECT_TRUE(m_artnet.take().empty());

    // An unsupported rate keeps the output stopped and says why; every new
    // position tries again, and a good one clears the message.
    m_midi->take();
    manager->feed(QStringLiteral("01:00:00:00"), false, 59.94);
    EXPECT_FALSE(manager->isRunning());
    EXPECT_EQ(manager->statusMessage(), TimecodeOutputManager::unsupportedRateMessage(59.94));
    manager->feed(QStringLiteral("01:00:00:01"), false, 59.94);
    EXPECT_FALSE(manager->isRunning());
    EXPECT_EQ(m_logs.filter(QStringLiteral("INFO tc.out start: unsupported rate 59.94 df=false")).size(), 1);
    manager->feed(QStringLiteral("01:00:00;00"), true, 29.97);
    EXPECT_TRUE(manager->isRunning());
    EXPECT_TRUE(manager->statusMessage().isEmpty());
    settle();
    m_scheduler.runDue();
    const auto artnet = m_artnet.take();
    ASSERT_FALSE(artnet.empty());
    EXPECT_EQ(static_cast<std::uint8_t>(artnet.back().at(18)), 2);  // drop-frame type
    const auto midi = m_midi->take();
    ASSERT_FALSE(midi.empty());
    EXPECT_EQ(midi.front(), (MidiBytes{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x41, 0x00, 0x00, 0x00, 0xF7}));

    // Nothing when playback is not active or every protocol is off.
    manager->stop();
    manager->setPlaybackActive(false);
    manager->feed(QStringLiteral("01:00:00:00"), false, 25);
    EXPECT_FALSE(manager->isRunning());
}

// A setting changed while running restarts the output on the new copies
// without the published flag (and the paused network input) flickering.
TEST_F(TimecodeOutputManagerTest, SettingChangeRestartsWithoutFlicker)
{
    auto manager = makeSendingManager();
    int emittingChanges = 0;
    QObject::connect(manager.get(), &TimecodeOutputManager::isEmittingChanged, [&] { ++emittingChanges; });
    manager->feed(QStringLiteral("02:00:00:00"), false, 25);
    settle();
    EXPECT_EQ(emittingChanges, 1);
    m_artnet.take();

    manager->setArtnetStreamID(7);
    EXPECT_TRUE(manager->isRunning());
    m_scheduler.advance(40ms);
    settle();
    EXPECT_EQ(emittingChanges, 1);
    const auto packets = m_artnet.take();
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(static_cast<std::uint8_t>(packets.back().at(13)), 7);

    manager->stop();
    settle();
    EXPECT_FALSE(manager->isEmitting());
    EXPECT_EQ(emittingChanges, 2);
}

TEST_F(TimecodeOutputManagerTest, AddressProblemsAreReported)
{
    auto manager = makeSendingManager();
    manager->setUnicastIP(QStringLiteral("10.0.0.300"));
    manager->feed(QStringLiteral("03:00:00:00"), false, 25);
    EXPECT_TRUE(manager->isRunning());
    EXPECT_EQ(manager->statusMessage(), QStringLiteral("“10.0.0.300” isn't a valid IPv4 address, nothing will be sent."));
    m_scheduler.advance(100ms);
    EXPECT_FALSE(m_midi->take().empty());  // MTC still goes out
    manager->stop();

    // 192.0.2.1 (TEST-NET-1) is no address of this machine: the bind fails,
    // the socket stays open unbound and the output still runs.
    manager->setUnicastIP(QStringLiteral("127.0.0.1"));
    manager->setNetworkInterfaceIP(QStringLiteral("192.0.2.1"));
    manager->feed(QStringLiteral("03:00:00:00"), false, 25);
    EXPECT_TRUE(manager->isRunning());
    EXPECT_TRUE(manager->statusMessage().isEmpty());  // the queue has not opened the socket yet
    settle();
    EXPECT_TRUE(manager->statusMessage().startsWith(QStringLiteral("bind to 192.0.2.1 failed: ")))
        << manager->statusMessage().toStdString();
    m_artnet.take();
    m_scheduler.advance(100ms);
    EXPECT_FALSE(m_artnet.take().empty());

    // A restart keeps the unbound socket, so the problem stays on show, with
    // no moment without it.
    QStringList shown;
    QObject::connect(manager.get(), &TimecodeOutputManager::statusMessageChanged,
                     [&](const QString& message) { shown.append(message); });
    manager->setArtnetStreamID(2);
    EXPECT_TRUE(manager->isRunning());
    settle();
    EXPECT_TRUE(manager->statusMessage().startsWith(QStringLiteral("bind to 192.0.2.1 failed: ")));
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();

    // A hold decided before the queue reports a failed bind keeps its reason.
    manager->stop();
    manager->setNetworkInterfaceIP(QStringLiteral("198.51.100.7"));  // TEST-NET-2
    manager->feed(QStringLiteral("03:00:00:00"), false, 25);
    const QString reason = QStringLiteral("Timecode OUT held: this recording's timecode jumps here.");
    manager->hold(reason);
    settle();
    EXPECT_EQ(manager->statusMessage(), reason);
    manager->feed(QStringLiteral("03:00:00:00"), false, 25);
    EXPECT_TRUE(manager->statusMessage().startsWith(QStringLiteral("bind to 198.51.100.7 failed: ")))
        << manager->statusMessage().toStdString();

    // A closed socket sends nothing, even while the output runs, and its
    // problem is forgotten.
    manager->closeSocket();
    manager->setArtnetStreamID(3);
    EXPECT_TRUE(manager->statusMessage().isEmpty()) << manager->statusMessage().toStdString();
    manager->closeSocket();
    settle();
    m_artnet.take();
    m_scheduler.advance(100ms);
    EXPECT_TRUE(m_artnet.take().empty());
    EXPECT_FALSE(m_midi->take().empty());
}

// ---- scrub bursts -----------------------------------------------------------

namespace {
struct ScrubWorld {
    ScrubSnapshot snapshot{QStringLiteral("04:00:00:00"), 25, false, false, std::nullopt, false};
    bool inPlayback = true;
};
}  // namespace

TEST_F(TimecodeOutputManagerTest, ScrubBurstsRepeatOneLabelAndAreRateLimited)
{
    auto manager = makeSendingManager();
    manager->setPlaybackActive(false);
    manager->setSendOnScrub(true);
    manager->setScrubFrameCount(3);
    ScrubWorld world;
    manager->setScrubSnapshotProvider([&](double) -> std::optional<ScrubSnapshot> {
        if (!world.inPlayback)
            return std::nullopt;
        return world.snapshot;
    });

    manager->scrub(false, 10.0);
    m_scheduler.advance(200ms);
    const auto artnet = m_artnet.take();
    ASSERT_EQ(artnet.size(), 3u);
    EXPECT_EQ(artnet[0], artnet[1]);
    EXPECT_EQ(artnet[1], artnet[2]);
    EXPECT_EQ(artNetFrames(artnet[0], 25), 4 * 3600 * 25);
    const auto sacn = m_sacn.take();
    ASSERT_EQ(sacn.size(), 3u);
    EXPECT_EQ(static_cast<std::uint8_t>(sacn[1].at(111)), static_cast<std::uint8_t>(sacn[0].at(111) + 1));
    EXPECT_EQ(static_cast<std::uint8_t>(sacn[2].at(111)), static_cast<std::uint8_t>(sacn[1].at(111) + 1));
    const auto midi = m_midi->take();
    ASSERT_EQ(midi.size(), 3u);
    for (const auto& message : midi)
        EXPECT_EQ(message, (MidiBytes{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x24, 0x00, 0x00, 0x00, 0xF7}));

    // Dragging: positions 30 ms apart. At most one burst per 0.1 s, and the
    // last position is sent once the limit allows.
    m_scheduler.advance(1s);
    m_artnet.take();
    for (int i = 0; i < 10; ++i) {
        world.snapshot.timecode = Timecode::fromFrameCount(4 * 3600 * 25 + i, false, 25).description();
        manager->scrub(false, 10.0 + i * 0.03);
        m_scheduler.advance(30ms);
    }
    m_scheduler.advance(500ms);
    const auto drag = artNetFrameList(m_artnet.take(), 25);
    ASSERT_FALSE(drag.empty());
    EXPECT_LE(drag.size(), 4u * 3u);  // 0.3 s of drag plus the trailing burst
    EXPECT_EQ(drag.back(), 4 * 3600 * 25 + 9);

    // A committed seek is never delayed.
    world.snapshot.timecode = QStringLiteral("04:00:10:00");
    manager->scrub(false, 20);
    manager->scrub(true, 21);
    m_scheduler.runDue();
    const auto seek = artNetFrameList(m_artnet.take(), 25);
    ASSERT_FALSE(seek.empty());
    EXPECT_EQ(seek.size(), 2u);  // both bursts' first repetitions went at once
}

TEST_F(TimecodeOutputManagerTest, ScrubSendsNothingWhenItMustNot)
{
    auto manager = makeSendingManager();
    manager->setPlaybackActive(false);
    manager->setSendOnScrub(true);
    ScrubWorld world;
    manager->setScrubSnapshotProvider([&](double) -> std::optional<ScrubSnapshot> {
        if (!world.inPlayback)
            return std::nullopt;
        return world.snapshot;
    });
    const auto quiet = [&] {
        m_scheduler.advance(500ms);
        settle();
        return m_artnet.take().empty() && m_sacn.take().empty() && m_midi->take().empty();
    };

    world.snapshot.gateReason = QStringLiteral("outputs disarmed");
    manager->scrub(false, 1);
    EXPECT_TRUE(quiet());
    EXPECT_TRUE(m_audit->entries().isEmpty());
    manager->scrub(true, 1);
    manager->scrub(true, 2);
    EXPECT_TRUE(quiet());
    ASSERT_EQ(m_audit->entries().size(), 1);
    EXPECT_EQ(m_audit->entries().front().target, QStringLiteral("Timecode out (scrub)"));
    EXPECT_TRUE(m_audit->entries().front().detail.contains(QStringLiteral("outputs disarmed")));
    world.snapshot.gateReason.reset();

    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"23.976 fps", [&] { world.snapshot.fps = 23.976; }},
        {"50 fps", [&] { world.snapshot.fps = 50; }},
        {"no timecode there", [&] { world.snapshot.timecode = QStringLiteral("--:--:--:--"); }},
        {"held", [&] { world.snapshot.held = true; }},
        {"playing", [&] { world.snapshot.playing = true; }},
        {"not in playback", [&] { world.inPlayback = false; }},
        {"scrub sending off", [&] { manager->setSendOnScrub(false); world.snapshot.gateReason = QStringLiteral("x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world = ScrubWorld{};
        manager->setSendOnScrub(true);
        c.arrange();
        manager->scrub(true, 5);
        EXPECT_TRUE(quiet());
        EXPECT_TRUE(manager->statusMessage().isEmpty());
    }
    EXPECT_EQ(m_audit->entries().size(), 1);
}

// The main thread never waits for the output queue: with the queue held busy,
// every call returns, and what was asked for happens in order once the queue
// is free again.
TEST_F(TimecodeOutputManagerTest, MainThreadNeverWaitsForTheQueue)
{
    auto manager = makeSendingManager();
    manager->setSendOnScrub(true);
    manager->setScrubSnapshotProvider([](double) -> std::optional<ScrubSnapshot> {
        return ScrubSnapshot{QStringLiteral("04:00:00:00"), 25, false, false, std::nullopt, false};
    });
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    m_queue->async([released] { released.wait(); });
    // Should a call wait for the queue after all, this frees it so the test
    // fails instead of hanging.
    std::promise<void> watchdogRelease;
    std::thread watchdog([&, done = watchdogRelease.get_future()] {
        if (done.wait_for(30s) == std::future_status::timeout)
            release.set_value();
    });

    manager->feed(QStringLiteral("07:00:00:00"), false, 25);
    manager->feed(QStringLiteral("07:00:10:00"), false, 25);  // far ahead: re-anchor and full frame
    manager->setArtnetStreamID(5);
    manager->feed(QStringLiteral("07:00:20:00"), false, 24);  // a new rate: restart
    manager->closeSocket();
    manager->stop();
    manager->scrub(true, 1.0);
    EXPECT_FALSE(manager->hasMidiSource());
    watchdogRelease.set_value();
    watchdog.join();
    ASSERT_EQ(released.wait_for(0s), std::future_status::timeout) << "a call waited for the output queue";
    release.set_value();

    settle();
    EXPECT_FALSE(manager->isEmitting());
    EXPECT_TRUE(manager->hasMidiSource());
    m_scheduler.advance(200ms);
    // The scrub burst went out on the new stream, at the last rate's label.
    const auto artnet = m_artnet.take();
    ASSERT_FALSE(artnet.empty());
    EXPECT_EQ(static_cast<std::uint8_t>(artnet.back().at(13)), 5);
    EXPECT_EQ(artNetFrames(artnet.back(), 25), 4 * 3600 * 25);
    // MTC: a full frame for each start, the jump and the scrub repetitions,
    // the first at 07:00:00:00 and the restart's at 24 fps.
    const auto midi = m_midi->take();
    ASSERT_FALSE(midi.empty());
    EXPECT_EQ(midi.front(), (MidiBytes{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x27, 0x00, 0x00, 0x00, 0xF7}));
    const bool restartAt24 = std::any_of(midi.begin(), midi.end(), [](const MidiBytes& m) {
        return m == MidiBytes{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x07, 0x00, 0x14, 0x00, 0xF7};
    });
    EXPECT_TRUE(restartAt24);
}

// The production set-up: the output's own queue and timer, and the Qt main loop.
TEST(TimecodeOutputManagerQueueTest, RunsOnItsOwnQueue)
{
    UserDefaults defaults(test::makeTempDir() + QStringLiteral("/defaults.json"));
    test::LoopbackReceiver artnet;
    auto recorded = std::make_shared<test::RecordedMidi>();
    TimecodeOutputManager::Options options;
    options.defaults = &defaults;
    options.log = [](const QString&, const QString&, const QString&) {};
    options.telemetry = [](const QString&, const QString&, const QString&) {};
    options.makeMidiOutput = [recorded] { return std::make_unique<test::RecordingMidiSink>(recorded); };
    options.artnetPort = artnet.port();
    auto manager = std::make_unique<TimecodeOutputManager>(std::move(options));
    manager->setDestinationMode(TimecodeOutputManager::DestinationMode::unicast);
    manager->setUnicastIP(QStringLiteral("127.0.0.1"));
    manager->setArtnetEnabled(true);
    manager->setMtcEnabled(true);
    manager->setPlaybackActive(true);
    manager->feed(QStringLiteral("05:00:00:00"), false, 30);

    std::vector<QByteArray> packets;
    ASSERT_TRUE(test::waitUntil([&] {
        for (auto& p : artnet.take())
            packets.push_back(p);
        return manager->isEmitting() && packets.size() >= 3;
    }));
    const auto frames = artNetFrameList(packets, 30);
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_GT(frames[i], frames[i - 1]);
    EXPECT_EQ(static_cast<std::uint8_t>(packets.front().at(18)), 3);
    EXPECT_TRUE(test::waitUntil([&] { return manager->hasMidiSource(); }));
    manager->stop();
    EXPECT_TRUE(test::waitUntil([&] { return !manager->isEmitting(); }));
    manager->closeSocket();
    manager.reset();
    EXPECT_FALSE(recorded->take().empty());
}

// Broadcast and multicast leave this machine, so they are only tried inside
// a private network namespace: the test runs itself again there.
TEST(TimecodeOutputManagerNetnsTest, BroadcastAndMulticastDestinations)
{
    if (qEnvironmentVariable("CORVALLET_TCOUT_NETNS") != QLatin1String("1")) {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            CORVALLET_MISSING() << "needs root, unshare and ip for a private network namespace";
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CORVALLET_TCOUT_NETNS"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral("unshare"),
                    {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo "
                                    "&& ip route add default dev lo || exit 77; "
                                    "exec \"$0\" --gtest_filter=TimecodeOutputManagerNetnsTest.*"),
                     QCoreApplication::applicationFilePath()});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        if (child.exitCode() == 77 || output.contains("unshare failed"))
            CORVALLET_MISSING() << "no private network namespace here: " << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }

    ManualScheduler scheduler;
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.tc-out"));
    UserDefaults defaults(test::makeTempDir() + QStringLiteral("/defaults.json"));
    test::LoopbackReceiver artnet(INADDR_ANY, TimecodeOutputManager::kArtNetPort);
    test::LoopbackReceiver sacn(INADDR_ANY, TimecodeOutputManager::kSACNPort, "239.255.1.0");
    TimecodeOutputManager::Options options;
    options.defaults = &defaults;
    options.outputQueue = queue;
    options.tickScheduler = &scheduler;
    options.mainScheduler = &scheduler;
    options.log = [](const QString&, const QString&, const QString&) {};
    options.telemetry = [](const QString&, const QString&, const QString&) {};
    options.makeMidiOutput = [] { return std::make_unique<test::RecordingMidiSink>(std::make_shared<test::RecordedMidi>()); };
    TimecodeOutputManager manager(std::move(options));
    manager.setArtnetEnabled(true);
    manager.setSacnEnabled(true);
    manager.setSacnUniverse(256);
    manager.setPlaybackActive(true);

    // Unicast without an address: broadcast and the universe's group, and no
    // copy to the interface address.
    manager.setDestinationMode(TimecodeOutputManager::DestinationMode::unicast);
    manager.setNetworkInterfaceIP(QStringLiteral("127.0.0.1"));
    manager.feed(QStringLiteral("06:00:00:00"), false, 25);
    scheduler.runDue();
    EXPECT_EQ(artnet.take().size(), 1u);
    const auto group = sacn.take();
    ASSERT_EQ(group.size(), 1u);
    EXPECT_EQ(group[0].mid(113, 2), hexBytes("01 00"));
    manager.stop();

    // Broadcast mode with an interface: a second Art-Net copy to that address.
    manager.setDestinationMode(TimecodeOutputManager::DestinationMode::broadcast);
    manager.feed(QStringLiteral("06:00:01:00"), false, 25);
    scheduler.runDue();
    const auto copies = artnet.take();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0], copies[1]);
    EXPECT_EQ(sacn.take().size(), 1u);
}

}  // namespace TimecodeOutputManagerTest_cpp

namespace TimecodeOutputManagerTest_cpp {

using namespace corvallet;

TEST(ArtNetDestinationTest, TheChosenInterfacesBroadcastAddress)
{
    const QList<InterfaceIPv4> interfaces = {
        {QStringLiteral("127.0.0.1"), QString()},
        {QStringLiteral("10.9.8.7"), QStringLiteral("10.9.8.255")},
        {QStringLiteral("172.16.4.2"), QStringLiteral("172.16.7.255")},
    };
    struct Case {
        const char* chosen;
        const char* destination;
    };
    const Case cases[] = {
        {"10.9.8.7", "10.9.8.255"},
        {"172.16.4.2", "172.16.7.255"},
        {"", "255.255.255.255"},           // none chosen
        {"127.0.0.1", "255.255.255.255"},  // no broadcast address
        {"10.0.0.99", "255.255.255.255"},  // not an address of this computer
    };
    for (const Case& c : cases)
        EXPECT_EQ(artnetBroadcastAddress(QString::fromLatin1(c.chosen), interfaces), QString::fromLatin1(c.destination))
            << c.chosen;
}

// On a show network with no default route: Art-Net goes to the chosen
// interface's broadcast address, and a destination without a route is said
// once, not for every frame. Run again inside a private network namespace
// with one bridge interface and no default route.
TEST(TimecodeOutputManagerOfflineNetnsTest, BroadcastsOnTheChosenInterfaceAndSaysOnceWhenSendingFails)
{
    if (qEnvironmentVariable("CORVALLET_TCOUT_OFFLINE_NETNS") != QLatin1String("1")) {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            CORVALLET_MISSING() << "needs root, unshare and ip for a private network namespace";
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CORVALLET_TCOUT_OFFLINE_NETNS"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral("unshare"),
                    {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("ip link set lo up && ip link add show0 type bridge "
                                    "&& ip addr add 10.9.8.7/24 brd + dev show0 && ip link set show0 up || exit 77; "
                                    "exec \"$0\" --gtest_filter=TimecodeOutputManagerOfflineNetnsTest.*"),
                     QCoreApplication::applicationFilePath()});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        if (child.exitCode() == 77 || output.contains("unshare failed"))
            CORVALLET_MISSING() << "no private network namespace here: " << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }

    ManualScheduler scheduler;
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.tc-out"));
    UserDefaults defaults(test::makeTempDir() + QStringLiteral("/defaults.json"));
    // Bound to the broadcast address: hears only what is sent to it.
    test::LoopbackReceiver broadcast(ntohl(::inet_addr("10.9.8.255")), TimecodeOutputManager::kArtNetPort);
    QStringList logs;
    TimecodeOutputManager::Options options;
    options.defaults = &defaults;
    options.outputQueue = queue;
    options.tickScheduler = &scheduler;
    options.mainScheduler = &scheduler;
    options.log = [&logs](const QString& level, const QString& category, const QString& message) {
        logs.append(level + QLatin1Char(' ') + category + QLatin1Char(' ') + message);
    };
    options.telemetry = [](const QString&, const QString&, const QString&) {};
    options.makeMidiOutput = [] { return std::make_unique<test::RecordingMidiSink>(std::make_shared<test::RecordedMidi>()); };
    TimecodeOutputManager manager(std::move(options));
    manager.setArtnetEnabled(true);
    manager.setPlaybackActive(true);
    manager.setDestinationMode(TimecodeOutputManager::DestinationMode::broadcast);

    manager.setNetworkInterfaceIP(QStringLiteral("10.9.8.7"));
    manager.feed(QStringLiteral("06:00:00:00"), false, 25);
    scheduler.runDue();
    EXPECT_EQ(broadcast.take().size(), 1u);
    manager.stop();

    // No interface chosen: the limited broadcast has no route here. Every
    // frame fails; it is said once.
    manager.setNetworkInterfaceIP(QString());
    manager.feed(QStringLiteral("06:00:01:00"), false, 25);
    for (int i = 0; i < 10; ++i) {
        scheduler.advance(std::chrono::milliseconds(40));
        scheduler.runDue();
    }
    const auto failures = [&logs] {
        return logs.filter(QStringLiteral("WARN tc.out timecode could not be sent to 255.255.255.255:6454")).size();
    };
    EXPECT_TRUE(test::waitUntil([&] { QCoreApplication::processEvents(); return failures() >= 1; }));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(failures(), 1) << logs.join(u'\n').toStdString();
    EXPECT_TRUE(broadcast.take().empty());
}

}  // namespace TimecodeOutputManagerTest_cpp
