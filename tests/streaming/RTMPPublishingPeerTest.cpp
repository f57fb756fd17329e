// RTMP publishing against a real server: a private nginx with its RTMP
// module on 127.0.0.1 records what it receives, and ffprobe reads it back.

#include "streaming/RTMPStreamingManager.h"

#include "StreamingPeerFeed.h"
#include "log/AppLog.h"
#include "log/AppLogManager.h"
#include "platform/media/LiveStreamOutput.h"
#include "platform/media/RTMPConnection.h"
#include "streaming/StreamFramePath.h"
#include "support/LogCapture.h"
#include "support/StreamingPeers.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cmath>
#include <cstdarg>

namespace corvallet {
namespace RTMPPublishingPeerTest_cpp {

namespace {

// A stream key nobody would write by chance: if it shows anywhere, it leaked.
const QString kKey = QStringLiteral("qv-SECRET-7fK2-zz91-Wm4p");

// FFmpeg's own log lines at the level the application leaves it.
std::mutex ffmpegLock;
// Filled by captureFFmpegLine and read by Everything::mentions, both under ffmpegLock. FFmpeg's
// log callback is a plain function pointer that carries no object of its own, so the list stands
// at file scope and keeps its lines when an Everything goes away.
QStringList ffmpegLines;

// Stands in for FFmpeg's default log callback while an Everything lives. FFmpeg may log from its
// own worker threads, so the line is formatted into a local buffer first and the lock is held just
// for the append.
void captureFFmpegLine(void* context, int level, const char* format, va_list arguments)
{
    // FFmpeg hands a custom callback messages of every level and leaves the filtering to it.
    // Without this test, debug lines that the application never prints would be searched for the
    // key as well.
    if (level > av_log_get_level())
        return;
    char line[1024];
    // FFmpeg reads and updates this flag to decide whether a piece of text gets its context
    // prefix. Starting from 1 on every call treats each piece as the start of a line.
    int prefix = 1;
    av_log_format_line(context, level, format, arguments, line, sizeof line, &prefix);
    std::lock_guard guard(ffmpegLock);
    ffmpegLines << QString::fromUtf8(line);
}

// Every log line, telemetry event and FFmpeg log line while it lives.
class Everything {
public:
    Everything()
    {
        av_log_set_callback(&captureFFmpegLine);
        // Entries logged before this object existed are delivered here, ahead of the connection
        // below, so they do not count as seen.
        AppLogManager::shared().flush();
        test::processEvents();
        // With m_context as the receiver, an entry emitted on another thread is queued to the
        // thread that built this object, so lines is appended to there and needs no lock.
        // Destroying m_context also ends the connection.
        QObject::connect(&AppLogManager::shared(), &AppLogManager::entryAdded, &m_context,
                         [this](const AppLogEntry& entry) { lines << entry.category + QLatin1Char(' ') + entry.message; });
        applog::setTelemetryRecorder([this](const QString& kind, const QString& category, const QString& message) {
            std::lock_guard guard(m_lock);
            telemetry << kind + QLatin1Char(' ') + category + QLatin1Char(' ') + message;
        });
    }
    ~Everything()
    {
        // The recorder captures this, so it has to be gone before the members it writes to are
        // destroyed.
        applog::setTelemetryRecorder({});
        av_log_set_callback(&av_log_default_callback);
    }

    // Tells whether the text stands within a single line of the application log, the telemetry or
    // FFmpeg's log. The lines are joined with a newline, so a text split over two entries does not
    // match.
    bool mentions(const QString& text)
    {
        // Flushing and handling events comes before the locks: an event handled here may record
        // telemetry, and the recorder takes m_lock, which cannot be locked twice by one thread.
        AppLogManager::shared().flush();
        test::processEvents();
        std::lock_guard guard(m_lock);
        std::lock_guard ffmpeg(ffmpegLock);
        return lines.join(QLatin1Char('\n')).contains(text) || telemetry.join(QLatin1Char('\n')).contains(text) ||
               ffmpegLines.join(QLatin1Char('\n')).contains(text);
    }

