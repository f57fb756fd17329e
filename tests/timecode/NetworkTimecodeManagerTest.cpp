/*
 * Runs a NetworkTimecodeManager through its setters, its ingest calls and real UDP datagrams, and
 * checks which source it follows, what it shows and what it counts. A fixture holds the settings
 * store, the manual scheduler, the socket hub and a sender, and makeManager connects the manager's
 * signals to lists that the tests read afterwards. Timeouts are reached by moving the manual
 * clock, while datagrams cross real sockets and need waitUntil before their effect on the main
 * thread can be checked. Tests that join multicast groups or use the protocols' standard ports
 * first enter a private network.
 */
#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "platform/net/UdpPortHub.h"
#include "platform/net/UdpSender.h"
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"
#include "timecode/ArtNetTimeCode.h"
#include "timecode/MTCMessages.h"
#include "timecode/NetworkTimecodeManager.h"
#include "timecode/SACNTimecode.h"
#include "timecode/TimecodeOutputManager.h"

#include <gtest/gtest.h>

#include <QVariantList>

#include <algorithm>
#include <array>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace NetworkTimecodeManagerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
using corvallet::test::processEvents;
using corvallet::test::waitUntil;

namespace {

// The E1.31 component identifier is 16 bytes long. Every sACN packet in these tests carries this
// one, and none of the expectations depend on its value.
constexpr std::array<std::uint8_t, 16> kCid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The default universe equals the one a manager falls back to without a valid setting, so a plain
// call suits an unconfigured manager.
QByteArray sacnPacket(int hours, int minutes, int seconds, int frames, std::uint16_t universe = 63999)
{
    // The result is dereferenced unchecked, so the builder has to return a packet for impossible
    // times too: the rejection test passes 24 hours, 60 minutes and 30 frames through here.
    return *SACNTimecode::makePacket(hours, minutes, seconds, frames, universe, kCid, 0);
}

// The time arguments run from frames up to hours, the reverse of a written label: artnetPacket(3,
// 5, 6, 7, 8) is stream 3 at 08:07:06:05.
QByteArray artnetPacket(int streamId, std::uint8_t frames, std::uint8_t seconds, std::uint8_t minutes, std::uint8_t hours)
{
    // The label takes hours first, so the arguments are turned round here. A mix-up would show in
    // the test that expects 08:07:06:05.
    return ArtNetTimeCode::build(NetworkTimecodeLabel{hours, minutes, seconds, frames}, static_cast<std::uint8_t>(streamId), 1);
}

// Managers are locals of the test bodies, so they are destroyed before the fixture members that
// their environment pointers and signal handlers refer to. Keep a manager out of any place that
// outlives the fixture.
class NetworkTimecodeManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own defaults file, so settings stored by one test cannot change what
        // another test's manager reads at construction.
        defaults = std::make_unique<UserDefaults>(test::makeTempDir() + QStringLiteral("/defaults.json"));
    }

    // `standardPorts`: the protocols' own ports (in a private network only).
    std::unique_ptr<NetworkTimecodeManager> makeManager(bool standardPorts = false)
    {
        NetworkTimecodeManager::Environment environment;
        environment.defaults = defaults.get();
        environment.hub = &hub;
        environment.scheduler = &scheduler;
        if (!standardPorts) {
            environment.sacnPort = 0;  // a socket of its own on a free port: tests run side by side
            environment.artnetPort = 0;
        }
        // The log callback is part of the environment, so lines written during construction are
        // recorded as well, unlike the signals connected further down.
        environment.log = [this](const QString& level, const QString& category, const QString& message) {
            logLines.append(level + QLatin1Char(' ') + category + QLatin1Char(' ') + message);
        };
        // The manager reads its settings and starts enabled inputs in its constructor, before the
        // connections below exist. Signals emitted during construction therefore do not reach the
        // lists.
        auto manager = std::make_unique<NetworkTimecodeManager>(environment);
        QObject::connect(manager.get(), &NetworkTimecodeManager::timecodeFollowed, [this](const QString& label, LTCStatus status, std::optional<double> fps) {
            followed.append(label);
            followedStatus = status;
            followedFps = fps;
        });
        QObject::connect(manager.get(), &NetworkTimecodeManager::followedSourceChanged, [this](const QString& message) { changes.append(message); });
        return manager;
    }

    void send(const QByteArray& payload, quint16 port, const QString& address = QStringLiteral("127.0.0.1"))
    {
        // The socket is used on its own queue, as in TearDown. ASSERT_TRUE returns from the lambda
        // alone, so a failed send marks the test as failed while the test body carries on to its
        // next line.
        senderQueue.sync([&] { ASSERT_TRUE(sender.sendTo(payload, address, port).hasValue()); });
    }

    // Tests advance this by hand, so a timeout of a second costs no real waiting and its boundary
    // can be hit to the nanosecond.
    ManualScheduler scheduler;
    UdpPortHub hub;
    // Must stay declared before the sender, which is constructed with a reference to it and
    // destroyed first.
    SerialQueue senderQueue{QStringLiteral("com.corvallet.test.tc-send")};
    UdpSender sender{senderQueue};
    std::unique_ptr<UserDefaults> defaults;
    QStringList logLines;
    // Keeps every label sent on, in order, so a test can look for one that should not have
    // appeared. The status and rate below hold the latest report's values.
    QStringList followed;
    LTCStatus followedStatus = LTCStatus::noSignal;
    std::optional<double> followedFps;
    // Messages about a change of source. Tests compare its contents or size to prove that a step
    // stayed quiet.
    QStringList changes;

    void TearDown() override
    {
        // Closes the socket on the queue that used it, while queue and sender both still exist.
        senderQueue.sync([&] { sender.close(); });
    }
};

