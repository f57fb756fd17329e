// The record tally's sACN as OLA's daemon takes it, inside a private network
// namespace with a veth pair (the tally sends to the universe's group on the
// veth address, as an operator picks the desk's network). OLA's E1.31 input
// follows the sources of a universe by the priority field of their packets:
// the highest live priority alone is heard, and olad says at its information
// level each time a source raises the universe's priority. ola_recorder
// writes down what the universe then carries.

#include "links/DMXRecordTally.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/OlaDaemon.h"
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace DMXRecordTallyOLAPeerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using test::waitUntil;

namespace {

// A tally of its own (its own settings, so its own component identifier)
// sending channel 3 of sACN universe 4 on the veth address.
struct Tally {
    Tally(ManualScheduler& scheduler, char cidByte, int priority, bool recording)
    {
        DMXRecordTally::Environment environment;
        environment.defaults = &defaults;
        environment.scheduler = &scheduler;
        environment.randomBytes = [cidByte] { return QByteArray(16, cidByte); };
        environment.log = [](const QString&, const QString&, const QString&) {};
        tally = std::make_unique<DMXRecordTally>(environment);
        tally->setSource(DMXRecordTally::Source::sacn);
        tally->setNetworkInterfaceIP(QString::fromLatin1(test::OlaDaemon::address));
        tally->setUniverse(4);
        tally->setChannel(3);
        tally->setPriority(priority);
        tally->setMode(DMXRecordTally::Mode::steady);
        tally->setRecording(recording);
        tally->setEnabled(true);
    }
    // The identifier as olad writes it.
    QString cidText() const { return QUuid::fromRfc4122(tally->cid()).toString(QUuid::WithoutBraces); }

    UserDefaults defaults{test::makeTempDir(QStringLiteral("olatally")) + QStringLiteral("/defaults.json")};
    std::unique_ptr<DMXRecordTally> tally;
};

}  // namespace

// Tally A at priority 120 shows its 255 through OLA; tally B at 121 takes the
// universe over with its 0; B lowered to 119 gives it back to A. Each step
// is olad raising the universe to the priority in the packets it heard.
TEST(DMXRecordTallyOLAPeer, OLAFollowsTheTallysSacnPriority)
{
    if (const QString missing = test::olaMissing(); !missing.isEmpty())
        CORVALLET_MISSING() << missing.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("ola_recorder")).isEmpty())
        CORVALLET_MISSING() << "ola_recorder is not installed";
    CORVALLET_RUN_IN_PRIVATE_NETWORK();

    test::OlaDaemon ola;
    ASSERT_TRUE(ola.prepare()) << ola.problem().toStdString();
    ASSERT_TRUE(ola.start(3)) << ola.problem().toStdString();
    ASSERT_FALSE(test::olaRun(QStringLiteral("ola_patch -i -d %1 -p 0 -u 4").arg(ola.deviceNumber(QStringLiteral("E1.31"))))
                     .startsWith(QStringLiteral("FAILED")));

    // ola_recorder records until it is told to stop and writes each frame as it comes.
    const QString file = test::makeTempDir(QStringLiteral("olatallyshow")) + QStringLiteral("/tally.show");
    QProcess recorder;
    recorder.setProcessChannelMode(QProcess::MergedChannels);
    recorder.start(QStringLiteral("ola_recorder"), {QStringLiteral("-r"), file, QStringLiteral("-u"), QStringLiteral("4")});
    ASSERT_TRUE(recorder.waitForStarted());
    const auto lastFrame = [&file] {
        QFile show(file);
        QString last;
        if (show.open(QIODevice::ReadOnly))
            for (const QString& line : QString::fromLatin1(show.readAll()).split(QLatin1Char('\n')))
                if (line.startsWith(QStringLiteral("4 ")))
                    last = line.mid(2);
        return last;
    };
    struct StopRecorder {
        QProcess& process;
        ~StopRecorder()
        {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(10000);
            }
        }
    } stopRecorder{recorder};

    ManualScheduler scheduler;
    QString log;
    // Ticks the tallies (a packet each per half second on their clock) until
    // olad has said `line` and the universe's channel 3 is at `level`.
    const auto heard = [&](const QString& line, int level) {
        const QString frame = QStringLiteral("0,0,%1,").arg(level);
        return waitUntil([&] {
            scheduler.advance(500ms);
            log += ola.output();
            return log.contains(line, Qt::CaseInsensitive) && lastFrame().startsWith(frame);
        }, 30s);
    };

    Tally a(scheduler, '\x0A', 120, true);
    ASSERT_TRUE(a.tally->sending()) << a.tally->error().toStdString();
    ASSERT_TRUE(heard(QStringLiteral("Raising priority for universe 4 from 0 to 120"), 255))
        << log.right(3000).toStdString() << "\nlast frame: " << lastFrame().left(40).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Added new E1.31 source: ") + a.cidText(), Qt::CaseInsensitive))
        << log.right(3000).toStdString();

    Tally b(scheduler, '\x0B', 121, false);
    ASSERT_TRUE(b.tally->sending()) << b.tally->error().toStdString();
    ASSERT_TRUE(heard(QStringLiteral("Raising priority for universe 4 from 120 to 121"), 0))
        << log.right(3000).toStdString() << "\nlast frame: " << lastFrame().left(40).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Added new E1.31 source: ") + b.cidText(), Qt::CaseInsensitive));

    // Lowered under A, B's next packet lowers the universe with it, and A's
    // raises it again.
    b.tally->setPriority(119);
    ASSERT_TRUE(heard(QStringLiteral("Raising priority for universe 4 from 119 to 120"), 255))
        << log.right(3000).toStdString() << "\nlast frame: " << lastFrame().left(40).toStdString();
}

}  // namespace DMXRecordTallyOLAPeerTest_cpp
