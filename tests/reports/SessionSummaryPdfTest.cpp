/*
 * Checks the parts of a session summary that need no page drawn: names and date texts, and the
 * stills read from disk. The naming tests pass fixed dates through the functions and compare whole
 * strings. The snapshot tests write small pictures into folders named after a movie, then ask
 * noteSnapshotsForSummary for that movie and compare the names, pixels or sizes it returns. The
 * fixture shares only a temporary folder and the movie's URL, so a test must fill its folders
 * before it calls the loader.
 */
#include "reports/SessionSummaryPdf.h"

#include "support/PdfReadBack.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace SessionSummaryPdfTest_cpp {

using namespace corvallet;

namespace {

// Hours after midnight belong to the evening before: 01:30:05 on 15 March is filed under
// 2025-03-14 with its clock time kept, while 06:00 already counts as 15 March.
TEST(SessionSummaryPdfNames, FileNamesAreCleanedAndDatedFromTheEvening)
{
    struct Row {
        QString show;
        QDateTime date;
        QString expected;
    };
    // Each forbidden character becomes its own hyphen, so the seven in a row after z give seven
    // hyphens. Blanks are trimmed at the ends and merged inside.
    const std::vector<Row> table{
        {QStringLiteral("A/B: Gala"), QDateTime(QDate(2025, 3, 7), QTime(21, 40, 12)), QStringLiteral("A-B- Gala - 2025-03-07 - 21-40-12.pdf")},
        {QString(), QDateTime(QDate(2025, 3, 7), QTime(21, 40, 12)), QStringLiteral("Session - 2025-03-07 - 21-40-12.pdf")},
        {QStringLiteral("Hamlet"), QDateTime(QDate(2025, 3, 15), QTime(1, 30, 5)), QStringLiteral("Hamlet - 2025-03-14 - 01-30-05.pdf")},
        {QStringLiteral("Hamlet"), QDateTime(QDate(2025, 3, 15), QTime(19, 30)), QStringLiteral("Hamlet - 2025-03-15 - 19-30-00.pdf")},
        {QStringLiteral("Hamlet"), QDateTime(QDate(2025, 3, 15), QTime(6, 0)), QStringLiteral("Hamlet - 2025-03-15 - 06-00-00.pdf")},
        // A tab is a control character.
        {QStringLiteral("  Late \t  Show  "), QDateTime(QDate(2025, 3, 8), QTime(1, 30, 5)), QStringLiteral("Late - Show - 2025-03-07 - 01-30-05.pdf")},
        {QStringLiteral("x?y%z*|\"<>\\\nw\x01"), QDateTime(QDate(2025, 1, 2), QTime(12, 0)), QStringLiteral("x-y-z-------w- - 2025-01-02 - 12-00-00.pdf")},
        {QStringLiteral("Line one\r\nLine two"), QDateTime(QDate(2025, 1, 2), QTime(12, 0)), QStringLiteral("Line one--Line two - 2025-01-02 - 12-00-00.pdf")},
        {QStringLiteral("Caf\u00E9 \U0001F3AD"), QDateTime(QDate(2025, 1, 2), QTime(12, 0)), QStringLiteral("Caf\u00E9 \U0001F3AD - 2025-01-02 - 12-00-00.pdf")},
        // Nothing left after cleaning: still a name that does not begin with the separator.
        {QStringLiteral("   "), QDateTime(QDate(2025, 1, 2), QTime(12, 0)), QStringLiteral("Session - 2025-01-02 - 12-00-00.pdf")},
    };
    for (const Row& row : table)
        EXPECT_EQ(sessionSummaryPDFFileName(row.show, row.date), row.expected) << row.show.toStdString();
    // A UTC date is named in local time.
    const QDateTime local(QDate(2025, 3, 7), QTime(21, 40, 12));
    // The same instant must give the same name, so both the day and the clock digits are taken
    // after the change to local time.
    EXPECT_EQ(sessionSummaryPDFFileName(QStringLiteral("Gala"), local.toUTC()), QStringLiteral("Gala - 2025-03-07 - 21-40-12.pdf"));
}

TEST(SessionSummaryPdfNames, TheGeneratedStampIsEnglishWhateverTheLocale)
{
    // setDefault acts on the whole process, so the old default is kept and put back for later
    // tests. The checks are EXPECT, which lets the last line run even when one fails.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(summaryGeneratedStamp(QDateTime(QDate(2025, 3, 7), QTime(9, 5))), QStringLiteral("7 Mar 2025 09:05"));
    // Seconds are cut off, not rounded: 19:32:59 stays 19:32.
    EXPECT_EQ(sessionSummaryDateText(QDateTime(QDate(2025, 12, 17), QTime(19, 32, 59))), QStringLiteral("17 Dec 2025 19:32"));
    QLocale::setDefault(saved);
}

class SessionSummarySnapshotsTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves only this helper, not the calling test. The format is passed apart
    // from the name, so the suffix can be spelt in any case.
    void still(const QString& folder, const QString& name, Qt::GlobalColor colour, const char* format = "PNG")
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(QDir(folder).filePath(name), format));
    }

    QString folder = test::makeTempDir(QStringLiteral("snapshots"));
    // Members are built in declaration order and this one reads folder, so it must stay below it.
    // No movie file is written; its base name is what leads to the snapshot folders.
    QUrl movie = QUrl::fromLocalFile(folder + QStringLiteral("/Gala-12B.mov"));
};

