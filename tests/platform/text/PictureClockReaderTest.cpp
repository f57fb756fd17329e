#include "platform/text/PictureClockReader.h"
#include "platform/text/TextRecognizer.h"

#include "support/TakeTools.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace PictureClockReaderTest_cpp {

using namespace corvallet;

namespace {

// A take made by ffmpeg with a camera-style clock drawn into the picture:
// `clockStart` (seconds since 1970, drawn as UTC fields) at the file's start,
// advancing with the picture, in a picture of `size`.
QString clockTake(const QString& folder, const QString& name, double seconds, qint64 clockStart,
                  const QString& layout = QStringLiteral("%d/%m/%Y  %H\\\\\\:%M\\\\\\:%S"),
                  const QString& size = QStringLiteral("640x360"), int fontSize = 30)
{
    const QString path = folder + QLatin1Char('/') + name;
    const QString filter = QStringLiteral("drawtext=text='%{pts\\:gmtime\\:%1\\:%2}':x=12:y=24:fontsize=%3:fontcolor=white:"
                                          "box=1:boxcolor=black@0.85:boxborderw=8")
                               .arg(clockStart)
                               .arg(layout)
                               .arg(fontSize);
    QStringList arguments{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          QStringLiteral("testsrc2=size=%1:rate=25:duration=%2").arg(size).arg(seconds), "-vf", filter,
                          "-c:v", "libx264", "-pix_fmt", "yuv420p"};
    arguments += path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg " << test::toolFailure(ffmpeg);
        return {};
    }
    return path;
}

// The drawn clock's fields as a time of this computer's zone.
QDateTime drawnFields(qint64 utcSeconds)
{
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::UTC);
    return QDateTime(utc.date(), utc.time(), Qt::LocalTime);
}

bool haveTesseractModel()
{
    const Expected<QString> text = TextRecognizer::recognize(QImage(8, 8, QImage::Format_RGB32));
    return bool(text);
}

}  // namespace

TEST(PictureClockText, TheFirstClockInTheTextIsRead)
{
    struct Row {
        const char* text;
        std::optional<QDateTime> expected;
    };
    const auto at = [](int y, int mo, int d, int h, int mi, int s) {
        return std::optional(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime));
    };
    const QList<Row> rows{
        {"06/12/2025 05:46:46", at(2025, 12, 6, 5, 46, 46)},
        {"CAM 1  6.12.2025 - 5:46:46 REC", at(2025, 12, 6, 5, 46, 46)},
        {"31-01-2024, 23:59:59", at(2024, 1, 31, 23, 59, 59)},
        {"noise 1/2/2026 T 00:00:00\nlater 2/2/2026 01:00:00", at(2026, 2, 1, 0, 0, 0)},
        {"06/12/2025 24:00:00", std::nullopt},
        {"32/12/2025 10:00:00", std::nullopt},
        {"06/13/2025 10:00:00", std::nullopt},
        {"31/02/2025 10:00:00", std::nullopt},
        {"06/12/2025 10:61:00", std::nullopt},
        {"06/12/2025 10:00", std::nullopt},
        {"06/12/2025......10:00:00", std::nullopt},
        {"06/12/25 10:00:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(PictureClockReader::clockReading(QString::fromUtf8(row.text)), row.expected);
    }
}

TEST(PictureClockPeer, AClockDrawnIntoATakeGivesItsStartTime)
{
    if (!haveTesseractModel())
        CORVALLET_MISSING() << "Tesseract's English model is not installed";
    const QString folder = test::makeTempDir(QStringLiteral("clock"));
    const qint64 start = 1765000000;  // 2025-12-06 05:46:40 as drawn
    const QString take = clockTake(folder, QStringLiteral("clock.mp4"), 20, start);
    const std::optional<QDateTime> read = PictureClockReader::readClockStartTime(take);
    ASSERT_TRUE(read.has_value());
    // The clock shows whole seconds: the reading lies within the second
    // before the true start.
    const qint64 off = drawnFields(start).msecsTo(*read);
    EXPECT_LE(off, 0);
    EXPECT_GT(off, -1000);

    // A portrait picture 360 wide (its rows no multiple of 16 pixels), the
    // date written with dots.
    const QString portrait = clockTake(folder, QStringLiteral("portrait.mp4"), 20, start,
                                       QStringLiteral("%d.%m.%Y  %H\\\\\\:%M\\\\\\:%S"), QStringLiteral("360x640"), 22);
    const std::optional<QDateTime> portraitRead = PictureClockReader::readClockStartTime(portrait);
    ASSERT_TRUE(portraitRead.has_value());
    EXPECT_LT(std::abs(drawnFields(start).msecsTo(*portraitRead)), 1000);
}

TEST(PictureClockPeer, ShortTakesTakesWithoutAClockAndDisagreeingClocksGiveNone)
{
    const QString folder = test::makeTempDir(QStringLiteral("clock"));
    // Twelve seconds is too short: nothing is read at all.
    const QString shortTake = clockTake(folder, QStringLiteral("short.mp4"), 12, 1765000000);
    int reads = 0;
    const auto counting = [&reads](const QImage&) -> std::optional<QString> {
        ++reads;
        return QStringLiteral("06/12/2025 05:46:46");
    };
    EXPECT_FALSE(PictureClockReader::readClockStartTime(shortTake, counting));
    EXPECT_EQ(reads, 0);

    const QString take = clockTake(folder, QStringLiteral("take.mp4"), 21, 1765000000);
    // Readings three seconds apart disagree; two apart agree (the first wins).
    QStringList script{"06/12/2025 05:46:47", "06/12/2025 05:46:55"};
    const auto scripted = [&script](const QImage& frame) -> std::optional<QString> {
        EXPECT_FALSE(frame.isNull());
        return script.isEmpty() ? std::nullopt : std::optional(script.takeFirst());
    };
    EXPECT_FALSE(PictureClockReader::readClockStartTime(take, scripted));
    // Frames at 7 s and 12 s.
    script = {"06/12/2025 05:46:47", "06/12/2025 05:46:54"};
    const std::optional<QDateTime> agreed = PictureClockReader::readClockStartTime(take, scripted);
    ASSERT_TRUE(agreed);
    EXPECT_EQ(*agreed, QDateTime(QDate(2025, 12, 6), QTime(5, 46, 40), Qt::LocalTime));
    // One frame without a clock spoils the whole reading.
    script = {"06/12/2025 05:46:47", "no clock here"};
    EXPECT_FALSE(PictureClockReader::readClockStartTime(take, scripted));
    // Not a movie.
    EXPECT_FALSE(PictureClockReader::readClockStartTime(folder + QStringLiteral("/missing.mp4"), scripted));
}

}  // namespace PictureClockReaderTest_cpp