    QStringList lines;
    QStringList telemetry;

private:
    // Declared after the two lists and so destroyed before them: no entry can arrive once they are
    // gone.
    QObject m_context;
    std::mutex m_lock;
};

class RTMPPublishingPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GoogleTest runs SetUp ahead of each test body, so both outside tools are checked before
        // a server is started.
        if (!test::NginxRTMPServer::available() || !test::hasTool(QStringLiteral("ffprobe")))
            CORVALLET_MISSING() << "nginx with libnginx-mod-rtmp and ffprobe are needed (scripts/install-deps)";
    }
};

TEST_F(RTMPPublishingPeer, TheServerRecordsH264HighAndStereoAACStartingTogether)
{
    test::NginxRTMPServer server(kKey);
    ASSERT_TRUE(server.isRunning()) << server.errorLog().toStdString();
    RTMPStreamingManager manager;
    RTMPVideoConfig config = manager.videoConfig();
    // One second instead of the default two, so that a short programme holds several key frames to
    // measure between.
    config.keyframeInterval = 1;
    config.bitrate = 1'000'000;
    manager.setVideoConfig(config);

    manager.start(server.url(), kKey);
    // Waits for either outcome, so a refused start ends the wait at once instead of using up the
    // 30 seconds. The assertion after it then prints the manager's own reason.
    ASSERT_TRUE(test::waitUntil([&] { return manager.isStreaming() || manager.streamError(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(manager.isStreaming()) << manager.streamError().value_or(QString()).toStdString();
    test::feedProgramme(manager, 0, 120);
    manager.stop();
    EXPECT_FALSE(manager.isStreaming());

    const QString recording = server.recording(kKey);
    // The recording is written by another process and may still be growing after stop returns,
    // hence the wait on its size. On a timeout the message lists the folder and the last 3,000
    // characters of the server's log.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(recording).size() > 10'000; }, std::chrono::seconds(30)))
        << QDir(QFileInfo(recording).path()).entryList().join(QLatin1Char(' ')).toStdString()
        << server.errorLog().right(3000).toStdString();
    // The server goes before ffprobe reads, so the file no longer changes under it.
    server.kill();
    const QJsonObject report = test::ffprobeReport(recording);
    const QJsonObject video = test::streamOfType(report, QStringLiteral("video"));
    const QJsonObject audio = test::streamOfType(report, QStringLiteral("audio"));
    EXPECT_EQ(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    EXPECT_EQ(video.value(QStringLiteral("profile")).toString(), QStringLiteral("High"));
    EXPECT_GT(video.value(QStringLiteral("level")).toInt(), 0);
    // A missing field reads as -1 and fails here; with the usual default of 0 it would pass for a
    // stream without B-frames.
    EXPECT_EQ(video.value(QStringLiteral("has_b_frames")).toInt(-1), 0);
    EXPECT_EQ(video.value(QStringLiteral("width")).toInt(), 320);
    EXPECT_EQ(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    EXPECT_EQ(audio.value(QStringLiteral("channels")).toInt(), 2);
    // Key frames at most the chosen second apart.
    QList<double> keys;
    for (const QJsonValue& packet : test::ffprobeReport(recording, true).value(QStringLiteral("packets")).toArray())
        if (packet.toObject().value(QStringLiteral("flags")).toString().startsWith(QLatin1Char('K')))
            keys << packet.toObject().value(QStringLiteral("pts_time")).toString().toDouble();
    // Three key frames give at least two gaps; with fewer, the loop below would check little or
    // nothing.
    ASSERT_GE(keys.size(), 3);
    for (int i = 1; i < keys.size(); ++i)
        EXPECT_LE(keys[i] - keys[i - 1], 1.05) << "key frames at " << keys[i - 1] << " and " << keys[i];
    // One clock: sound and picture start together.
    const double videoStart = video.value(QStringLiteral("start_time")).toString().toDouble();
    const double audioStart = audio.value(QStringLiteral("start_time")).toString().toDouble();
    EXPECT_LT(std::abs(videoStart - audioStart), 0.2);
}

TEST_F(RTMPPublishingPeer, HEVCIsRefusedOverRTMPAndTheStreamGoesOnInH264LoggedOnce)
{
    test::NginxRTMPServer server(kKey);
    ASSERT_TRUE(server.isRunning());
    test::LogCapture log(RTMPStreamingManager::logCategory());
    RTMPStreamingManager manager;
    RTMPVideoConfig config = manager.videoConfig();
    config.profileLevel = RTMPVideoConfig::hevcMain();
    manager.setVideoConfig(config);
    manager.start(server.url(), kKey);
    ASSERT_TRUE(test::waitUntil([&] { return manager.isStreaming() || manager.streamError(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(manager.isStreaming());
    test::feedProgramme(manager, 0, 20);
    // The smaller size makes the manager hand its video settings over a second time, which gives
    // the refusal a second chance to be logged. The count of one below shows that it is not
    // repeated.
    test::feedProgramme(manager, 20, 20, 160, 90);
    manager.stop();
    const QString recording = server.recording(kKey);
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(recording).size() > 5'000; }, std::chrono::seconds(30)));
    server.kill();
    EXPECT_EQ(test::streamOfType(test::ffprobeReport(recording), QStringLiteral("video")).value(QStringLiteral("codec_name")).toString(),
              QStringLiteral("h264"));
    // Lines still on their way are let in before counting, or a late second warning would be
    // missed.
    log.settle();
    int refusals = 0;
    // Every WARN line of the category counts, whatever its text, so an unrelated warning would
    // fail this test too.
    for (const QString& line : log.lines())
        refusals += line.startsWith(QLatin1String("WARN ")) ? 1 : 0;
    EXPECT_EQ(refusals, 1);
}

// Hardware encoding asked for on a computer where VA-API cannot serve: no
// render node at all, or a render node that does not open. Each stream
// still reaches the server, encoded by libx264, and the reason is logged
// once however many streams follow.
TEST_F(RTMPPublishingPeer, HardwareEncodingFallsBackToLibx264AndSaysSoOnce)
{
    const struct {
        const char* name;
        bool node;
        const char* reason;
    } cases[] = {
        {"no render node", false, "this computer has no VA-API render node"},
        {"a render node that does not open", true, "VA-API did not open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dri = test::makeTempDir(QStringLiteral("dri"));
        // The temporary QFile creates an empty file and closes it at the end of the statement. The
        // folder then has a card entry but no render node, which differs from an empty folder.
        QFile(dri + QStringLiteral("/card0")).open(QIODevice::WriteOnly);
        // An ordinary empty file bears a render node's name: it is found by the search, but VA-API
        // cannot open it as a device.
        if (c.node)
            QFile(dri + QStringLiteral("/renderD128")).open(QIODevice::WriteOnly);
        // The log and the manager are made anew for each case, while both streams of a case share
        // them. So "once" is measured across two streams of one manager, and the second case must
        // still log its own reason.
        test::LogCapture log(RTMPStreamingManager::logCategory());
        RTMPStreamingManager manager;
        manager.setRenderNodeFolder(dri);
        RTMPVideoConfig config = manager.videoConfig();
        config.hardwareAccel = true;
        manager.setVideoConfig(config);
        for (int stream = 0; stream < 2; ++stream) {
            // A new server for each stream, so the second recording cannot be mistaken for the
            // first.
            test::NginxRTMPServer server(kKey);
            ASSERT_TRUE(server.isRunning()) << server.errorLog().toStdString();
            manager.start(server.url(), kKey);
            ASSERT_TRUE(test::waitUntil([&] { return manager.isStreaming() || manager.streamError(); }, std::chrono::seconds(30)));
            ASSERT_TRUE(manager.isStreaming()) << manager.streamError().value_or(QString()).toStdString();
            test::feedProgramme(manager, 0, 30);
            manager.stop();
            const QString recording = server.recording(kKey);
            ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(recording).size() > 5'000; }, std::chrono::seconds(30)));
            server.kill();
            EXPECT_EQ(test::streamOfType(test::ffprobeReport(recording), QStringLiteral("video")).value(QStringLiteral("codec_name")).toString(),
                      QStringLiteral("h264"));
            // libx264 signs its first picture.
            QFile file(recording);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // The codec name h264 would fit a hardware encoder as well; the text libx264 embeds in
            // the stream shows which encoder made it.
            EXPECT_TRUE(file.readAll().contains("x264 - core"));
        }
        log.settle();
        QStringList said;
        for (const QString& line : log.lines())
            if (line.contains(QLatin1String("Hardware encoding")))
                said << line;
        ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(said[0].startsWith(QLatin1String("INFO "))) << said[0].toStdString();
        EXPECT_TRUE(said[0].contains(QLatin1String(c.reason))) << said[0].toStdString();
        EXPECT_TRUE(said[0].endsWith(QLatin1String("the stream encodes with libx264"))) << said[0].toStdString();
    }
}

TEST_F(RTMPPublishingPeer, FailuresEndInAReasonAndNeverShowLive)
{
    // The flags default to a plain run against a real server, and each row of the table switches
    // just what it needs. Rows are filled by position, so a new flag belongs at the end.
    struct Case {
        const char* name;
        bool server = true;
        bool wrongKey = false;
        bool silentAcceptor = false;
        bool killMidStream = false;
        bool sizeChange = false;
    };
    const Case cases[] = {
        {"nothing listening", false},
        {"wrong key", true, true},
        {"silent TCP acceptor", false, false, true},
        {"nginx killed mid-stream", true, false, false, true},
        {"frame size change", true, false, false, false, true},
    };
    // Made before the first case and asked after the last, so one search for the key covers the
    // logs of all five.
    Everything seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RTMPStreamingManager manager;
        std::optional<test::NginxRTMPServer> server;
        QTcpServer acceptor;
        // Nothing listens on port 1 of this computer.
        QString url = QStringLiteral("rtmp://127.0.0.1:1/live");
        if (c.server) {
            server.emplace(kKey);
            ASSERT_TRUE(server->isRunning());
            url = server->url();
        }
        // Port 0 lets the system choose a free port. The connection is accepted by the system, but
        // nobody answers the RTMP handshake, so the start stays undecided.
        if (c.silentAcceptor) {
            ASSERT_TRUE(acceptor.listen(QHostAddress::LocalHost, 0));
            url = QStringLiteral("rtmp://127.0.0.1:%1/live").arg(acceptor.serverPort());
        }
        manager.start(url, c.wrongKey ? QStringLiteral("not-the-key") : kKey);
        if (c.silentAcceptor) {
            // Waiting for the connection to arrive makes sure stop interrupts a start that is
            // under way, not one that has yet to reach the network.
            ASSERT_TRUE(test::waitUntil([&] { return acceptor.hasPendingConnections(); }));
            // Stop returns at once, and nothing turns the stream on later.
            manager.stop();
            EXPECT_FALSE(manager.isStreaming());
            // The result is left unused on purpose: this watches for up to two seconds for a late
            // switch to live, and the check after it decides. A stop asked for by the user also
            // leaves no error behind.
            test::waitUntil([&] { return manager.isStreaming(); }, std::chrono::seconds(2));
            EXPECT_FALSE(manager.isStreaming());
            EXPECT_FALSE(manager.streamError().has_value());
            continue;
        }
        ASSERT_TRUE(test::waitUntil([&] { return manager.isStreaming() || manager.streamError(); },
                                    std::chrono::seconds(30)));
        // The silent acceptor has left the loop's body by now, so this branch serves the first two
        // cases: both must end with a reason and no connection.
        if (!c.server || c.wrongKey) {
            EXPECT_FALSE(manager.isStreaming());
            EXPECT_FALSE(manager.hasConnection());
            ASSERT_TRUE(manager.streamError().has_value());
            EXPECT_FALSE(manager.streamError()->contains(kKey));
            continue;
        }
        ASSERT_TRUE(manager.isStreaming()) << manager.streamError().value_or(QString()).toStdString();
        test::feedProgramme(manager, 0, 30);
        if (c.sizeChange) {
            // The picture shrinks in mid-stream; the stream must stay up and its recording must
            // still read as H.264.
            test::feedProgramme(manager, 30, 30, 160, 90);
            EXPECT_TRUE(manager.isStreaming());
            manager.stop();
            const QString recording = server->recording(kKey);
            ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(recording).size() > 5'000; }, std::chrono::seconds(30)));
            server->kill();
            const QJsonObject video = test::streamOfType(test::ffprobeReport(recording), QStringLiteral("video"));
            EXPECT_EQ(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
            continue;
        }
        server->kill();
        // The first write that fails ends the stream with its reason.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                // Pictures are fed on every pass because a dead connection shows itself when
                // something is written to it; waiting alone might never bring the failure out.
                test::feedProgramme(manager, 60, 3);
                return !manager.isStreaming();
            },
            std::chrono::seconds(60)));
        ASSERT_TRUE(manager.streamError().has_value());
        EXPECT_FALSE(manager.framePath().hasStream());
    }
    EXPECT_FALSE(seen.mentions(kKey));
}

// A server that stops reading while the connection stays open (nginx held
// by SIGSTOP): the bytes stop leaving, the stream is reported stalled and
// ends as a dropped one does, with its reason shown and logged.
TEST_F(RTMPPublishingPeer, AServerThatStopsReadingEndsTheStreamAsStalled)
{
    test::NginxRTMPServer server(kKey);
    ASSERT_TRUE(server.isRunning()) << server.errorLog().toStdString();
    test::LogCapture log(RTMPStreamingManager::logCategory());
    RTMPStreamingManager manager;
    manager.start(server.url(), kKey);
    ASSERT_TRUE(test::waitUntil([&] { return manager.isStreaming() || manager.streamError(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(manager.isStreaming()) << manager.streamError().value_or(QString()).toStdString();
    // Created once the stream is live, so the change to true is not counted and the single signal
    // expected below is the one that ends it.
    QSignalSpy ended(&manager, &RTMPStreamingManager::isStreamingChanged);
    // A few pictures reach the server before it stops: what its connection
    // can still take in is then about what it starts with, however loaded
    // this computer is.
    test::feedProgramme(manager, 0, 3, 640, 360);

    server.freeze();
    // Numbering goes on after the three pictures already sent: the passes start at 3, 18, 33 and
    // so on, so the programme's time keeps moving forward.
    int next = 3;
    const bool stalled = test::waitUntil(
        [&] {
            test::feedProgramme(manager, next, 15, 640, 360);
            next += 15;
            return !manager.isStreaming();
        },
        std::chrono::seconds(180));
    // The server is resumed and ended before any assertion, since a failed ASSERT returns from the
    // test at once and would skip both calls.
    server.thaw();
    server.kill();
    ASSERT_TRUE(stalled) << "still shown as streaming with the server stopped";
    ASSERT_EQ(ended.count(), 1);
    EXPECT_FALSE(ended.at(0).at(0).toBool());
    ASSERT_TRUE(manager.streamError().has_value());
    // The expected text is built from the same function and constant as the connection's limit, so
    // changing the number of seconds does not break this test.
    EXPECT_EQ(*manager.streamError(),
              LiveStreamOutput::stalledReason(std::chrono::seconds(RTMPConnection::kStallSeconds)));
    EXPECT_FALSE(manager.framePath().hasStream());
    EXPECT_FALSE(manager.hasConnection());
    ASSERT_TRUE(log.waitForLine(QStringLiteral("ERROR The RTMP stream ended: ") + *manager.streamError()));
}

}  // namespace

}  // namespace RTMPPublishingPeerTest_cpp
}  // namespace corvallet