TEST_F(SessionSummarySnapshotsTest, CueAndNoteStillsAreLoadedByNameAndANoteStillWins)
{
    still(folder + QStringLiteral("/Gala-12B_snapshots"), QStringLiteral("cue_1_5_01.00.00.00.JPG"), Qt::red, "JPG");
    still(folder + QStringLiteral("/Gala-12B_snapshots"), QStringLiteral("shared.png"), Qt::red);
    still(folder + QStringLiteral("/Gala-12B_note_snapshots"), QStringLiteral("shared.png"), Qt::blue);
    still(folder + QStringLiteral("/Gala-12B_note_snapshots"), QStringLiteral("note.Jpeg"), Qt::green, "JPEG");
    QFile text(folder + QStringLiteral("/Gala-12B_note_snapshots/readme.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a still");
    text.close();
    // A file with a picture's name that is no picture is skipped.
    QFile broken(folder + QStringLiteral("/Gala-12B_note_snapshots/broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("nope");
    broken.close();

    // QMap sorts its keys, so the expected list is in key order, not in the order of writing.
    const QMap<QString, QImage> stills = noteSnapshotsForSummary(movie, true);
    EXPECT_EQ(stills.keys(), QStringList({"cue_1_5_01.00.00.00.JPG", "note.Jpeg", "shared.png"}));
    // An exact colour can be compared because PNG loses nothing.
    EXPECT_EQ(stills.value(QStringLiteral("shared.png")).pixelColor(0, 0), QColor(Qt::blue));

    EXPECT_TRUE(noteSnapshotsForSummary(movie, false).isEmpty());
    EXPECT_TRUE(noteSnapshotsForSummary(std::nullopt, true).isEmpty());
    EXPECT_TRUE(noteSnapshotsForSummary(QUrl::fromLocalFile(folder + QStringLiteral("/Other.mov")), true).isEmpty());
}

TEST_F(SessionSummarySnapshotsTest, AnAlternativeRootIsUsedOnlyWhereItHoldsTheTakesFolder)
{
    const QString root = test::makeTempDir(QStringLiteral("snapshot-root"));
    still(root + QStringLiteral("/Gala-12B_snapshots"), QStringLiteral("cue_1_5_a.png"), Qt::blue);
    still(folder + QStringLiteral("/Gala-12B_snapshots"), QStringLiteral("cue_1_5_b.png"), Qt::red);
    still(folder + QStringLiteral("/Gala-12B_note_snapshots"), QStringLiteral("note.png"), Qt::red);
    // The root is chosen folder by folder: it has the cue folder, so cue_1_5_b.png beside the
    // movie is not merged in, but it has no note folder, so notes come from beside the movie.
    EXPECT_EQ(noteSnapshotsForSummary(movie, true, root).keys(), QStringList({"cue_1_5_a.png", "note.png"}));
    EXPECT_EQ(recordingSnapshotFolder(movie, QStringLiteral("_note_snapshots"), root),
              folder + QStringLiteral("/Gala-12B_note_snapshots"));
}

}  // namespace

TEST_F(SessionSummarySnapshotsTest, LargeStillsAreLoadedAtThumbnailSize)
{
    const QString stills = folder + QStringLiteral("/Gala-12B_snapshots");
    QDir().mkpath(stills);
    QImage full(1920, 1080, QImage::Format_RGB32);
    full.fill(Qt::green);
    ASSERT_TRUE(full.save(stills + QStringLiteral("/cue_1_7_01.00.00.00.jpg"), "JPG"));
    QImage small(160, 90, QImage::Format_RGB32);
    small.fill(Qt::green);
    ASSERT_TRUE(small.save(stills + QStringLiteral("/cue_1_8_01.00.00.00.jpg"), "JPG"));
    const QMap<QString, QImage> loaded = noteSnapshotsForSummary(movie, true);
    // Both sides shrink by the same factor: 1080 * 400 / 1920 = 225.
    EXPECT_EQ(loaded.value(QStringLiteral("cue_1_7_01.00.00.00.jpg")).size(), QSize(400, 225));
    EXPECT_EQ(loaded.value(QStringLiteral("cue_1_8_01.00.00.00.jpg")).size(), QSize(160, 90));  // never enlarged
}

}  // namespace SessionSummaryPdfTest_cpp
