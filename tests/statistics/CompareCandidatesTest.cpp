// The comparison's candidates over real files and bookmarks in a temporary folder.
#include "statistics/CompareCandidates.h"
#include "statistics/CompareRootModel.h"

#include "StatisticsTestData.h"
#include "foundation/Bookmark.h"
#include "support/TestSupport.h"

namespace corvallet {
namespace CompareCandidatesTest_cpp {

namespace {

using namespace corvallet::test;

// Gives each test a temporary folder and one fixed UTC instant to count recording days from, so
// the order by date does not depend on when the test runs.
struct CandidateFiles {
    QString folder = makeTempDir(QStringLiteral("comparecandidates"));
    QDateTime base = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

    // Writes a real movie file and builds the library entry that points at it. A day of nullopt
    // leaves recordingDate unset, which makes an undated take. hasCues only sets the flag: no
    // sidecar is written here, so tests that read cues must write one themselves.
    LibraryRecording library(const QString& relative, std::optional<int> day, bool hasCues = true)
    {
        const QString path = folder + QLatin1Char('/') + relative;
        writeBytes(path, movieHead());
        LibraryRecording r;
        r.filename = QFileInfo(path).fileName();
        // The file has to be on disk before this call, because the bookmark is made from it. If
        // creation fails, the entry carries empty bookmark bytes and the test goes on.
        r.bookmarkData = Bookmark::create(path).value_or(QByteArray());
        r.lastKnownPath = path;
        r.hasCues = hasCues;
        if (day)
            r.recordingDate = base.addDays(*day);
        return r;
    }
};

TEST(CompareCandidates, ProjectFirstNewNamesOnlyFoundWithCuesNewestFirst)
{
    CandidateFiles files;
    const LibraryRecording asProject = files.library(QStringLiteral("Tech_1.mov"), 1);
    // The project's entry takes over the id, bookmark and date of the file just written, so one
    // movie backs it without a library entry of its own.
    ProjectRecording project;
    project.id = asProject.id;
    project.filename = asProject.filename;
    project.bookmarkData = asProject.bookmarkData;
    project.relativePath = asProject.filename;
    project.recordingDate = asProject.recordingDate;
    project.hasCues = true;
    const QList<LibraryRecording> library{
        files.library(QStringLiteral("other/Tech_1.mov"), 9),            // same name as the project's: left out
        files.library(QStringLiteral("Dress_1.mov"), 3),
        files.library(QStringLiteral("Undated.mov"), std::nullopt),
        files.library(QStringLiteral("NoCues.mov"), 5, false),
        files.library(QStringLiteral("Gone.mov"), 6),
        files.library(QStringLiteral("Show_1.mov"), 3),
    };
    // Removed last, so that no later file takes over its inode (bookmarks follow inodes).
    QFile::remove(files.folder + QStringLiteral("/Gone.mov"));
    const auto merged = CompareCandidates::merged({project}, library, files.base);
    // One project take plus six library entries, less the one that repeats the name Tech_1.mov.
    // The cue-less and the deleted take still count here; resolve drops them afterwards.
    EXPECT_EQ(merged.size(), 6);
    EXPECT_EQ(merged.first().runLabel(), QString::fromUtf16(u"\u2014"));
    const auto candidates = CompareCandidates::resolve(merged);
    QStringList names;
    for (const auto& c : candidates)
        names.append(c.recording.filename);
    // NoCues.mov and Gone.mov have disappeared. Dress_1 and Show_1 share day 3 and stand in their
    // library order, Tech_1 from day 1 follows although merged had the project's take to place
    // first, and the undated take comes last.
    EXPECT_EQ(names, (QStringList{"Dress_1.mov", "Show_1.mov", "Tech_1.mov", "Undated.mov"}));
}

TEST(CompareCandidates, AnExactPathWinsOverAnEarlierTakeWithTheSameStem)
{
    // Two takes share the file name Run_3.mov in different folders, and the one in otherShow is
    // listed first. A match by stem alone would therefore return the wrong id for the path asked
    // for.
    CandidateFiles files;
    const LibraryRecording newer = files.library(QStringLiteral("otherShow/Run_3.mov"), 5);
    const LibraryRecording asked = files.library(QStringLiteral("Run_3.mov"), 1);
    const LibraryRecording mp4 = files.library(QStringLiteral("Run_4.mp4"), 0);
    const auto candidates = CompareCandidates::resolve({newer, asked, mp4});
    ASSERT_EQ(candidates.size(), 3);
    EXPECT_EQ(CompareCandidates::matchCandidate(files.folder + QStringLiteral("/Run_3.mov"), candidates), asked.id);
    // No exact path: the first by stem, another extension included.
    EXPECT_EQ(CompareCandidates::matchCandidate(QStringLiteral("/elsewhere/Run_3.mov"), candidates), newer.id);
    // The stem Run_4 is enough to find the .mp4 take, but the comparison is case-sensitive: run_4
    // on the next line gives no match at all.
    EXPECT_EQ(CompareCandidates::matchCandidate(QStringLiteral("/elsewhere/Run_4.mov"), candidates), mp4.id);
    EXPECT_FALSE(CompareCandidates::matchCandidate(QStringLiteral("/elsewhere/run_4.mov"), candidates));
}

// A project take stored by its path inside the project folder (its
// bookmark gone stale) is found there, as the project finds it.
TEST(CompareCandidates, AProjectTakeStoredByRelativePathResolvesInTheProjectFolder)
{
    CandidateFiles files;
    const QString take = files.folder + QStringLiteral("/Takes/Act1.mov");
    writeBytes(take, movieHead());
    ProjectRecording project;
    project.id = QUuid::createUuid();
    // bookmarkData is left unset, so the take can be located only through relativePath and the
    // folder handed to merged.
    project.filename = QStringLiteral("Act1.mov");
    project.relativePath = QStringLiteral("Takes/Act1.mov");
    project.hasCues = true;
    // Joined with the relative path, this folder leads to Takes/Act1.mov. The last check passes
    // the Takes folder instead, which would lead to Takes/Takes/Act1.mov, a file that was never
    // written.
    const QUrl folder = QUrl::fromLocalFile(files.folder);

    const auto found = CompareCandidates::resolve(CompareCandidates::merged({project}, {}, files.base, folder));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().path, take);
    EXPECT_EQ(CompareCandidates::matchCandidate(take, found), project.id);
    // Without the project's folder the relative path says nothing.
    EXPECT_TRUE(CompareCandidates::resolve(CompareCandidates::merged({project}, {}, files.base)).isEmpty());
    // Another folder: not there.
    EXPECT_TRUE(CompareCandidates::resolve(
                    CompareCandidates::merged({project}, {}, files.base, QUrl::fromLocalFile(files.folder + "/Takes")))
                    .isEmpty());
}

// Supplies library takes only and leaves the project hooks at their defaults. The lambda holds its
// own copy of the list, so the environment may outlive the argument.
CompareRootModel::Environment compareEnv(const QList<LibraryRecording>& library)
{
    CompareRootModel::Environment env;
    env.libraryRecordings = [library] { return library; };
    // Ignores the sidecar and reports a total of 100, so a test can recognise this value in the
    // finished comparison whatever cues it wrote.
    env.runTimes = [](const SidecarData&) {
        RehearsalRunTimes t;
        t.total = 100;
        return t;
    };
    return env;
}

// Project takes known only by the date they were filed (no recording date
// in their cue metadata) are ordered by it as the library orders them, so
// the comparison opened without a request puts the earlier take as A,
// whatever order the project lists them in.
TEST(CompareRootModel, TheDefaultPicksPutTheEarlierOfTheTwoNewestTakesAsA)
{
    CandidateFiles files;
    QList<ProjectRecording> project;
    // The days run 1, 3, 2, neither ascending nor descending, so taking the first or last two
    // entries as listed would not give the expected picks.
    for (const auto& [name, day] : {std::pair{QStringLiteral("Show_1.mov"), 1}, std::pair{QStringLiteral("Show_3.mov"), 3},
                                    std::pair{QStringLiteral("Show_2.mov"), 2}}) {
        // With nullopt the file entry has no recording date; the day goes into r.date below, the
        // only date these takes carry.
        const LibraryRecording file = files.library(name, std::nullopt);
        ProjectRecording r;
        r.id = file.id;
        r.filename = file.filename;
        r.bookmarkData = file.bookmarkData;
        r.relativePath = file.filename;
        r.date = files.base.addDays(day);
        r.hasCues = true;
        project.append(r);
    }
    CompareRootModel::Environment env;
    env.projectRecordings = [project] { return project; };
    // Captures files by reference, so it must live as long as the model. Declaring it first
    // ensures that, since locals are destroyed in reverse order.
    env.projectFolder = [&files] { return std::optional<QUrl>(QUrl::fromLocalFile(files.folder)); };
    CompareRootModel model(env);
    // The candidates load in a coroutine. It has to finish before applyDefaultPicks, which chooses
    // from the loaded list.
    QCoro::waitFor(model.refreshCandidates());
    model.applyDefaultPicks();
    ASSERT_EQ(model.candidates().size(), 3);
    EXPECT_EQ(model.selA(), project[2].id);  // Show_2, the earlier of the two newest
    EXPECT_EQ(model.selB(), project[1].id);  // Show_3, the newest
}

TEST(CompareRootModel, ARequestPicksBothFilesAndBuildsOnAWorker)
{
    CandidateFiles files;
    LibraryRecording older = files.library(QStringLiteral("Tech_1.mov"), 1);
    LibraryRecording newer = files.library(QStringLiteral("Tech_2.mov"), 2);
    // Each sidecar lies beside its movie, named by the movie's stem plus _cues.json.
    writeSidecar(files.folder + QStringLiteral("/Tech_1_cues.json"), sidecarWith({{1, 10}, {2, 20}}, 1));
    writeSidecar(files.folder + QStringLiteral("/Tech_2_cues.json"), sidecarWith({{1, 12}, {2, 40}, {3, 50}}, 1));
    CompareRootModel model(compareEnv({older, newer}));
    // The first URL becomes side A. The newer take is put first on purpose: the default picks
    // would place it as B, so selA shows that the request's order is kept.
    QCoro::waitFor(model.applyCompareRequest(
        {QUrl::fromLocalFile(files.folder + QStringLiteral("/Tech_2.mov")), QUrl::fromLocalFile(files.folder + QStringLiteral("/Tech_1.mov"))}));
    ASSERT_TRUE(model.comparison().has_value());
    EXPECT_EQ(model.selA(), newer.id);
    EXPECT_FALSE(model.loading());
    // Cues 1 and 2 are in both takes and cue 3 only in Tech_2, so the comparison lists three cues
    // rather than just the two shared ones.
    EXPECT_EQ(model.comparison()->cues.size(), 3);
    EXPECT_EQ(model.comparison()->timing.runningA, 100);

    model.pickAgain();
    EXPECT_FALSE(model.comparison());
    EXPECT_EQ(model.selA(), newer.id);  // present picks stay
}

// Goes through three ways to end without a comparison: a side whose cues cannot be read, a model
// closed before the start, and a request for a file that matches no candidate.
TEST(CompareRootModel, UnreadableSidesAndClosedSheetsApplyNoComparison)
{
    CandidateFiles files;
    LibraryRecording a = files.library(QStringLiteral("A_1.mov"), 1);
    LibraryRecording b = files.library(QStringLiteral("B_1.mov"), 2);
    // Only A_1 gets a sidecar. B_1 is flagged as having cues, so it is still offered and picked,
    // and the failure appears only when the comparison reads it.
    writeSidecar(files.folder + QStringLiteral("/A_1_cues.json"), sidecarWith({{1, 10}}));
    CompareRootModel model(compareEnv({a, b}));
    QCoro::waitFor(model.refreshCandidates());
    model.applyDefaultPicks();
    EXPECT_EQ(model.selB(), b.id);
    EXPECT_EQ(model.selA(), a.id);
    QCoro::waitFor(model.startComparison());
    EXPECT_EQ(model.errorText(), QString::fromUtf8(CompareRootModel::kCouldNotRead));

    // Now both sides can be read, so the missing sidecar no longer explains why no comparison
    // appears after close.
    writeSidecar(files.folder + QStringLiteral("/B_1_cues.json"), sidecarWith({{1, 10}}));
    model.close();
    QCoro::waitFor(model.startComparison());
    EXPECT_FALSE(model.comparison());

    // A fresh model, since the first one is closed. The stem X matches neither A_1 nor B_1, so one
    // valid file in the request is not enough.
    CompareRootModel missing(compareEnv({a, b}));
    QCoro::waitFor(missing.applyCompareRequest({QUrl::fromLocalFile(QStringLiteral("/nowhere/X.mov")),
                                                QUrl::fromLocalFile(files.folder + QStringLiteral("/A_1.mov"))}));
    EXPECT_EQ(missing.errorText(), QString::fromUtf8(CompareRootModel::kNoCueDataPick));
}

}  // namespace

}  // namespace CompareCandidatesTest_cpp
}  // namespace corvallet