// Lets a list stand inside EXPECT_EQ: the preprocessor splits macro arguments at commas within
// braces but not at those within the parentheses of a call.
QList<TimecodeSource> sources(std::initializer_list<TimecodeSource> list)
{
    return QList<TimecodeSource>(list);
}

}  // namespace

// MARK: - Settings

TEST_F(NetworkTimecodeManagerTest, StoredSettingsAreCorrectedWhenRead)
{
    // One stored pair of settings and the values a manager must report after reading them.
    // QVariant is used so that wrong types and absent values can be stored too.
    struct Case {
        QVariant universe;
        quint16 expectedUniverse;
        QVariant stream;
        int expectedStream;
    };
    // Universes outside 1 to 63999 become 63999 and are not narrowed: 70000 cut to 16 bits would
    // give 4464. Streams run from 0 to 255 with -1 as the fallback, so 300 and -2 both turn into
    // -1. The text "3" does too, since it is not converted to a number.
    const Case cases[] = {
        {QVariant(), 63999, QVariant(), -1},
        {QVariant(qint64(0)), 63999, QVariant(qint64(300)), -1},
        {QVariant(qint64(70000)), 63999, QVariant(QStringLiteral("3")), -1},
        {QVariant(qint64(-4)), 63999, QVariant(qint64(-2)), -1},
        {QVariant(qint64(1)), 1, QVariant(qint64(255)), 255},
        {QVariant(qint64(63999)), 63999, QVariant(qint64(-1)), -1},
    };
    for (const Case& c : cases) {
        defaults->set(QStringLiteral("corvallet.tc.sacnUniverse"), c.universe);
        defaults->set(QStringLiteral("corvallet.tc.artnetStreamID"), c.stream);
        // Created after the settings are written, because the values are read at construction. A
        // new manager per case keeps one case's values out of the next.
        const auto manager = makeManager();
        EXPECT_EQ(manager->sacnUniverse(), c.expectedUniverse) << c.universe.toString().toStdString();
        EXPECT_EQ(manager->artnetStreamID(), c.expectedStream) << c.stream.toString().toStdString();
        EXPECT_FALSE(manager->sacnEnabled());
        EXPECT_EQ(manager->networkInterfaceIP(), QString());
    }

    // The repeated name counts once, while the unknown name and the number are skipped. That
    // leaves NDI in front, and the sources not named follow in their default order, so the result
    // holds each of the six once.
    defaults->set(QStringLiteral("corvallet.tc.priorityOrder"),
                  QVariantList{QStringLiteral("NDI TC"), QStringLiteral("NDI TC"), QStringLiteral("Nope"), qint64(4)});
    EXPECT_EQ(makeManager()->priorityOrder(),
              sources({TimecodeSource::ndi, TimecodeSource::ltcAudio, TimecodeSource::sacn, TimecodeSource::artnet,
                       TimecodeSource::mtc, TimecodeSource::disguise}));
    // The stored order is accepted as a plain string list too. Naming two sources moves those two
    // to the front and leaves the other four in their default order.
    defaults->set(QStringLiteral("corvallet.tc.priorityOrder"), QStringList{QStringLiteral("MTC"), QStringLiteral("sACN")});
    auto manager = makeManager();
    EXPECT_EQ(manager->priorityOrder(),
              sources({TimecodeSource::mtc, TimecodeSource::sacn, TimecodeSource::ltcAudio, TimecodeSource::artnet,
                       TimecodeSource::disguise, TimecodeSource::ndi}));

    // Changes are stored and read back by the next manager.
    manager->setMtcEnabled(true);
    manager->setDisguiseEnabled(true);
    manager->setArtnetStreamID(7);
    // Passing one source is enough: the setter completes the order, which is why six names are
    // found in the store below.
    manager->setPriorityOrder(sources({TimecodeSource::disguise}));
    // A second manager on the same settings object shows that each setter writes under the key its
    // constructor reads.
    const auto reread = makeManager();
    EXPECT_TRUE(reread->mtcEnabled());
    EXPECT_TRUE(reread->disguiseEnabled());
    EXPECT_EQ(reread->artnetStreamID(), 7);
    EXPECT_EQ(reread->priorityOrder().first(), TimecodeSource::disguise);
    EXPECT_EQ(defaults->stringArrayValue(QStringLiteral("corvallet.tc.priorityOrder"))->size(), 6);
}

// MARK: - Source selection

