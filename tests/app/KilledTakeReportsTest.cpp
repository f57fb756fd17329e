// What a child case reports to the case that kills it reaches that case
// whatever else the child writes on the same stream meanwhile.
#include "support/KilledTakeReports.h"
#include "support/TestSupport.h"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

namespace KilledTakeReportsTest_cpp {

using namespace corvallet;

namespace {

constexpr char kReportsVariable[] = "CORVALLET_KILLED_TAKE_REPORTS";
constexpr int kReports = 400;

// A context FFmpeg's log names in its line's first piece, as a demuxer's is.
const AVClass kDemuxerClass = {
    .class_name = "mov,mp4,m4a,3gp,3g2,mj2",
    .item_name = av_default_item_name,
    .option = nullptr,
    .version = LIBAVUTIL_VERSION_INT,
};
struct Demuxer {
    const AVClass* av_class = &kDemuxerClass;
};

}  // namespace

// The child: FFmpeg warns on another thread all along (its log writes each
// line to the error stream in pieces) while the reports are written.
TEST(KilledTakeReportsChild, DISABLED_ReportsWhileFFmpegWarns)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty(kReportsVariable)) << kReportsVariable << " is not set";
    av_log_set_level(AV_LOG_WARNING);
    std::atomic<bool> done{false};
    std::thread warning([&done] {
        Demuxer demuxer;
        while (!done.load())
            av_log(&demuxer, AV_LOG_WARNING, "Could not find codec parameters for stream 0\n");
    });
    for (int i = 0; i < kReports; ++i) {
        test::reportKilledTake(QStringLiteral("take-%1").arg(i).toLatin1().constData(),
                               QStringLiteral("/shows/Hamlet %1.mp4").arg(i));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    done.store(true);
    warning.join();
}

// Every report is read, with its whole value, however FFmpeg's lines fall
// around it.
TEST(KilledTakeReports, EveryReportIsReadBesideFFmpegsLinesOnTheSameStream)
{
    test::KilledTakeChild child;
    child.start(kReportsVariable, QStringLiteral("1"),
                QStringLiteral("KilledTakeReportsChild.DISABLED_ReportsWhileFFmpegWarns"));
    ASSERT_TRUE(child.process.waitForStarted(30000));
    ASSERT_TRUE(child.waitForEnd(std::chrono::minutes(4)));
    ASSERT_EQ(child.process.exitCode(), 0) << child.output.right(2000).toStdString();
    int read = 0;
    QStringList missing;
    for (int i = 0; i < kReports; ++i) {
        const QString key = QStringLiteral("take-%1").arg(i);
        if (child.report(key.toLatin1().constData()) == QStringLiteral("/shows/Hamlet %1.mp4").arg(i))
            ++read;
        else
            missing.append(key);
    }
    EXPECT_EQ(read, kReports) << "not read: " << missing.join(QLatin1Char(' ')).toStdString();
}

// Lines as the stream holds them: a report alone, after FFmpeg's first
// piece, after text another thread left unended; and lines that hold none.
TEST(KilledTakeReports, AReportIsFoundWhereverItStartsOnItsLine)
{
    struct Case {
        const char* line;
        const char* key;
        const char* value;
    };
    for (const Case& each : {Case{"killed-take defaults /tmp/a/recorder.json", "defaults", "/tmp/a/recorder.json"},
                             Case{"[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55d9167f4680] killed-take first /tmp/a/Take 1.mp4",
                                  "first", "/tmp/a/Take 1.mp4"},
                             Case{"Consider increasing the value killed-take ready 1", "ready", "1"},
                             Case{"killed-take ready", nullptr, nullptr},
                             Case{"Could not find codec parameters for stream 0", nullptr, nullptr}}) {
        SCOPED_TRACE(each.line);
        const std::optional<test::KilledTakeReport> report = test::killedTakeReportIn(QString::fromLatin1(each.line));
        ASSERT_EQ(report.has_value(), each.key != nullptr);
        if (!report)
            continue;
        EXPECT_EQ(report->key, QString::fromLatin1(each.key));
        EXPECT_EQ(report->value, QString::fromLatin1(each.value));
    }
}

}  // namespace KilledTakeReportsTest_cpp
