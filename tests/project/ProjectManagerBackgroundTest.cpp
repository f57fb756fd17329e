// The show document read and written on the project's document queue, the
// outcome applied on the main thread: the same files, texts and effects as
// the calls made in place, in the order asked, and no edit lost to a save
// that was on its way while it was made.
#include "PlimProjectTestData.h"
#include "ProjectManagerTestHarness.h"

#include "project/PlimProjectCodec.h"
#include "support/FatDrive.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

namespace ProjectManagerBackgroundTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// An encoding failure comes back as empty bytes and is not reported here. It can show only in what
// a test later finds in the file.
QByteArray backgroundEncoded(const PlimProject& project)
{
    return PlimProjectCodec::encode(project).valueOr(QByteArray());
}

// Bytes that are not a JSON object give an empty one, whose values read as false, 0 or an empty
// string. A check that expects such a value, or only an inequality, therefore needs another one
// beside it to prove that the file was readable.
QJsonObject backgroundFile(const QString& path)
{
    return QJsonDocument::fromJson(ProjectHarness::readFile(path)).object();
}

// What a background call answered, once it has.
struct Landing {
    // saved says something only once landed is true. Before that, false just means that no answer
    // has come.
    bool landed = false;
    bool saved = false;
    // The lambda keeps a pointer to this object, so a Landing must stay alive and in the same
    // place until its answer is in. Copying it does not redirect a callback already handed out.
    std::function<void(bool)> callback()
    {
        return [this](bool s) {
            saved = s;
            landed = true;
        };
    }
    bool wait() { return waitUntil([this] { return landed; }); }
};

// Only showName is set, so whatever else a test finds changed in the file comes from its own
// edits.
QString writePlainShow(ProjectHarness& h, const QString& name = QStringLiteral("Shows/Hamlet.qvshow"))
{
    PlimProject project;
    project.showName = QStringLiteral("Hamlet");
    const QString path = h.path(name);
    ProjectHarness::writeFile(path, backgroundEncoded(project));
    return path;
}

// Waits for the open to be applied, so a test that calls this starts with Hamlet open and no edits
// made.
QString openPlainShowInBackground(ProjectHarness& h)
{
    const QString path = writePlainShow(h);
    bool opened = false;
    h.manager->openProjectInBackground(QUrl::fromLocalFile(path), *h.appState, true, [&] { opened = true; });
    // Applied on the main thread, never inside the call.
    EXPECT_FALSE(h.manager->projectURL().has_value());
    // EXPECT is needed here, since ASSERT expands to a bare return and does not compile in a
    // function that returns a value.
    EXPECT_TRUE(waitUntil([&] { return opened; }));
    return path;
}

}  // namespace

TEST(ProjectManagerBackground, AnOpenAndASaveReachTheDiskThroughTheQueue)
{
    ProjectHarness h;
    const QString path = openPlainShowInBackground(h);
    ASSERT_EQ(h.manager->projectURL(), std::optional<QUrl>(QUrl::fromLocalFile(path)));
    EXPECT_EQ(h.appState->showName(), QStringLiteral("Hamlet"));
    EXPECT_FALSE(h.manager->isDirty());

    h.manager->setCallerEnabled(true);
    ASSERT_TRUE(h.manager->isDirty());
    Landing first;
    h.manager->saveProjectInBackground(*h.appState, first.callback());
    // The write counts as pending from the call on, before the event loop has run, and the count
    // is back at 0 once the answer is in.
    EXPECT_EQ(h.manager->pendingDocumentWrites(), 1);
    ASSERT_TRUE(first.wait());
    EXPECT_TRUE(first.saved);
    EXPECT_EQ(h.manager->pendingDocumentWrites(), 0);
    EXPECT_FALSE(h.manager->isDirty());
    EXPECT_TRUE(backgroundFile(path).value(QStringLiteral("callerEnabled")).toBool());
    EXPECT_EQ(h.manager->recentProjectURLs().value(0), QUrl::fromLocalFile(path));

    // Two saves in a row: the second checks the file against what the first
    // left, so its own station's write is no conflict.
    h.manager->setCallerThirty(true);
    Landing second, third;
    h.manager->saveProjectCheckingOtherStationsInBackground(*h.appState, second.callback());
    // Changed between two saves that are asked without a wait, so the file can end with 12 only if
    // the second save took the project at its own call and was written last.
    h.manager->setCallerLeadSeconds(12);
    h.manager->saveProjectCheckingOtherStationsInBackground(*h.appState, third.callback());
    // Waiting for the third answer is enough, because saves land in the order asked and the second
    // has answered by then.
    ASSERT_TRUE(third.wait());
    EXPECT_TRUE(second.saved);
    EXPECT_TRUE(third.saved);
    EXPECT_EQ(h.dialogs.otherStationQuestions, 0);
    EXPECT_EQ(backgroundFile(path).value(QStringLiteral("callerLeadSeconds")).toDouble(), 12.0);
    EXPECT_FALSE(h.manager->isDirty());
}