TEST_F(NetworkTimecodeManagerTest, FollowsTheHighestLiveSourceAndReportsChanges)
{
    defaults->set(QStringLiteral("corvallet.tc.disguiseEnabled"), true);
    auto manager = makeManager();

    // Nothing live: LTC values go out, no change message.
    manager->selectSource();
    // LTC is the fallback when no source is live, so it is active here without ever having
    // reported. An empty summary is what tells this state from really following LTC.
    EXPECT_EQ(manager->activeSource(), TimecodeSource::ltcAudio);
    EXPECT_EQ(manager->failoverSummary(), QString());
    // Reading last() relies on selectSource sending a report even when nothing is live. Without
    // that report the list would be empty.
    EXPECT_EQ(followed.last(), QStringLiteral("--:--:--:--"));
    EXPECT_EQ(followedStatus, LTCStatus::noSignal);

    manager->ingestLTC(QStringLiteral("10:00:00:00"), LTCStatus::locked, 25.0);
    // The disguise label makes that source live but does not outrank LTC, so the last label sent
    // on stays 10:00:00:00 and disguise appears as standby.
    manager->ingestDisguiseText(QStringLiteral("01:02:03:04"));
    EXPECT_EQ(manager->activeSource(), TimecodeSource::ltcAudio);
    EXPECT_EQ(manager->failoverSummary(), QStringLiteral("Following LTC IN \u00B7 disguise TC standby"));
    EXPECT_EQ(followed.last(), QStringLiteral("10:00:00:00"));
    EXPECT_EQ(followedFps, 25.0);
    EXPECT_TRUE(changes.isEmpty());

    // LTC lost: disguise takes over at the next re-selection.
    manager->ingestLTC(QStringLiteral("10:00:00:01"), LTCStatus::noSignal, std::nullopt);
    // The label that came with the lost signal is not sent on: the same call re-selects, and the
    // report that follows carries the disguise label received earlier.
    EXPECT_EQ(manager->activeSource(), TimecodeSource::disguise);
    EXPECT_EQ(manager->failoverSummary(), QStringLiteral("Following disguise TC"));
    EXPECT_EQ(changes, QStringList{QStringLiteral("Timecode source \u2192 disguise TC")});
    EXPECT_EQ(followed.last(), QStringLiteral("01:02:03:04"));
    EXPECT_EQ(followedStatus, LTCStatus::locked);
    // Disguise text has no frame rate, so the rate is cleared and the 25 from LTC does not linger
    // beside another source's label.
    EXPECT_EQ(followedFps, std::nullopt);

    // LTC back: it takes over at its first report.
    manager->ingestLTC(QStringLiteral("10:00:01:00"), LTCStatus::locked, 25.0);
    EXPECT_EQ(manager->activeSource(), TimecodeSource::ltcAudio);
    // Disguise is still live and is named as standby. The earlier message had no such part because
    // LTC had lost its signal by then.
    EXPECT_EQ(changes.last(), QStringLiteral("Timecode source \u2192 LTC IN (disguise TC standby)"));

    // MTC first in the list and live.
    manager->setMtcEnabled(true);
    manager->setPriorityOrder(sources({TimecodeSource::mtc}));
    // Eight zero pieces make a complete 00:00:00:00. MTC becomes active within this loop, with no
    // explicit call to selectSource.
    for (int piece = 0; piece < 8; ++piece)
        manager->ingestMTCQuarterFrame(piece, 0);
    EXPECT_EQ(manager->activeSource(), TimecodeSource::mtc);
    EXPECT_EQ(manager->failoverSummary(), QStringLiteral("Following MTC \u00B7 LTC IN, disguise TC standby"));

    // Receiving but switched off: never chosen.
    manager->setMtcEnabled(false);
    // Switching a source off re-selects at once, so LTC is active again on the next line without a
    // watchdog tick or a new label.
    manager->setDisguiseEnabled(false);
    EXPECT_EQ(manager->activeSource(), TimecodeSource::ltcAudio);
    EXPECT_EQ(manager->failoverSummary(), QStringLiteral("Following LTC IN"));

    // Everything gone: back to LTC without a message.
    const auto messages = changes.size();
    // LTC is already the active source, so losing its signal changes the summary but not the
    // source, and the number of messages stays as it was.
    manager->ingestLTC(QStringLiteral("--:--:--:--"), LTCStatus::noSignal, std::nullopt);
    EXPECT_EQ(manager->failoverSummary(), QString());
    EXPECT_EQ(changes.size(), messages);
}

TEST_F(NetworkTimecodeManagerTest, WatchdogDropsQuietSourcesOnTheMonotonicClock)
{
    defaults->set(QStringLiteral("corvallet.tc.disguiseEnabled"), true);
    defaults->set(QStringLiteral("corvallet.tc.mtcEnabled"), true);
    auto manager = makeManager();
    auto& clock = scheduler.manualClock();

    // The manual clock stands still between calls, so both labels below are stamped with exactly
    // this time and the limits can be tested to the nanosecond.
    const auto start = clock.now();
    manager->ingestMTCQuarterFrame(0, 1);
    manager->ingestDisguiseText(QStringLiteral("01:00:00:00"));
    EXPECT_TRUE(manager->mtcReceiving());

    clock.set(start + 1s);  // exactly one second: still live
    manager->watchdogTick();
    EXPECT_TRUE(manager->mtcReceiving());
    // One nanosecond past the second is enough to drop MTC, so the comparison is strictly greater
    // than. Disguise has a longer limit and takes over in the same tick.
    clock.set(start + 1s + 1ns);
    manager->watchdogTick();
    EXPECT_FALSE(manager->mtcReceiving());
    EXPECT_TRUE(manager->disguiseReceiving());
    EXPECT_EQ(manager->activeSource(), TimecodeSource::disguise);
    EXPECT_EQ(manager->mtcTimecode(), QStringLiteral("--:--:--:--"));  // never assembled

    // The repeating timer does the same: disguise lasts 1.5 s.
    scheduler.advance(499ms);  // the tick at exactly 1.5 s keeps it
    EXPECT_TRUE(manager->disguiseReceiving());
    // Together the steps put the clock just under 1.9 s after the disguise label, beyond its 1.5 s
    // limit, and no tick is called by hand this time.
    scheduler.advance(400ms);  // the tick at 1.8 s drops it
    EXPECT_FALSE(manager->disguiseReceiving());
    EXPECT_EQ(manager->disguiseTimecode(), QStringLiteral("01:00:00:00"));  // the last label stays
    EXPECT_EQ(manager->activeSource(), TimecodeSource::ltcAudio);
    EXPECT_EQ(manager->failoverSummary(), QString());
}

