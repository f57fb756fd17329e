// The join sheet over the real join engine on FFmpeg-made takes: refusals,
// the "Creates:" name past a taken one, the join with its result handed to
// the project, and a cancel that leaves nothing behind.
#include "cues/SidecarJoin.h"
#include "export/RecordingJoin.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"
#include "ui/recordings/JoinRecordingsSheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

#include <gtest/gtest.h>

namespace JoinRecordingsSheetTest_cpp {

using namespace corvallet;

namespace {

JoinRecordingsSheet::Services joinTestServices(QStringList* added)
{
    JoinRecordingsSheet::Services services;
    services.inspect = RecordingJoin::inspect;
    services.readSidecar = [](const QString&) -> std::optional<SidecarData> {
        SidecarData data;
        data.frameRate = 25;
        return data;
    };
    services.sidecarRefusal = SidecarJoin::readinessError;
    services.join = RecordingJoin::join;
    services.addToProject = [added](const QString& output) { added->append(output); };
    return services;
}

bool joinSheetSettled(const JoinRecordingsSheet& sheet)
{
    // Ready, refused and failed all count as settled. A wait after startJoin therefore says
    // something only if the phase has already left ready when startJoin returns.
    return sheet.phase() != JoinRecordingsSheet::Phase::loading && sheet.phase() != JoinRecordingsSheet::Phase::running;
}

}  // namespace

TEST(JoinRecordingsSheet, RefusesJoinsAndCancelsWithoutOutputAndJoinsIntoTheProject)
{
    const QString folder = test::makeTempDir(QStringLiteral("joinsheet"));
    const QString a = folder + QStringLiteral("/Hamlet-011126-1A.mov");
    const QString b = folder + QStringLiteral("/Hamlet-011126-1B.mov");
    ASSERT_TRUE(test::makeTestTake(a));
    ASSERT_TRUE(test::makeTestTake(b));
    QStringList added;

    {
        // One take is a refusal, not a failure. The finish callback is empty, as no join can run
        // here.
        JoinRecordingsSheet one({a}, joinTestServices(&added), {});
        ASSERT_TRUE(test::waitUntil([&] { return joinSheetSettled(one); }));
        EXPECT_EQ(one.phase(), JoinRecordingsSheet::Phase::refused);
        EXPECT_EQ(one.statusText(), QStringLiteral("Choose at least two recordings to join."));
        // Either hiding or disabling the button satisfies this; what must not happen is a button
        // that is both visible and enabled.
        EXPECT_FALSE(one.joinButton()->isVisible() && one.joinButton()->isEnabled());
    }
    {
        JoinRecordingsSheet gone({a, folder + QStringLiteral("/Gone.mov")}, joinTestServices(&added), {});
        ASSERT_TRUE(test::waitUntil([&] { return joinSheetSettled(gone); }));
        // The message gives the file name alone, without its folder.
        EXPECT_EQ(gone.statusText(), QStringLiteral("Gone.mov can no longer be found, so it cannot be joined."));
    }

    // A joined file of the first name exists already: the next name is used.
    QFile taken(folder + QStringLiteral("/Hamlet-011126-1A_joined.mov"));
    // An empty file is enough to take the name: its existence counts, not its content.
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();

    {
        // Cancelled before the engine starts: failed, nothing written.
        JoinRecordingsSheet sheet({a, b}, joinTestServices(&added), {});
        ASSERT_TRUE(test::waitUntil([&] { return joinSheetSettled(sheet); }));
        ASSERT_EQ(sheet.phase(), JoinRecordingsSheet::Phase::ready);
        EXPECT_EQ(sheet.createsText(), QStringLiteral("Creates: Hamlet-011126-1A_joined 2.mov"));
        // The cancel comes before the start on purpose. It has to hold through startJoin, which
        // must end in failed instead of dropping the earlier request and joining.
        sheet.cancelJoin();
        sheet.startJoin();
        ASSERT_TRUE(test::waitUntil([&] { return joinSheetSettled(sheet); }));
        EXPECT_EQ(sheet.phase(), JoinRecordingsSheet::Phase::failed);
        EXPECT_EQ(sheet.statusText(), QStringLiteral("The join was cancelled. Nothing was written."));
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Hamlet-011126-1A_joined 2.mov")));
        // Names starting with a dot are hidden files on Unix, and entryList leaves them out
        // without QDir::Hidden, so the check would pass with a temporary file still lying there.
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            EXPECT_FALSE(name.startsWith(QLatin1String(".tmp_"))) << name.toStdString();
    }

    bool finished = false;
    // The flag is declared before the sheet because the finish callback writes to it by reference.
    JoinRecordingsSheet sheet({a, b}, joinTestServices(&added), [&] { finished = true; });
    ASSERT_TRUE(test::waitUntil([&] { return joinSheetSettled(sheet); }));
    ASSERT_EQ(sheet.phase(), JoinRecordingsSheet::Phase::ready);
    sheet.startJoin();
    // Waits for the finish callback rather than for a settled phase, and for up to 60 s because
    // real movies are being joined.
    ASSERT_TRUE(test::waitUntil([&] { return finished; }, std::chrono::seconds(60)));
    const QString output = folder + QStringLiteral("/Hamlet-011126-1A_joined 2.mov");
    // All the sheets of this test share the one list, so exactly one entry also proves that the
    // refused and the cancelled sheets handed nothing to the project.
    EXPECT_EQ(added, QStringList{output});
    const Expected<RecordingJoinPart> joined = RecordingJoin::inspect(output);
    ASSERT_TRUE(joined);
    // Both takes are made with the same default options, so 4.0 s means that the whole of each,
    // about 2 s, is in the joined movie.
    EXPECT_NEAR(joined->videoDuration.seconds(), 4.0, 0.1);
}

// A file that takes the shown name while the join runs is kept; the project
// receives the name the joined movie really got.
TEST(JoinRecordingsSheet, TheProjectGetsTheNameTheMovieGotWhenTheShownOneWasTaken)
{
    const QString folder = test::makeTempDir(QStringLiteral("joinsheet-race"));
    const QString a = folder + QStringLiteral("/Lear-011126-1A.mov");
    const QString b = folder + QStringLiteral("/Lear-011126-1B.mov");
    ASSERT_TRUE(test::makeTestTake(a));
    ASSERT_TRUE(test::makeTestTake(b));
    QStringList added;
    JoinRecordingsSheet::Services services = joinTestServices(&added);
    const QByteArray theirs("written by another program meanwhile");
    // Wraps the real join and creates the shown output file first, which is the moment another
    // program could step in between the sheet's choice of name and the engine's writing. The bytes
    // are captured by value, so the closure does not depend on the test's locals.
    services.join = [theirs](const QList<RecordingJoinPart>& parts, const QList<std::optional<SidecarData>>& sidecars,
                             const QString& output, const RecordingJoin::JoinServices& join) -> Expected<QString> {
        QFile file(output);
        // NewOnly fails when the file exists already, so this can create the rival file but cannot
        // overwrite one.
        if (file.open(QIODevice::NewOnly))
            file.write(theirs);
        file.close();
        // The output path is passed on unchanged, so it is the engine that has to find a free
        // name. The path it returns is the one the project must receive.
        return RecordingJoin::join(parts, sidecars, output, join);
    };
    bool finished = false;
    JoinRecordingsSheet sheet({a, b}, services, [&] { finished = true; });
    ASSERT_TRUE(test::waitUntil([&] { return joinSheetSettled(sheet); }));
    ASSERT_EQ(sheet.createsText(), QStringLiteral("Creates: Lear-011126-1A_joined.mov"));
    sheet.startJoin();
    ASSERT_TRUE(test::waitUntil([&] { return finished; }, std::chrono::seconds(60)));
    // The sheet showed the name without a number; the project gets the one ending in 2, since the
    // first was taken after it was shown.
    EXPECT_EQ(added, QStringList{folder + QStringLiteral("/Lear-011126-1A_joined 2.mov")});
    QFile kept(folder + QStringLiteral("/Lear-011126-1A_joined.mov"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), theirs);
}

// What the joined file leaves out is said before the join: position data
// beside any take ("<take>_psn.bin"), and a take's online trainer token.
TEST(JoinRecordingsSheet, NoticesNamePositionDataAndTheTrainerToken)
{
    const QString folder = test::makeTempDir(QStringLiteral("joinnotices"));
    const QString a = folder + QStringLiteral("/Hamlet-011126-2A.mov");
    const QString b = folder + QStringLiteral("/Hamlet-011126-2B.mov");
    ASSERT_TRUE(test::makeTestTake(a));
    ASSERT_TRUE(test::makeTestTake(b));
    const QString position = QStringLiteral("Position (PSN) data is not joined. The joined file opens without it.");
    const QString trainer =
        QStringLiteral("The joined file has no online trainer token, so the trainer runs its demo on it.");
    // Two yes or no conditions give four cases, and the last one also fixes the order of the
    // notices: position data before the trainer token.
    const struct {
        const char* name;
        bool positionBesideB;
        bool tokenOnA;
        QStringList notices;
    } cases[] = {
        {"neither", false, false, {}},
        {"position data beside the second take", true, false, {position}},
        {"a trainer token", false, true, {trainer}},
        {"both", true, true, {position, trainer}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString psn = folder + QStringLiteral("/Hamlet-011126-2B_psn.bin");
        // The four cases share one folder, so the file of an earlier case has to go first;
        // otherwise the trainer token case would also report position data.
        QFile::remove(psn);
        if (c.positionBesideB) {
            QFile file(psn);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("psn");
        }
        QStringList added;
        JoinRecordingsSheet::Services services = joinTestServices(&added);
        const bool token = c.tokenOnA;
        services.readSidecar = [a, token](const QString& path) -> std::optional<SidecarData> {
            SidecarData data;
            data.frameRate = 25;
            // Only the first take carries the token, while the position file lies beside the
            // second, so the notices must look at every take and not just at one end of the list.
            if (token && path == a)
                data.trainerToken = QStringLiteral("tok-123");
            return data;
        };
        JoinRecordingsSheet sheet({a, b}, services, {});
        ASSERT_TRUE(test::waitUntil([&] { return joinSheetSettled(sheet); }));
        // Notices do not hold up the join: the sheet is ready in all four cases.
        EXPECT_EQ(sheet.phase(), JoinRecordingsSheet::Phase::ready);
        EXPECT_EQ(sheet.notices(), c.notices);
    }
}

}  // namespace JoinRecordingsSheetTest_cpp
