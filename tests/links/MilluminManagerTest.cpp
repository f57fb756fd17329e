// The Millumin link: board and media messages, the running cue and its length
// reported once, and column launches behind the output gate.

#include "links/MilluminManager.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "log/OutputAuditLog.h"
#include "osc/OSCMessageView.h"
#include "osc/OSCPacket.h"
#include "platform/net/UdpPortHub.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace MilluminManagerTest_cpp {

using namespace corvallet;

namespace {

struct MilluminEvents : MilluminEventHandling {
    QList<std::pair<int, QString>> launched;
    QList<std::pair<int, double>> lengths;
    QList<int> stopped;
    void milluminColumnLaunched(int column, const QString& name) override { launched.append({column, name}); }
    void milluminColumnDurationKnown(int column, double seconds) override { lengths.append({column, seconds}); }
    void milluminColumnStopped(int column) override { stopped.append(column); }
};

// The manager is declared last, so it is destroyed first, while the defaults, scheduler, hub,
// audit log and delegate it was given pointers to still exist. Keep it below them when adding
// members.
struct MilluminRig {
    QString folder = test::makeTempDir();
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    UdpPortHub hub;
    OutputAuditLog audit;
    MilluminEvents events;
    std::unique_ptr<MilluminManager> millumin;
    MilluminRig()
    {
        // An empty handler, so audit lines go nowhere from here; the tests read audit.entries()
        // instead.
        audit.setLogHandler([](const QString&, const QString&) {});
        MilluminManager::Environment environment{&defaults, &scheduler, &audit, &hub};
        millumin = std::make_unique<MilluminManager>(environment);
        millumin->setDelegate(&events);
    }
    // The ASSERT in here ends only send() itself; the calling test runs on after a failed decode,
    // with the failure recorded.
    void send(const QString& address, QList<OSCArgument> arguments = {})
    {
        OSCPacket packet;
        packet.address = address;
        packet.arguments = std::move(arguments);
        // As the listener hands it on: read in place from the wire form.
        const QByteArray wire = packet.encoded();
        const std::optional<OSCMessageView> message = OSCMessageView::decode(wire);
        ASSERT_TRUE(message.has_value());
        millumin->handleMessage(*message);
    }
};

OSCArgument mmText(const char* text)
{
    return OSCArgument::string(QString::fromUtf8(text));
}

TEST(MilluminManagerTest, LaunchesStopsAndTheirEdges)
{
    struct Case {
        const char* name;
        QString address;
        QList<OSCArgument> arguments;
        // No value means that the message must launch nothing, as opposed to a launch with index 0
        // and an empty name.
        std::optional<std::pair<int, QString>> launched;
        QString cueName;
    };
    // A float index loses its fraction (2.9 gives 2). Blank text and an infinite float both still
    // launch, as index 0 with an empty name, and only an empty argument list launches nothing. The
    // delegate gets the name as it came, even when empty, while the running cue falls back to
    // "Column" and the index.
    const Case cases[] = {
        {"index and name", QStringLiteral("/millumin/board/launchedColumn"), {OSCArgument::int32(4), mmText("Intro")},
         std::pair{4, QStringLiteral("Intro")}, QStringLiteral("Intro")},
        {"without the prefix, any case", QStringLiteral("/BOARD/LaunchedColumn"), {OSCArgument::int32(4), mmText("Intro")},
         std::pair{4, QStringLiteral("Intro")}, QStringLiteral("Intro")},
        {"a float index", QStringLiteral("/board/launchedColumn"), {OSCArgument::float32(2.9f)}, std::pair{2, QString()},
         QStringLiteral("Column 2")},
        {"blanks only", QStringLiteral("/board/launchedColumn"), {mmText("   ")}, std::pair{0, QString()}, QStringLiteral("Column 0")},
        {"no arguments", QStringLiteral("/board/launchedColumn"), {}, std::nullopt, QString()},
        {"an infinite index", QStringLiteral("/board/launchedColumn"), {OSCArgument::float32(std::numeric_limits<float>::infinity())},
         std::pair{0, QString()}, QStringLiteral("Column 0")},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so that no cue or recorded launch carries over from the case
        // before.
        MilluminRig rig;
        rig.send(c.address, c.arguments);
        if (!c.launched) {
            EXPECT_TRUE(rig.events.launched.isEmpty()) << c.name;
            EXPECT_TRUE(rig.millumin->runningCues().isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(rig.events.launched.size(), 1) << c.name;
        EXPECT_EQ(rig.events.launched[0], *c.launched) << c.name;
        ASSERT_EQ(rig.millumin->runningCues().size(), 1) << c.name;
        EXPECT_EQ(rig.millumin->runningCues()[0].name, c.cueName) << c.name;
        EXPECT_EQ(rig.millumin->runningCues()[0].id, QStringLiteral("millumin-column"));
    }

    MilluminRig rig;
    rig.send(QStringLiteral("/board/launchedColumn"), {OSCArgument::int32(2)});
    // Stopping a column other than the running one leaves the cue for column 2 in place, yet the
    // delegate hears of it and the last index becomes 5.
    rig.send(QStringLiteral("/board/stoppedColumn"), {OSCArgument::int32(5)});
    EXPECT_EQ(rig.millumin->runningCues().size(), 1);
    EXPECT_EQ(rig.millumin->lastColumnIndex(), 5);
    rig.send(QStringLiteral("/board/stoppedColumn"), {OSCArgument::int32(2)});
    EXPECT_TRUE(rig.millumin->runningCues().isEmpty());
    EXPECT_EQ(rig.events.stopped, (QList<int>{5, 2}));
}

TEST(MilluminManagerTest, MediaTimesAndTheLengthReportedOnce)
{
    MilluminRig rig;
    rig.send(QStringLiteral("/millumin/layer/media/time"), {OSCArgument::float32(5), OSCArgument::float32(60)});
    EXPECT_TRUE(rig.millumin->runningCues().isEmpty());  // before any launch

    rig.send(QStringLiteral("/board/launchedColumn"), {OSCArgument::int32(2)});
    rig.send(QStringLiteral("/millumin/layer/media/time"), {OSCArgument::float32(10), OSCArgument::float32(120)});
    // Reads the list afresh at each call and returns the cue by value, so it always shows the
    // latest message. It needs a running cue, as first() may not be called on an empty list.
    const auto& cue = [&] { return rig.millumin->runningCues().first(); };
    EXPECT_DOUBLE_EQ(cue().duration, 120);
    EXPECT_DOUBLE_EQ(cue().elapsed, 10);
    EXPECT_NEAR(cue().percentElapsed, 10.0 / 120, 1e-9);
    rig.send(QStringLiteral("/millumin/layer/media/time"), {OSCArgument::float32(20), OSCArgument::float32(120)});
    // A time without a length keeps the known 120 s. Three time messages so far have given the
    // delegate one length report.
    rig.send(QStringLiteral("/millumin/layer/media/time"), {OSCArgument::float32(30)});
    EXPECT_DOUBLE_EQ(cue().duration, 120);
    EXPECT_EQ(rig.events.lengths, (QList<std::pair<int, double>>{{2, 120.0}}));

    // A normalized time is a share of the known length: 0.5 of 120 s is 60 s. 1.7 is held to 1 and
    // gives 120 s, and an integer 1 counts as 0, not as the end.
    rig.send(QStringLiteral("/millumin/layer/media/normalizedTime"), {OSCArgument::float32(0.5f)});
    EXPECT_DOUBLE_EQ(cue().elapsed, 60);
    rig.send(QStringLiteral("/millumin/layer/media/normalizedTime"), {OSCArgument::float32(1.7f)});
    EXPECT_DOUBLE_EQ(cue().elapsed, 120);
    rig.send(QStringLiteral("/millumin/layer/media/normalizedTime"), {OSCArgument::int32(1)});
    EXPECT_DOUBLE_EQ(cue().elapsed, 0);

    rig.send(QStringLiteral("/millumin/layer/media/time"), {OSCArgument::int32(1), mmText("95.5")});
    EXPECT_DOUBLE_EQ(cue().duration, 95.5);
    // Text is taken as a length when it is a plain number such as "95.5"; with a blank in front it
    // is not, and the earlier 95.5 stays.
    rig.send(QStringLiteral("/millumin/layer/media/time"), {OSCArgument::int32(1), mmText(" 80")});
    EXPECT_DOUBLE_EQ(cue().duration, 95.5);

    // The length is the third argument here, and the elapsed time goes back to 0.
    rig.send(QStringLiteral("/millumin/layer/mediaStarted"), {OSCArgument::int32(0), OSCArgument::int32(0), OSCArgument::int32(200)});
    EXPECT_DOUBLE_EQ(cue().duration, 200);
    EXPECT_DOUBLE_EQ(cue().elapsed, 0);
    // An /info message carries the real address as its first argument, in any case, with the
    // values after it. Media times are followed this way, but a column launch is not: the launch
    // count stays at 1.
    rig.send(QStringLiteral("/info"), {mmText("/Layer/Media/Time"), OSCArgument::int32(5), OSCArgument::int32(60)});
    EXPECT_DOUBLE_EQ(cue().elapsed, 5);
    EXPECT_DOUBLE_EQ(cue().duration, 60);
    rig.send(QStringLiteral("/info"), {mmText("/board/launchedColumn"), OSCArgument::int32(9)});
    EXPECT_EQ(rig.events.launched.size(), 1);
    const QString last = rig.millumin->lastMessage();
    // Times must not replace the last message shown, whatever their prefix or case.
    rig.send(QStringLiteral("/x/NormalizedTIME"), {OSCArgument::float32(0.1f)});
    EXPECT_EQ(rig.millumin->lastMessage(), last);
}

TEST(MilluminManagerTest, AMediaTimePastAnyDateLeavesTheCueStartedNow)
{
    // A peer's float may hold 1.27e38 seconds: converted to milliseconds
    // unchecked that is past every 64-bit integer (undefined, a start date
    // before any calendar). The cue keeps a start this side of the present.
    MilluminRig rig;
    rig.send(QStringLiteral("/board/launchedColumn"), {OSCArgument::int32(2)});
    for (const float elapsed : {1.27e38f, -1.27e38f, std::numeric_limits<float>::infinity()}) {
        const QDateTime before = QDateTime::currentDateTimeUtc();
        rig.send(QStringLiteral("/millumin/layer/media/time"), {OSCArgument::float32(elapsed), OSCArgument::float32(60)});
        const QDateTime startedAt = rig.millumin->runningCues().first().startedAt;
        ASSERT_TRUE(startedAt.isValid()) << elapsed;
        // The difference is taken without its sign, so a start far in the future fails as well as
        // one far in the past.
        EXPECT_LE(std::abs(startedAt.secsTo(before)), 60) << elapsed << " " << startedAt.toString(Qt::ISODate).toStdString();
    }
}

TEST(MilluminManagerTest, OscsendLaunchAndColumnLaunchesBehindTheGate)
{
    MilluminRig rig;
    test::UdpTestSocket probe;
    const quint16 port = probe.port();
    // The probe only finds a free port; it has to let go of it before the manager can bind it.
    probe.close();
    rig.millumin->setListenPort(port);
    rig.millumin->setEnabled(true);
    rig.millumin->start();
    ASSERT_TRUE(test::waitUntil([&] { return rig.millumin->isListening(); }));
    // Without oscsend this part is left out and the rest of the test still runs. "is" gives the
    // argument types, an integer and then a string.
    if (!QStandardPaths::findExecutable(QStringLiteral("oscsend")).isEmpty()) {
        QProcess::execute(QStringLiteral("oscsend"), {QStringLiteral("127.0.0.1"), QString::number(port),
                                                      QStringLiteral("/millumin/board/launchedColumn"), QStringLiteral("is"),
                                                      QStringLiteral("3"), QStringLiteral("Finale")});
        ASSERT_TRUE(test::waitUntil([&] { return rig.events.launched.size() == 1; }));
        EXPECT_EQ(rig.events.launched[0], std::make_pair(3, QStringLiteral("Finale")));
    }

    test::UdpTestSocket server;
    rig.millumin->setHost(QStringLiteral(" 127.0.0.1 "));
    rig.millumin->setSendPort(server.port());
    bool open = false;
    // The gate reads the local variable by reference, so changing it later opens the gate without
    // setting a new function. A closed gate returns false and leaves no audit entry.
    rig.millumin->setCanFireCue([&] { return open; });
    EXPECT_FALSE(rig.millumin->fireColumn(1));
    EXPECT_TRUE(rig.audit.entries().isEmpty());
    open = true;
    EXPECT_TRUE(rig.millumin->fireColumn(3));
    std::vector<QByteArray> got;
    ASSERT_TRUE(test::waitUntil([&] {
        auto more = server.take();
        got.insert(got.end(), more.begin(), more.end());
        return !got.empty();
    }));
    ASSERT_EQ(got.size(), 1u);
    // 20 characters of address and a closing zero fill up to 24 bytes, the type tag ",i" takes 4
    // and the integer 4, which makes 32.
    EXPECT_EQ(got[0].size(), 32);
    const auto message = OSCPacket::decodeMessage(got[0]);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->address, QStringLiteral("/action/launchColumn"));
    EXPECT_EQ(message->arguments[0].intValue(), 3);
    ASSERT_EQ(rig.audit.entries().size(), 1);
    // The host was set with blanks around it: the datagram still arrives, but the audit line keeps
    // the text as typed, hence the blanks around the address.
    EXPECT_EQ(rig.audit.entries()[0].detail, QStringLiteral("launchColumn 3 →  127.0.0.1 :%1").arg(server.port()));
}

}  // namespace

}  // namespace MilluminManagerTest_cpp
