/*
 * Builds small movie files byte by byte and checks which creation date is read from them, or that
 * none is. The helpers nest: integers go into boxes, and an mvhd box into a moov box, which the
 * fixture writes to a new file in a temporary folder. Each hand-made file is read against a fixed
 * current time, so the limit on future dates doesn't depend on the clock. The last cases search a
 * buffer in memory and read a file the ffmpeg tool wrote.
 */
#include "platform/media/MovieCreationDate.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace MovieCreationDateTest_cpp {

using namespace corvallet;

namespace {

QByteArray big32(quint32 v)
{
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((v >> shift) & 0xff));
    return out;
}

QByteArray big64(quint64 v)
{
    return big32(quint32(v >> 32)) + big32(quint32(v & 0xffffffffu));
}

// The size counts the 8 header bytes too: a 20-byte payload gives 28. `type` must be four bytes
// long.
QByteArray box(const QByteArray& type, const QByteArray& payload)
{
    return big32(quint32(8 + payload.size())) + type + payload;
}

// Version 1 stores the creation and modification times in 64 bits each, version 0 in 32, which
// moves what follows by 8 bytes. Both fields get the same time.
QByteArray mvhd(int version, quint64 created)
{
    QByteArray payload;
    payload.append(char(version));
    payload.append(QByteArray(3, '\0'));
    payload.append(version == 1 ? big64(created) + big64(created) : big32(quint32(created)) + big32(quint32(created)));
    payload.append(QByteArray(80, '\0'));
    return box("mvhd", payload);
}

bool runFfmpegTool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    // A tool that can't start, runs past 60 s, crashes or exits with an error gives false.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// 2024-01-01 00:00:00 UTC in the movie header's 1904 epoch.
constexpr quint64 k2024 = 3786912000ull;
const QDateTime kNow = QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);

class MovieCreationDateFiles : public ::testing::Test {
protected:
    QString write(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("take%1.mp4").arg(m_count++));
        QFile file(path);
        // ASSERT_TRUE can't be used in a function that returns a value.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // The QFile closes on return and flushes its buffer, so the caller can read the whole file
        // by path.
        return path;
    }
    QTemporaryDir m_dir;
    int m_count = 0;
};

struct DateCase {
    const char* name;
    QByteArray bytes;
    std::optional<QDateTime> expected;
};