// A save writes the project as it was at the call. When it lands it may clear the changed mark
// only if no edit came since, or the late edit would stay in memory with nothing to say that it
// still needs saving.
TEST(ProjectManagerBackground, AnEditMadeWhileASaveIsOnItsWayIsNotLost)
{
    ProjectHarness h;
    const QString path = openPlainShowInBackground(h);
    h.manager->setCallerEnabled(true);
    Landing first;
    h.manager->saveProjectInBackground(*h.appState, first.callback());
    // Made after the save took the project, before it landed.
    h.manager->setReportCompanyName(QStringLiteral("Late Edit Ltd"));
    // Set explicitly, so the case does not rest on setReportCompanyName marking the project
    // itself.
    h.manager->setIsDirty(true);
    ASSERT_TRUE(first.wait());
    EXPECT_TRUE(first.saved);
    // This check also proves that the file could be read. Without it the inequality on the next
    // line would pass for an empty object too.
    EXPECT_TRUE(backgroundFile(path).value(QStringLiteral("callerEnabled")).toBool());
    EXPECT_NE(backgroundFile(path).value(QStringLiteral("reportCompanyName")).toString(), QStringLiteral("Late Edit Ltd"));
    // Still changed: the next save writes the edit.
    EXPECT_TRUE(h.manager->isDirty());

    Landing second;
    h.manager->saveProjectInBackground(*h.appState, second.callback());
    ASSERT_TRUE(second.wait());
    EXPECT_EQ(backgroundFile(path).value(QStringLiteral("reportCompanyName")).toString(), QStringLiteral("Late Edit Ltd"));
    EXPECT_FALSE(h.manager->isDirty());
}

// With no write pending the callback runs inside the call. With writes pending it runs once, after
// the last of them has answered its own caller.
TEST(ProjectManagerBackground, WaitersHearWhenTheLastSaveLanded)
{
    ProjectHarness h;
    openPlainShowInBackground(h);
    int heard = 0;
    h.manager->whenDocumentWritesLanded([&] { ++heard; });  // none on its way: at once
    EXPECT_EQ(heard, 1);
    h.manager->setCallerEnabled(true);
    Landing a, b;
    h.manager->saveProjectInBackground(*h.appState, a.callback());
    h.manager->saveProjectInBackground(*h.appState, b.callback());
    h.manager->whenDocumentWritesLanded([&] {
        // Checked inside the callback, at the moment it runs, since a check after the wait would
        // not show which came first.
        EXPECT_TRUE(a.landed);
        EXPECT_TRUE(b.landed);
        ++heard;
    });
    // Still 1, as the waiter must not be called at once while two writes are on their way.
    EXPECT_EQ(heard, 1);
    ASSERT_TRUE(waitUntil([&] { return heard == 2; }));
}