// MARK: - MTC, disguise, NDI

TEST_F(NetworkTimecodeManagerTest, AssemblesMTCFromEightQuarterFrames)
{
    auto manager = makeManager();
    const NetworkTimecodeLabel label{1, 2, 3, 4};
    // Builds each piece as a real MIDI message and parses it again, so the message code and the
    // assembly in the manager are checked as a pair. Rate code 1 stands for 25 fps.
    const auto feed = [&](int piece) {
        const auto message = MTCMessages::quarterFrame(piece, label, 1);
        const auto parsed = MTCMessages::parseQuarterFrame(*message);
        manager->ingestMTCQuarterFrame(parsed.value->piece, parsed.value->value);
    };

    for (int piece = 0; piece < 8; ++piece)
        feed(piece);
    EXPECT_FALSE(manager->mtcReceiving());  // switched off: nothing changes
    EXPECT_EQ(manager->mtcTimecode(), QStringLiteral("--:--:--:--"));

    manager->setMtcEnabled(true);
    for (int piece = 0; piece < 7; ++piece)
        feed(piece);
    EXPECT_TRUE(manager->mtcReceiving());  // live from the first quarter frame
    EXPECT_EQ(manager->mtcTimecode(), QStringLiteral("--:--:--:--"));
    // The last piece carries the high hour bit below two rate bits. For hour 1 at rate code 1 its
    // value is 2; taken whole as the high part of the hours it would give 2 × 16 + 1 = 33 instead
    // of 1.
    feed(7);
    EXPECT_EQ(manager->mtcTimecode(), QStringLiteral("01:02:03:04"));  // the 25 fps rate bits stay out of the hours

    // A ninth quarter frame starts a new set; bad piece numbers are ignored.
    manager->ingestMTCQuarterFrame(0, 15);
    manager->ingestMTCQuarterFrame(8, 1);
    manager->ingestMTCQuarterFrame(-1, 1);
    EXPECT_EQ(manager->mtcTimecode(), QStringLiteral("01:02:03:04"));
    // Pieces giving 31 frames stay until a later piece makes the time valid.
    for (int piece = 1; piece < 8; ++piece)
        manager->ingestMTCQuarterFrame(piece, piece == 1 ? 1 : 0);
    // Piece 0 left 15 and piece 1 adds 1 × 16, which makes 31 frames. No rate has that many, so
    // the set is held back and the previous label stays on show.
    EXPECT_EQ(manager->mtcTimecode(), QStringLiteral("01:02:03:04"));
    // The held set is still complete, so replacing one piece is enough to try again: 16 + 13 = 29
    // frames, with zeros in the other fields.
    manager->ingestMTCQuarterFrame(0, 13);
    EXPECT_EQ(manager->mtcTimecode(), QStringLiteral("00:00:00:29"));
}