TEST_F(MovieCreationDateFiles, ReadsTheHeaderOrGivesNone)
{
    const QDateTime jan2024(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    const QByteArray ftyp = box("ftyp", "isom\0\0\0\0isom");
    // 2082844800 is the number of seconds from 1904 to 1970, which turns Unix time into the
    // header's.
    const quint64 twoDaysAhead = quint64(kNow.toSecsSinceEpoch()) + 2 * 86400 + 2082844800ull;
    const quint64 before2000 = 946684800ull - 1 + 2082844800ull;
    QByteArray nonAscii = big32(12) + QByteArray("m\xf6ov") + QByteArray(4, '\0');
    // A 32-bit size of 1 means a 64-bit one follows the type, counting the 16 bytes of the longer
    // header: hence 16 + 4000, and hence 8 is too small. A size of 0 runs to the end, so a moov
    // after such an mdat belongs to it and isn't found.
    const std::vector<DateCase> table{
        {"version 0", ftyp + box("moov", mvhd(0, k2024)), jan2024},
        {"version 1", ftyp + box("moov", mvhd(1, k2024)), jan2024},
        {"mvhd after a user-data box", ftyp + box("moov", box("udta", QByteArray(20, 'x')) + mvhd(0, k2024)), jan2024},
        {"moov after mdat with a 64-bit size",
         ftyp + big32(1) + "mdat" + big64(16 + 4000) + QByteArray(4000, '\x55') + box("moov", mvhd(0, k2024)), jan2024},
        {"a non-ASCII box type is stepped over", ftyp + nonAscii + box("moov", mvhd(0, k2024)), jan2024},
        {"zero creation time", ftyp + box("moov", mvhd(0, 0)), std::nullopt},
        {"before 2000", ftyp + box("moov", mvhd(0, before2000)), std::nullopt},
        {"two days after now", ftyp + box("moov", mvhd(1, twoDaysAhead)), std::nullopt},
        {"no moov", ftyp + box("free", QByteArray(30, '\0')), std::nullopt},
        {"moov without mvhd", ftyp + box("moov", box("trak", QByteArray(30, '\0'))), std::nullopt},
        {"64-bit size of 8 ends the walk", big32(1) + "free" + big64(8) + box("moov", mvhd(0, k2024)), std::nullopt},
        {"size 0 at the top covers the rest", ftyp + big32(0) + "mdat" + QByteArray(40, '\0') + box("moov", mvhd(0, k2024)),
         std::nullopt},
        {"a box smaller than its header", big32(4) + "free" + box("moov", mvhd(0, k2024)), std::nullopt},
        {"mvhd cut short", ftyp + box("moov", big32(8 + 8) + "mvhd" + QByteArray(6, '\0')), std::nullopt},
        {"seven bytes", QByteArray("\0\0\0\x08moo", 7), std::nullopt},
        {"empty file", QByteArray(), std::nullopt},
    };
    for (const DateCase& row : table)
        EXPECT_EQ(movieCreationDate(write(row.bytes), kNow), row.expected) << row.name;
    EXPECT_EQ(movieCreationDate(m_dir.filePath(QStringLiteral("missing.mp4")), kNow), std::nullopt);
}

TEST_F(MovieCreationDateFiles, SizeZeroMoovRunsToTheEndOfTheFile)
{
    // The search for mvhd must take the file's end as its bound and still step over the 9-byte
    // udta box.
    const QString path = write(box("ftyp", "isom") + big32(0) + "moov" + box("udta", "x") + mvhd(0, k2024));
    EXPECT_EQ(movieCreationDate(path, kNow), QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST_F(MovieCreationDateFiles, StepsOverAMediaBoxOfSeveralGigabytesInOneRead)
{
    // A sparse file: 5 GB of media data with the movie box at its end, as a
    // long take written without a moved-up moov.
    const QString path = m_dir.filePath(QStringLiteral("long.mov"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Too large for a 32-bit size field, so the box needs the 64-bit form.
    const quint64 mdatSize = 5ull * 1000 * 1000 * 1000;
    file.write(box("ftyp", "qt  "));
    const qint64 mdatStart = file.pos();
    file.write(big32(1) + "mdat" + big64(mdatSize));
    if (!file.resize(mdatStart + qint64(mdatSize)))
        CORVALLET_MISSING() << "this file system cannot hold a sparse file of 5 GB";
    // Resizing leaves the position just after the 16-byte mdat header; without the seek the moov
    // would land inside the media data.
    ASSERT_TRUE(file.seek(mdatStart + qint64(mdatSize)));
    file.write(box("moov", mvhd(1, k2024)));
    file.close();
    EXPECT_EQ(movieCreationDate(path, kNow), QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST(MovieCreationDate, FindBoxKeepsTheEndWithinTheRange)
{
    QByteArray bytes = box("free", QByteArray(8, '\0')) + big32(1000) + "moov" + QByteArray(20, '\0');
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // The free box fills bytes 0 to 15 and the moov header 16 to 23, so the content starts at 24.
    // The stated 1000 bytes pass the buffer's end, which cuts the range at 44.
    EXPECT_EQ(findMovieBox("moov", buffer, 0, quint64(bytes.size())), (MovieBoxRange{24, quint64(bytes.size())}));
    EXPECT_EQ(findMovieBox("mvhd", buffer, 0, quint64(bytes.size())), std::nullopt);
    // Seven bytes can't hold an 8-byte header, so even the box at 0 isn't found.
    EXPECT_EQ(findMovieBox("free", buffer, 0, 7), std::nullopt);
}

TEST(MovieCreationDate, ReadsTheTimeAnFFmpegWriterStored)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.mp4"));
    if (!runFfmpegTool({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=25:d=0.4", "-c:v", "mpeg4", "-metadata",
                          "creation_time=2024-05-01T10:20:30Z", path}))
        CORVALLET_MISSING() << "the ffmpeg tool could not make the test file";
    EXPECT_EQ(movieCreationDate(path), QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC));
}

}  // namespace

}  // namespace MovieCreationDateTest_cpp