TEST(ProjectManagerBackground, AnotherStationsSaveIsHandledAsInPlace)
{
    using Choice = ProjectDialogs::OtherStationChoice;
    // An empty project followed by 64 spaces. JSON allows trailing blanks, so the file stays
    // readable, but its bytes differ from those the open has read.
    const QByteArray theirs = backgroundEncoded(PlimProject()) + QByteArray(64, ' ');
    struct Case {
        Choice answer;
        bool saved;
        bool theirsKept;
    };
    // Each case lists the answer, whether the save succeeds and whether the other station's bytes
    // stay. Cancel saves nothing, overwrite replaces their file, and saveAs succeeds while leaving
    // it alone, because the project goes to another file.
    for (const Case& c : {Case{Choice::cancel, false, true}, Case{Choice::overwrite, true, false},
                          Case{Choice::saveAs, true, true}}) {
        ProjectHarness h;
        const QString path = openPlainShowInBackground(h);
        ProjectHarness::writeFile(path, theirs);  // another station saved meanwhile
        h.dialogs.otherStationAnswer = c.answer;
        // Set in each round, though only the saveAs round expects the copy to exist.
        h.dialogs.saveChoice = h.url(QStringLiteral("Shows/Hamlet copy.qvshow"));
        Landing landing;
        h.manager->saveProjectCheckingOtherStationsInBackground(*h.appState, landing.callback());
        ASSERT_TRUE(landing.wait());
        EXPECT_EQ(landing.saved, c.saved) << int(c.answer);
        EXPECT_EQ(h.dialogs.otherStationQuestions, 1);
        EXPECT_EQ(h.dialogs.lastOtherStationMessage,
                  QStringLiteral("\u201CHamlet.qvshow\u201D was changed by another station"));
        // The comparison is made first and its result compared with the table, so one line covers
        // both the kept and the replaced file.
        EXPECT_EQ(ProjectHarness::readFile(path) == theirs, c.theirsKept) << int(c.answer);
        if (c.answer == Choice::saveAs) {
            EXPECT_TRUE(QFileInfo::exists(h.path(QStringLiteral("Shows/Hamlet copy.qvshow"))));
            // The show takes its name from the new file, so Hamlet copy.qvshow becomes Hamlet
            // copy.
            EXPECT_EQ(h.appState->showName(), QStringLiteral("Hamlet copy"));
        }
    }

    // A quiet save skips with the alert, and the project stays changed.
    ProjectHarness h;
    const QString path = openPlainShowInBackground(h);
    ProjectHarness::writeFile(path, theirs);
    h.manager->setCallerThirty(true);
    Landing quiet;
    // Unlike the checking call above, this one raises no question. The conflict must end in saved
    // being false, an alert and a log line.
    h.manager->saveProjectInBackground(*h.appState, quiet.callback());
    ASSERT_TRUE(quiet.wait());
    EXPECT_FALSE(quiet.saved);
    EXPECT_EQ(ProjectHarness::readFile(path), theirs);
    EXPECT_TRUE(h.manager->isDirty());
    ASSERT_TRUE(h.manager->alert().has_value());
    EXPECT_EQ(h.manager->alert()->title, QStringLiteral("Project Changed on Another Station"));
    EXPECT_TRUE(h.logged(QStringLiteral("WARN"), QStringLiteral("Hamlet.qvshow was changed by another station; automatic save skipped")));
}