TEST_F(NetworkTimecodeManagerTest, NormalisesDisguiseText)
{
    // nullopt means the text is refused. Spaces and tabs around it are removed but a newline is
    // not, dots count as colons, and empty parts are skipped. Exactly four numeric parts must
    // remain, each padded to two digits. Their ranges are not checked, so 99:99:99:99 passes,
    // while a semicolon is refused.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {QStringLiteral(" 1:02:03:04 "), QStringLiteral("01:02:03:04")},
        {QStringLiteral("\t01.02.03.04"), QStringLiteral("01:02:03:04")},
        {QStringLiteral("99.99.99.99"), QStringLiteral("99:99:99:99")},
        {QStringLiteral("1::2:3:4"), QStringLiteral("01:02:03:04")},
        {QStringLiteral("01:02:03;04"), std::nullopt},
        {QStringLiteral("01:02:03"), std::nullopt},
        {QStringLiteral("01:02:03:04:05"), std::nullopt},
        {QStringLiteral("01:02:03:0a"), std::nullopt},
        {QStringLiteral("01:02:03:04\n"), std::nullopt},
        {QStringLiteral("-1:02:03:04"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(NetworkTimecodeManager::normalizeTimecodeText(text), expected) << text.toStdString();

    auto manager = makeManager();
    manager->ingestDisguiseText(QStringLiteral("01:02:03;04"));
    // Refused text must not make the source live; otherwise a sender of malformed text could be
    // selected with no label to show.
    EXPECT_FALSE(manager->disguiseReceiving());
    manager->ingestDisguiseText(QStringLiteral(" 1:02:03:04 "));
    EXPECT_TRUE(manager->disguiseReceiving());  // taken even while disguise is off; only selection asks
    EXPECT_EQ(manager->disguiseTimecode(), QStringLiteral("01:02:03:04"));
    EXPECT_EQ(manager->activeSource(), TimecodeSource::ltcAudio);
}

TEST_F(NetworkTimecodeManagerTest, NDIReadingsExplainWhyNoTimecodeIsUsable)
{
    auto manager = makeManager();
    manager->ingestNDIReading(NDITimecode::Timecode{QStringLiteral("01:00:00:00")});
    EXPECT_EQ(manager->ndiTimecode(), QStringLiteral("--:--:--:--"));  // off: ignored

    manager->setNdiEnabled(true);
    manager->ingestNDIReading(NDITimecode::Timecode{QStringLiteral("01:00:00:00")});
    EXPECT_TRUE(manager->ndiReceiving());
    // NDI is low in the default order, yet one reading is enough to select it because no other
    // source is live.
    EXPECT_EQ(manager->activeSource(), TimecodeSource::ndi);
    manager->ingestNDIReading(NDITimecode::Timecode{QStringLiteral("01:00:00:00")});
    // A repeated label does not count as progress. The note appears at the first repeat and clears
    // as soon as a different label arrives.
    EXPECT_EQ(manager->ndiNote(), QStringLiteral("Timecode is not advancing"));
    manager->ingestNDIReading(NDITimecode::Timecode{QStringLiteral("01:00:00:01")});
    EXPECT_EQ(manager->ndiNote(), QString());
    EXPECT_EQ(manager->ndiTimecode(), QStringLiteral("01:00:00:01"));

    // A frozen timecode stops being live one second after its last change.
    scheduler.manualClock().advance(1100ms);
    // The clock is now 1.1 s past the change to this label. Repeating it does not renew the
    // source, so NDI is dropped even though readings still arrive.
    manager->ingestNDIReading(NDITimecode::Timecode{QStringLiteral("01:00:00:01")});
    EXPECT_FALSE(manager->ndiReceiving());
    EXPECT_EQ(manager->activeSource(), TimecodeSource::ltcAudio);
    manager->ingestNDIReading(NDITimecode::NoTimecode{});
    EXPECT_EQ(manager->ndiNote(), QStringLiteral("Frames arriving, no embedded timecode"));
    manager->ingestNDIReading(NDITimecode::UnsupportedRate{});
    EXPECT_EQ(manager->ndiNote(), QStringLiteral("Frame rate not supported yet (whole-number rates only)"));
    // Notes depend on frames still arriving, so time alone removes this one without another
    // reading.
    scheduler.advance(2500ms);  // frames stopped: the note goes
    EXPECT_EQ(manager->ndiNote(), QString());
    manager->ingestNDIReading(NDITimecode::NoTimecode{});
    // Switching NDI off clears the note immediately, with no need to wait for the timeout tested
    // above.
    manager->setNdiEnabled(false);
    EXPECT_EQ(manager->ndiNote(), QString());
}

// MARK: - sACN and Art-Net over UDP

TEST_F(NetworkTimecodeManagerTest, SACNTimecodeArrivesAndBadDatagramsAreCountedAndIgnored)
{
    // The sACN listener joins its universe's multicast group.
    CORVALLET_RUN_IN_PRIVATE_NETWORK();

    auto manager = makeManager();
    QStringList labels;
    // Records each label the main thread applies, so a wrong label shown for a moment would be
    // caught even if a correct one replaced it.
    QObject::connect(manager.get(), &NetworkTimecodeManager::sacnTimecodeChanged, [&] { labels.append(manager->sacnTimecode()); });
    manager->setSacnEnabled(true);
    ASSERT_TRUE(manager->sacnListening()) << manager->sacnError().toStdString();
    // The environment asked for port 0, so the port chosen by the system has to be read back
    // before anything can be sent.
    const quint16 port = manager->sacnBoundPort();
    ASSERT_NE(port, 0);

    QByteArray dmxLevels = sacnPacket(1, 1, 1, 1);
    // Octet 125 of an E1.31 data packet is the DMX start code. Zero means ordinary levels, so the
    // packet is well formed and differs from timecode in this one byte.
    dmxLevels[125] = 0x00;
    QByteArray badIdentifier = sacnPacket(1, 1, 1, 1);
    // Breaks the ACN packet identifier, which starts at octet 4.
    badIdentifier[4] = 'X';
    QByteArray badPreamble = sacnPacket(1, 1, 1, 1);
    // The preamble size fills octets 0 and 1 and must be 0x0010; this makes it 0x0011.
    badPreamble[1] = 0x11;
    QByteArray badVector = sacnPacket(1, 1, 1, 1);
    // The root vector is a four-byte number ending at octet 21.
    badVector[21] = 0x08;  // an E1.31 extended (sync/discovery) packet, not data
    // Each entry is wrong in one respect, so the expected reason is unambiguous. One byte over the
    // packet's length already counts as oversized, and an empty datagram counts as too short. The
    // time limits are tested at their first bad value: 24 hours, 60 minutes, 30 frames.
    const std::pair<QByteArray, PacketRejection> bad[] = {
        {sacnPacket(1, 1, 1, 1).left(133), PacketRejection::tooShort},
        {QByteArray(), PacketRejection::tooShort},
        {sacnPacket(1, 1, 1, 1) + QByteArray(1, '\0'), PacketRejection::oversized},
        {QByteArray(1400, '\xD5'), PacketRejection::oversized},
        {dmxLevels, PacketRejection::notTimecode},
        {badIdentifier, PacketRejection::badHeader},
        {badPreamble, PacketRejection::badHeader},
        {badVector, PacketRejection::wrongVersion},
        {sacnPacket(1, 1, 1, 30), PacketRejection::outOfRange},
        {sacnPacket(24, 0, 0, 0), PacketRejection::outOfRange},
        {sacnPacket(0, 60, 0, 0), PacketRejection::outOfRange},
    };
    for (const auto& [payload, reason] : bad)
        send(payload, port);
    // The good packet goes last. Datagrams are read in the order sent, so once this one is live
    // the bad ones have been counted and the totals below can be compared exactly.
    send(sacnPacket(10, 20, 30, 12), port);
    ASSERT_TRUE(waitUntil([&] { return manager->sacnReceiving(); }));

    EXPECT_EQ(labels, QStringList{QStringLiteral("10:20:30:12")});  // no wrong timecode on the way
    EXPECT_EQ(manager->activeSource(), TimecodeSource::sacn);
    EXPECT_EQ(followed.last(), QStringLiteral("10:20:30:12"));
    const PacketCounters counters = manager->sacnCounters();
    EXPECT_EQ(counters.accepted(), 1u);
    EXPECT_EQ(counters.rejectedTotal(), std::size(bad));
    // The array holds two that are too short, two oversized and three out of range, so at least
    // two is true of each of these reasons.
    for (PacketRejection reason : {PacketRejection::tooShort, PacketRejection::oversized, PacketRejection::outOfRange})
        EXPECT_GE(counters.rejected(reason), 2u);

    // Frames 29 are taken; a unicast packet of any universe is taken too.
    send(sacnPacket(23, 59, 59, 29, 1), port);
    ASSERT_TRUE(waitUntil([&] { return manager->sacnTimecode() == QStringLiteral("23:59:59:29"); }));

    manager->setSacnEnabled(false);
    EXPECT_FALSE(manager->sacnListening());
    EXPECT_FALSE(manager->sacnReceiving());
    // Switching the input off ends its live state but leaves the last label readable.
    EXPECT_EQ(manager->sacnTimecode(), QStringLiteral("23:59:59:29"));
}

TEST_F(NetworkTimecodeManagerTest, ArtNetStreamsAreFilteredAndSendersRemembered)
{
    defaults->set(QStringLiteral("corvallet.tc.artnetStreamID"), qint64(2));
    // Stored as enabled before construction, so the constructor itself opens the listener and the
    // port can be read right away.
    defaults->set(QStringLiteral("corvallet.tc.artnetEnabled"), true);
    auto manager = makeManager();
    QStringList remembered;
    QObject::connect(manager.get(), &NetworkTimecodeManager::artNetSenderAccepted, [&](const QString& address) { remembered.append(address); });
    ASSERT_TRUE(manager->artnetListening()) << manager->artnetError().toStdString();
    const quint16 port = manager->artnetBoundPort();

    QByteArray oldVersion = artnetPacket(3, 5, 6, 7, 8);
    // Octet 11 is the low byte of the Art-Net protocol version, where 14 is current; 13 is refused
    // as too old.
    oldVersion[11] = 13;
    QByteArray otherOp = artnetPacket(3, 5, 6, 7, 8);
    // The operation code is sent low byte first, so octet 9 is its high byte.
    otherOp[9] = 0x50;  // ArtDmx
    send(artnetPacket(3, 5, 6, 7, 24), port);        // hours 24
    send(oldVersion, port);
    send(otherOp, port);
    send(artnetPacket(3, 5, 6, 7, 8).left(18), port);
    // An ArtTimeCode packet is 19 bytes, so this datagram is 519 bytes long.
    send(artnetPacket(3, 5, 6, 7, 8) + QByteArray(500, '\0'), port);  // past the 512-byte buffer
    send(artnetPacket(3, 5, 6, 7, 8), port);         // stream 3, filtered out
    // Stream 3 is listed although the setting asks for stream 2: streams are noted before the
    // filter applies. It was sent last, so its appearance also means that the five bad packets
    // have been counted.
    ASSERT_TRUE(waitUntil([&] { return manager->artnetStreamsSeen() == QList<int>{3}; }));
    EXPECT_FALSE(manager->artnetReceiving());
    EXPECT_EQ(manager->artnetTimecode(), QStringLiteral("--:--:--:--"));
    const PacketCounters counters = manager->artnetCounters();
    // The packet from stream 3 counts as accepted because it was well formed. Filtering by stream
    // is not a rejection and does not appear in these counters.
    EXPECT_EQ(counters.accepted(), 1u);
    EXPECT_EQ(counters.rejected(PacketRejection::outOfRange), 1u);
    EXPECT_EQ(counters.rejected(PacketRejection::wrongVersion), 1u);
    EXPECT_EQ(counters.rejected(PacketRejection::notTimecode), 1u);
    EXPECT_EQ(counters.rejected(PacketRejection::tooShort), 1u);
    EXPECT_EQ(counters.rejected(PacketRejection::oversized), 1u);

    // Takes effect on the open listener, whose port is used again below. Stream 1 is then the one
    // filtered out, and is still listed as seen.
    manager->setArtnetStreamID(3);
    send(artnetPacket(1, 0, 0, 0, 0), port);
    send(artnetPacket(3, 5, 6, 7, 8), port);
    ASSERT_TRUE(waitUntil([&] { return manager->artnetReceiving(); }));
    EXPECT_EQ(manager->artnetTimecode(), QStringLiteral("08:07:06:05"));
    EXPECT_EQ(manager->artnetSenderIP(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(manager->artnetStreamsSeen(), (QList<int>{1, 3}));
    // Three well-formed packets have come from this address by now, yet it is reported once.
    EXPECT_EQ(remembered, QStringList{QStringLiteral("127.0.0.1")});

    // A quiet stream drops out on the watchdog, more than a second after its last packet.
    scheduler.advance(900ms);
    EXPECT_TRUE(manager->artnetReceiving());
    // This makes 1.2 s since the packet, past the one-second limit that the first 900 ms stayed
    // within.
    scheduler.advance(300ms);
    EXPECT_FALSE(manager->artnetReceiving());
    EXPECT_EQ(manager->artnetTimecode(), QStringLiteral("08:07:06:05"));
}

TEST_F(NetworkTimecodeManagerTest, PausesBothListenersWhileTheOwnOutputSends)
{
    // The sACN listener joins its universe's multicast group.
    CORVALLET_RUN_IN_PRIVATE_NETWORK();

    defaults->set(QStringLiteral("corvallet.tc.artnetEnabled"), true);
    defaults->set(QStringLiteral("corvallet.tc.sacnEnabled"), true);
    auto manager = makeManager();
    ASSERT_TRUE(manager->artnetListening());
    ASSERT_TRUE(manager->sacnListening());
    // Gives the input a live state, a seen stream and a sender address, so that the pause has
    // something to clear.
    send(artnetPacket(4, 1, 2, 3, 4), manager->artnetBoundPort());
    ASSERT_TRUE(waitUntil([&] { return manager->artnetReceiving(); }));
    EXPECT_EQ(hub.socketCount(), 2);

    manager->setSuspendedForOutput(true);
    // The repeated call must change nothing; a second log line would fail the comparison below.
    manager->setSuspendedForOutput(true);
    EXPECT_EQ(logLines, QStringList{QStringLiteral("INFO timecode Network timecode input paused while timecode output is sending")});
    EXPECT_FALSE(manager->artnetListening());
    EXPECT_FALSE(manager->sacnListening());
    EXPECT_FALSE(manager->artnetReceiving());
    EXPECT_TRUE(manager->artnetStreamsSeen().isEmpty());
    EXPECT_EQ(manager->artnetSenderIP(), QString());
    // The listeners report closed at once, but the hub lets go of its sockets a little later,
    // hence the wait.
    EXPECT_TRUE(waitUntil([&] { return hub.socketCount() == 0; }));

    // A start while paused only stops.
    manager->setSacnUniverse(5);
    EXPECT_FALSE(manager->sacnListening());

    // Both inputs are still enabled in the settings, so ending the pause starts them again without
    // another call to their setters.
    manager->setSuspendedForOutput(false);
    EXPECT_EQ(logLines.last(), QStringLiteral("INFO timecode Network timecode input resumed"));
    EXPECT_TRUE(manager->artnetListening());
    EXPECT_TRUE(manager->sacnListening());
}

// The application's own Art-Net timecode output, sent to this machine on the
// standard port while the input listens there with no pause between them (as
// in the moment before the pause for the output begins), is never taken as
// the input; another sender's timecode meanwhile is.
TEST_F(NetworkTimecodeManagerTest, TheOwnTimecodeOutputIsNeverTakenAsTheInput)
{
    // The output sends to the standard Art-Net port, so the input must be bound there. A private
    // network keeps that port free of other programs and parallel tests.
    CORVALLET_RUN_IN_PRIVATE_NETWORK();
    defaults->set(QStringLiteral("corvallet.tc.artnetEnabled"), true);
    auto manager = makeManager(/*standardPorts=*/true);
    ASSERT_TRUE(manager->artnetListening()) << manager->artnetError().toStdString();
    ASSERT_EQ(manager->artnetBoundPort(), TimecodeOutputManager::kArtNetPort);

    // The output has a store of its own, so its settings cannot mix with the input's. Declared
    // before the output, which keeps a pointer to it.
    UserDefaults outputDefaults(test::makeTempDir() + QStringLiteral("/output.json"));
    TimecodeOutputManager::Options options;
    options.defaults = &outputDefaults;
    options.log = [](const QString&, const QString&, const QString&) {};
    options.telemetry = [](const QString&, const QString&, const QString&) {};
    TimecodeOutputManager output(std::move(options));
    output.setDestinationMode(TimecodeOutputManager::DestinationMode::unicast);
    output.setUnicastIP(QStringLiteral("127.0.0.1"));
    output.setArtnetEnabled(true);
    output.setPlaybackActive(true);
    output.feed(QStringLiteral("01:00:00:00"), false, 25);
    ASSERT_TRUE(waitUntil([&] { return output.isEmitting(); })) << output.statusMessage().toStdString();
    // Its frames reach the input's socket (and are dropped there, or taken)...
    const auto tookOwn = [&] {
        // The output runs on from 01:00:00:00, so matching hour and minute covers its first minute
        // of labels, whichever second is reached during the waits.
        return std::any_of(followed.cbegin(), followed.cend(),
                           [](const QString& label) { return label.startsWith(QStringLiteral("01:00:")); });
    };
    ASSERT_TRUE(waitUntil([&] {
        // Stops on either outcome: ten of the output's frames recognised and dropped, or one taken
        // as input. The expectations that follow tell which it was, without waiting for a timeout.
        return manager->artnetCounters().rejected(PacketRejection::ownOutput) >= 10 || manager->artnetReceiving();
    }));
    // ...and are never its timecode, while another sender's are.
    EXPECT_FALSE(manager->artnetReceiving()) << manager->artnetTimecode().toStdString();
    EXPECT_EQ(manager->artnetTimecode(), NetworkTimecodeManager::noTimecode);
    // This sender is on the same machine and uses the same destination as the output, so coming
    // from this machine cannot be what marks a datagram as the application's own.
    send(artnetPacket(0, 5, 6, 7, 8), TimecodeOutputManager::kArtNetPort);
    ASSERT_TRUE(waitUntil([&] { return manager->artnetReceiving(); }));
    // Counted again after the other sender's label is in place. Ten further own frames must then
    // arrive without replacing that label.
    const std::uint64_t own = manager->artnetCounters().rejected(PacketRejection::ownOutput);
    ASSERT_TRUE(waitUntil([&] {
        return manager->artnetCounters().rejected(PacketRejection::ownOutput) >= own + 10 || tookOwn();
    }));
    EXPECT_EQ(manager->artnetTimecode(), QStringLiteral("08:07:06:05"));
    EXPECT_FALSE(tookOwn()) << followed.join(QLatin1Char(' ')).toStdString();
    output.stop();
}

TEST_F(NetworkTimecodeManagerTest, ALabelStillInFlightWhenTheListenerStopsIsDropped)
{
    // The sACN listener joins its universe's multicast group.
    CORVALLET_RUN_IN_PRIVATE_NETWORK();

    auto manager = makeManager();
    manager->setSacnEnabled(true);
    const quint16 port = manager->sacnBoundPort();
    send(sacnPacket(1, 2, 3, 4), port);
    // Wait on the receive queue only, so the label's main-thread task is still queued.
    for (int i = 0; i < 10000 && manager->sacnCounters().accepted() == 0; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(manager->sacnCounters().accepted(), 1u);
    manager->stopSACN();
    // Runs the queued task now that the listener has stopped. The task has to notice this and
    // leave both the live state and the label alone.
    processEvents(10);
    EXPECT_FALSE(manager->sacnReceiving());
    EXPECT_EQ(manager->sacnTimecode(), QStringLiteral("--:--:--:--"));
}

TEST_F(NetworkTimecodeManagerTest, ABoundPortIsReportedAndNotRetried)
{
    const int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Zeroed, so the port is 0 and the address is any. The system picks a free port, which
    // getsockname then writes back into this structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length);

    NetworkTimecodeManager::Environment environment;
    environment.defaults = defaults.get();
    environment.hub = &hub;
    environment.scheduler = &scheduler;
    // The port is held in network byte order and the environment takes it in host order.
    environment.artnetPort = ntohs(address.sin_port);
    environment.log = [](const QString&, const QString&, const QString&) {};
    NetworkTimecodeManager manager(environment);
    manager.setArtnetEnabled(true);
    EXPECT_FALSE(manager.artnetListening());
    EXPECT_EQ(manager.artnetError(), QStringLiteral("bind() failed: ") + QString::fromLocal8Bit(strerror(EADDRINUSE)));
    // A failed bind must leave no socket behind in the hub.
    EXPECT_EQ(hub.socketCount(), 0);
    ::close(blocker);
    // The setting is already true, so the setter must not return early on an unchanged value: this
    // call is what retries the bind once the blocker is closed.
    manager.setArtnetEnabled(true);  // the next start tries again
    EXPECT_TRUE(manager.artnetListening());
    EXPECT_EQ(manager.artnetError(), QString());
}

// sACN arrives by multicast on the universe's group at the real port.
TEST_F(NetworkTimecodeManagerTest, SACNMulticastOnTheUniverseGroup)
{
    CORVALLET_RUN_IN_PRIVATE_NETWORK();

    defaults->set(QStringLiteral("corvallet.tc.sacnEnabled"), true);
    defaults->set(QStringLiteral("corvallet.tc.sacnUniverse"), qint64(63999));
    defaults->set(QStringLiteral("corvallet.tc.networkInterfaceIP"), QStringLiteral("127.0.0.1"));
    // Both ports keep their defaults, unlike in makeManager, so the listener binds the real sACN
    // port.
    NetworkTimecodeManager::Environment environment;
    environment.defaults = defaults.get();
    environment.hub = &hub;
    environment.scheduler = &scheduler;
    environment.log = [](const QString&, const QString&, const QString&) {};
    NetworkTimecodeManager manager(environment);
    ASSERT_TRUE(manager.sacnListening()) << manager.sacnError().toStdString();
    EXPECT_EQ(manager.sacnBoundPort(), 5568);

    senderQueue.sync([&] {
        // Sends multicast out through the loopback interface, the one the listener joins its group
        // on. Multicast loopback has to be on for a receiver on the same machine to get the
        // packets.
        ASSERT_TRUE(sender.setMulticastInterface(QStringLiteral("127.0.0.1")).hasValue());
        ASSERT_TRUE(sender.setMulticastLoopback(true).hasValue());
    });
    // The manager takes unicast packets of any universe, so this one would be accepted if it
    // reached the socket. It goes first, so that it would have been counted by the time the second
    // label arrives.
    send(sacnPacket(9, 9, 9, 9, 1), 5568, QStringLiteral("239.255.0.1"));  // another universe's group
    // The last two numbers of the group are the universe's high and low byte: 249 × 256 + 255 =
    // 63999.
    send(sacnPacket(10, 20, 30, 12), 5568, QStringLiteral("239.255.249.255"));
    ASSERT_TRUE(waitUntil([&] { return manager.sacnReceiving(); }));
    EXPECT_EQ(manager.sacnTimecode(), QStringLiteral("10:20:30:12"));
    processEvents();
    // One accepted packet shows that the other universe's group was not received; the label alone
    // could not show that.
    EXPECT_EQ(manager.sacnCounters().accepted(), 1u);
}

}  // namespace NetworkTimecodeManagerTest_cpp
