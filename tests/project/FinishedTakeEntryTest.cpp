/*
 * Checks how the library entry for a finished take is put together from its cues, its path, its
 * parsed file name and the files on disk. The first tests call the helpers for facts, relative
 * path and take number on their own. The last one writes real files to a temporary folder and
 * passes facts and run times to the entry builder, to see which values come from disk and which
 * from the arguments.
 */
#include "project/FinishedTakeEntry.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace FinishedTakeEntryTest_cpp {

using namespace corvallet;

namespace {

// Leaves time, label and text at their defaults, since the tests here vary only source and number.
CueEvent cueFrom(CueSource source, double number)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.source = source;
    cue.cueNumber = number;
    return cue;
}

}  // namespace

TEST(FinishedTakeEntry, FactsTellLightingFromQLabAndListEachLightingNumberOnceInOrder)
{
    const QList<CueEvent> qlabOnly{cueFrom(CueSource::qlab, 1)};
    const auto q = FinishedTakeEntry::facts(qlabOnly, {}, false);
    EXPECT_TRUE(q.hasCues);
    EXPECT_TRUE(q.hasQLabCues);
    EXPECT_FALSE(q.hasLXCues);
    EXPECT_TRUE(q.lightingCueNumbers.isEmpty());

    // A cue of no known source counts as lighting.
    const QList<CueEvent> unknown{cueFrom(CueSource::unknown, 4)};
    EXPECT_TRUE(FinishedTakeEntry::facts(unknown, unknown, true).hasLXCues);
    EXPECT_TRUE(FinishedTakeEntry::facts(unknown, unknown, true).hasTimecode);

    const QList<CueEvent> lighting{cueFrom(CueSource::eos, 12), cueFrom(CueSource::grandMA3, 3.5),
                                   cueFrom(CueSource::eos, 12), cueFrom(CueSource::grandMA2, 1)};
    const auto l = FinishedTakeEntry::facts(lighting, lighting, false);
    // The four cues carry 12, 3.5, 12 and 1. The repeated 12 appears once, and the result is
    // sorted by value rather than kept in cue order.
    EXPECT_EQ(l.lightingCueNumbers, (QList<double>{1, 3.5, 12}));
    EXPECT_FALSE(l.hasQLabCues);

    const auto none = FinishedTakeEntry::facts({}, {}, false);
    EXPECT_FALSE(none.hasCues);
    EXPECT_FALSE(none.hasLXCues);
}

TEST(FinishedTakeEntry, RelativePathIsBelowTheProjectFolderElseTheBareFileName)
{
    struct Case {
        const char* take;
        std::optional<QString> folder;
        const char* expected;
    };
    const Case cases[] = {
        {"/shows/Hamlet/Recordings/Show_1.mp4", QStringLiteral("/shows/Hamlet"), "Recordings/Show_1.mp4"},
        {"/shows/Hamlet/Show_1.mp4", QStringLiteral("/shows/Hamlet/"), "Show_1.mp4"},
        {"/elsewhere/Show_1.mp4", QStringLiteral("/shows/Hamlet"), "Show_1.mp4"},
        // A sibling folder whose name merely begins the same is outside.
        {"/shows/Hamlet2/Show_1.mp4", QStringLiteral("/shows/Hamlet"), "Show_1.mp4"},
        {"/shows/Hamlet/Show_1.mp4", std::nullopt, "Show_1.mp4"},
    };
    for (const Case& c : cases) {
        // The row's folder becomes a file URL only when there is one; the row without a folder
        // passes an empty optional and must fall back to the bare name.
        const std::optional<QUrl> folder = c.folder ? std::optional<QUrl>(QUrl::fromLocalFile(*c.folder)) : std::nullopt;
        EXPECT_EQ(FinishedTakeEntry::relativePath(QString::fromUtf8(c.take), folder), QString::fromUtf8(c.expected))
            << c.take;
    }
}

TEST(FinishedTakeEntry, TakeNumberHasItsLetterAndIsEmptyWithoutANumber)
{
    SessionFilename info;
    info.baseNumber = 3;
    // The letter index counts from zero, so 0 is the letter A. It is optional because a missing
    // letter differs from the first one.
    info.letterIndex = 0;
    EXPECT_EQ(FinishedTakeEntry::takeNumberText(info), QStringLiteral("3A"));
    info.letterIndex.reset();
    EXPECT_EQ(FinishedTakeEntry::takeNumberText(info), QStringLiteral("3"));
    // A base number of 0 counts as no number and gives the same empty text as a file name that
    // could not be parsed.
    info.baseNumber = 0;
    EXPECT_EQ(FinishedTakeEntry::takeNumberText(info), QString());
    EXPECT_EQ(FinishedTakeEntry::takeNumberText(std::nullopt), QString());
}

TEST(FinishedTakeEntry, EntryReadsTheFileAndKeepsOnlyMeasuredRunTimes)
{
    const QString folder = test::makeTempDir(QStringLiteral("finished-take"));
    const QString take = folder + QStringLiteral("/Show_2.mp4");
    QFile file(take);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1234, 'x'));
    // Closing flushes the 1234 bytes to disk before the entry reads the size.
    file.close();
    // The tracking file shares the take's name up to the extension, with "_psn.bin" added. It is
    // left empty: its presence alone makes hasPosition true.
    QFile tracking(folder + QStringLiteral("/Show_2_psn.bin"));
    ASSERT_TRUE(tracking.open(QIODevice::WriteOnly));
    tracking.close();

    FinishedTakeEntry::Facts facts;
    facts.hasCues = true;
    // A fixed time far from the take's own file date, so the later checks can tell a date read
    // from the file from the fallback.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    ShowRunTimes empty;
    const ProjectRecording withEmpty =
        FinishedTakeEntry::entry(take, QUrl::fromLocalFile(folder), "mark", facts, empty, now);
    EXPECT_EQ(withEmpty.filename, QStringLiteral("Show_2.mp4"));
    EXPECT_EQ(withEmpty.relativePath, QStringLiteral("Show_2.mp4"));
    EXPECT_EQ(withEmpty.size, 1234);
    EXPECT_EQ(withEmpty.hasPosition, std::optional<bool>(true));
    EXPECT_FALSE(withEmpty.hasNotes);
    // Run times with nothing measured are stored as absent, and so is an empty list of lighting
    // numbers. One act of 1800 seconds, further down, is enough to keep them.
    EXPECT_FALSE(withEmpty.runTimes.has_value());
    EXPECT_FALSE(withEmpty.lightingCueNumbers.has_value());
    EXPECT_NE(withEmpty.date, now);

    ShowRunTimes acts;
    acts.actSeconds = {1800};
    EXPECT_TRUE(FinishedTakeEntry::entry(take, std::nullopt, "mark", facts, acts, now).runTimes.has_value());

    // A take that is not on disk still gets an entry: the date falls back to the given time, the
    // size is 0 and hasPosition is false rather than unset.
    const ProjectRecording gone =
        FinishedTakeEntry::entry(folder + QStringLiteral("/Gone.mp4"), std::nullopt, "mark", facts, std::nullopt, now);
    EXPECT_EQ(gone.date, now);
    EXPECT_EQ(gone.size, 0);
    EXPECT_EQ(gone.hasPosition, std::optional<bool>(false));
}

}  // namespace FinishedTakeEntryTest_cpp