// Two flows share one harness: a recent show that cannot be found leaves no project open, and a
// new show can then be created from that state.
TEST(ProjectManagerBackground, ARecentShowThatIsGoneIsForgottenAndANewShowIsWritten)
{
    ProjectHarness h;
    const QUrl gone = h.url(QStringLiteral("Shows/Gone.qvshow"));
    bool done = false;
    // The callback must run after a failed open too, or a caller waiting for it would never go on.
    h.manager->openRecentProjectInBackground(gone, *h.appState, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(h.manager->projectURL().has_value());
    // value(0) gives an empty string if no warning was shown, so a missing warning fails this
    // check instead of reading past the end of the list.
    EXPECT_EQ(h.dialogs.warnings.value(0), QStringLiteral("Can't find that project"));

    const QUrl url = h.url(QStringLiteral("New/My Show.qvshow"));
    Landing created;
    h.manager->createProjectInBackground(url, {}, *h.appState, created.callback());
    ASSERT_TRUE(created.wait());
    EXPECT_TRUE(created.saved);
    // The name is derived from the file: My Show.qvshow gives My Show.
    EXPECT_EQ(backgroundFile(url.toLocalFile()).value(QStringLiteral("showName")).toString(), QStringLiteral("My Show"));
    EXPECT_FALSE(h.manager->isDirty());
}


// The show reopened at launch whose video folder is on a drive that stops
// answering (fusefat, its daemon stopped): the folder is looked up on the
// document queue, so the window keeps answering while the drive holds that
// look-up, and the show opens, recording into that folder, once it is back.
TEST(ProjectManagerBackground, AReopenedShowWhoseFolderHangsLeavesTheMainThreadAnswering)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    // Resolved while the drive still answers, because canonicalFilePath reads the file system and
    // would block once the daemon is stopped. It also removes symbolic links, so the comparison at
    // the end is between two canonical paths.
    const QString video = QFileInfo(test::fatDriveFolder()).canonicalFilePath() + QStringLiteral("/Video");
    ASSERT_TRUE(QDir().mkpath(video));

    ProjectHarness h;
    PlimProject project;
    project.showName = QStringLiteral("Hamlet");
    project.videoFolderPath = video;
    // The show file itself lies in the harness folder and stays readable. Only the look at its
    // video folder touches the stopped drive.
    const QString path = h.path(QStringLiteral("Shows/Hamlet.qvshow"));
    ProjectHarness::writeFile(path, backgroundEncoded(project));
    // This stored URL and the switch below describe an earlier session that ended with Hamlet
    // open.
    h.defaults.set(QStringLiteral("corvallet.lastProjectURL"), QUrl::fromLocalFile(path).toString());
    h.manager->setReopenLastProjectOnLaunch(true);
    // Must be zero now, so that a thread counted later is one held by this look-up.
    ASSERT_EQ(test::threadsInAFuseWait(), 0);

    daemon.stop();
    // Resumes the daemon on an early return as well. In a normal run it is resumed twice, here and
    // further down.
    const auto driveBack = qScopeGuard([&] { daemon.resume(); });
    bool opened = false;
    bool heldOnTheQueue = false;
    bool answered = false;
    const bool returned = daemon.returnsWhileStopped(
        [&] {
            h.manager->reopenLastProjectInBackground(*h.appState, [&] { opened = true; });
            // Waits until a thread is really stuck on the drive. Without this the checks could
            // pass before the look-up had begun.
            heldOnTheQueue = test::waitUntil([] { return test::threadsInAFuseWait() >= 1; },
                                             std::chrono::seconds(60));
            // A zero timer fires only when this thread's event loop runs, so answered proves that
            // the main thread still handles events while another thread is stuck.
            QTimer::singleShot(0, [&] { answered = true; });
            EXPECT_TRUE(test::waitUntil([&] { return answered; }));
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(returned) << "the main thread waited on the stopped drive";
    EXPECT_TRUE(heldOnTheQueue) << "nothing looked at the stopped drive";
    EXPECT_TRUE(answered);
    EXPECT_FALSE(opened) << "the show opened without its folder's answer";
    EXPECT_FALSE(h.manager->projectURL().has_value());

    daemon.resume();
    // The open asked for before is what completes here. Nothing is asked a second time.
    ASSERT_TRUE(test::waitUntil([&] { return opened; }));
    EXPECT_EQ(h.manager->projectURL(), std::optional<QUrl>(QUrl::fromLocalFile(path)));
    EXPECT_EQ(h.appState->showName(), QStringLiteral("Hamlet"));
    EXPECT_EQ(QFileInfo(h.appState->recordingFolder().toLocalFile()).canonicalFilePath(), video);
}

}  // namespace ProjectManagerBackgroundTest_cpp
