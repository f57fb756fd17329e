/*
 * Drives AppState through what it shows the user: top banners, finalisation lists, recent
 * recordings, the toast about taken ports and the wall clock, along with the texts of some small
 * value types. Each test on state gets it from makeState(), and relaunch() builds another from the
 * same stored defaults to show what survives a restart. Banners and toasts run out as advance()
 * moves time on by seconds, whereas the wall clock test waits for the real timer. Finalisation
 * lists are kept by the path of the take, and one of them at a time is the list shown.
 */
#include "AppStateTestSupport.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>

namespace AppStateBannersTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

class AppStateBannersTest : public AppStateFixture {
protected:
    // Recent recordings whose file is missing are dropped at launch, so the tests need files that
    // really exist, even empty ones. EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a
    // function that returns a value.
    QUrl touch(const QString& name)
    {
        const QString path = QDir(dir()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return QUrl::fromLocalFile(path);
    }
};

}  // namespace

TEST_F(AppStateBannersTest, BannersWaitTheirTurnForTheirOwnSeconds)
{
    AppState& s = makeState();
    s.showTopBanner("First", true, 5);
    s.showTopBanner("Second", false, 3);
    ASSERT_TRUE(s.topBanner());
    EXPECT_EQ(s.topBanner()->message, QString("First"));
    EXPECT_TRUE(s.topBanner()->isWarning);
    EXPECT_FALSE(s.topBanner()->isFailure);
    // Only banners still waiting are in this list; the one on show has left it. The extra
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(s.waitingTopBanners, (QList<WaitingTopBanner>{{"Second", false, 3}}));
    advance(5);
    ASSERT_TRUE(s.topBanner());
    EXPECT_EQ(s.topBanner()->message, QString("Second"));
    EXPECT_FALSE(s.topBanner()->isWarning);
    // Second's three seconds start when it appears, not when it was asked for: shown at 5, it is
    // still there at 7.9 and gone at 8. Counted from the request, it would have run out before
    // First was done.
    advance(2.9);
    EXPECT_TRUE(s.topBanner());
    advance(0.1);
    EXPECT_FALSE(s.topBanner());
}

TEST_F(AppStateBannersTest, FinalisationList)
{
    AppState& s = makeState();
    EXPECT_FALSE(s.hasUnfinishedFinalizationTasks());
    // Opened beforehand to show that beginning a new list closes the details again.
    s.setShowRecordingFinalizationDetails(true);
    s.beginFinalizationTasks(false);
    ASSERT_EQ(s.recordingFinalizationTasks().size(), 3);
    EXPECT_EQ(s.recordingFinalizationTasks().last().kind, RecordingFinalizationTaskKind::generateWaveform);
    EXPECT_FALSE(s.showRecordingFinalizationDetails());
    EXPECT_TRUE(s.hasUnfinishedFinalizationTasks());

    const auto before = s.recordingFinalizationTasks();
    // A list begun with false has no exportSummary task. Marking a kind that is not in the list
    // changes nothing and adds no task.
    s.updateFinalizationTaskOf(QString(), RecordingFinalizationTaskKind::exportSummary, RecordingFinalizationTaskStatus::active);
    EXPECT_EQ(s.recordingFinalizationTasks(), before);

    s.updateFinalizationTaskOf(QString(), RecordingFinalizationTaskKind::closeFile, RecordingFinalizationTaskStatus::complete);
    s.updateFinalizationTaskOf(QString(), RecordingFinalizationTaskKind::writeMetadata, RecordingFinalizationTaskStatus::failed,
                             QString("Disk full"));
    s.updateFinalizationTaskOf(QString(), RecordingFinalizationTaskKind::generateWaveform, RecordingFinalizationTaskStatus::warning,
                             QString("No waveform data produced"));
    // Complete, failed and warning all count as finished, so a failure does not keep the list open
    // for ever.
    EXPECT_FALSE(s.hasUnfinishedFinalizationTasks());
    EXPECT_EQ(s.recordingFinalizationTasks().at(1).detail, QString("Disk full"));
    // Each mark replaces the detail as well as the status: without a new text, "Disk full" is
    // cleared.
    s.updateFinalizationTaskOf(QString(), RecordingFinalizationTaskKind::writeMetadata, RecordingFinalizationTaskStatus::complete);
    EXPECT_FALSE(s.recordingFinalizationTasks().at(1).detail);

    // Beginning again replaces the finished list instead of adding to it: four tasks, not seven.
    s.beginFinalizationTasks(true);
    ASSERT_EQ(s.recordingFinalizationTasks().size(), 4);
    EXPECT_EQ(s.recordingFinalizationTasks().last().kind, RecordingFinalizationTaskKind::exportSummary);
}

// Two takes finalised side by side: each marks only its own list, the
// newest's is the one shown, and the older's shows again once the newest's
// is done; a renamed take keeps its list.
TEST_F(AppStateBannersTest, EachStoppedTakeHasItsOwnFinalisationList)
{
    using Kind = RecordingFinalizationTaskKind;
    using Status = RecordingFinalizationTaskStatus;
    AppState& s = makeState();
    const QString a = QStringLiteral("/takes/A.mp4");
    const QString b = QStringLiteral("/takes/B.mp4");
    // Returns pending for a kind that is not in the list too, so a pending result alone does not
    // prove that the task exists.
    const auto status = [](const QList<RecordingFinalizationTask>& tasks, Kind kind) {
        for (const RecordingFinalizationTask& task : tasks)
            if (task.kind == kind)
                return task.status;
        return Status::pending;
    };
    s.beginFinalizationTasks(false, a);
    s.updateFinalizationTaskOf(a, Kind::closeFile, Status::active);
    s.beginFinalizationTasks(true, b);
    // The size tells the lists apart: B was begun with the summary export and has four tasks, A
    // has three.
    ASSERT_EQ(s.recordingFinalizationTasks().size(), 4);
    EXPECT_EQ(status(s.recordingFinalizationTasks(), Kind::closeFile), Status::pending) << "B's list is shown";

    // A's file closes while B's list is shown: B's is untouched.
    s.updateFinalizationTaskOf(a, Kind::closeFile, Status::complete);
    s.updateFinalizationTaskOf(a, Kind::writeMetadata, Status::failed, QStringLiteral("Disk full"));
    EXPECT_EQ(status(s.recordingFinalizationTasks(), Kind::closeFile), Status::pending);
    EXPECT_EQ(status(s.recordingFinalizationTasks(), Kind::writeMetadata), Status::pending);
    // Checked before it is dereferenced below, since a path without a list gives an empty result.
    ASSERT_TRUE(s.finalizationTasksOf(a));
    EXPECT_EQ(status(*s.finalizationTasksOf(a), Kind::writeMetadata), Status::failed);

    // A is renamed after its act; its list goes with it.
    const QString renamedA = QStringLiteral("/takes/A_Act1.mp4");
    // The list moves and is not copied: the old path has none afterwards, and later marks have to
    // use the new one.
    s.moveFinalizationTasks(a, renamedA);
    EXPECT_FALSE(s.finalizationTasksOf(a));
    ASSERT_TRUE(s.finalizationTasksOf(renamedA));
    EXPECT_EQ(status(*s.finalizationTasksOf(renamedA), Kind::closeFile), Status::complete);

    // B is done first: A's list is shown again, still unfinished.
    s.endFinalizationTasks(b);
    // A's closeFile is complete and B's was still pending, so this shows which list is on screen.
    // A remains unfinished because of its waveform task, which was never marked; the failed
    // metadata task counts as done.
    EXPECT_EQ(status(s.recordingFinalizationTasks(), Kind::closeFile), Status::complete);
    EXPECT_TRUE(s.hasUnfinishedFinalizationTasks());
    // A list already done takes no more marks.
    s.updateFinalizationTaskOf(b, Kind::closeFile, Status::failed);
    EXPECT_FALSE(s.finalizationTasksOf(b));
    // Opened so that ending the last list can be seen to close the details along with it.
    s.setShowRecordingFinalizationDetails(true);
    s.endFinalizationTasks(renamedA);
    EXPECT_TRUE(s.recordingFinalizationTasks().isEmpty());
    EXPECT_FALSE(s.showRecordingFinalizationDetails());
    EXPECT_FALSE(s.hasUnfinishedFinalizationTasks());
}

TEST_F(AppStateBannersTest, RecentRecordingsMostRecentFirstAtMostTwelve)
{
    AppState& s = makeState();
    QList<QUrl> urls;
    for (int i = 0; i < 13; ++i)
        urls.append(touch(QString("take%1.mp4").arg(i)));
    const QDateTime date = QDateTime::fromString("2026-03-01T19:30:00Z", Qt::ISODate);
    for (int i = 0; i < 12; ++i)
        s.addRecentRecording(urls[i], QString("Hamlet"), date);
    // The newest is first, so after takes 0 to 11 index 5 holds take 6, the one added again next.
    const QUuid oldId = s.recentRecordings().at(5).id;
    // A known file moves to the front instead of appearing twice: the size stays at 12, and the
    // entry gets a new id, the new show name and no date. The order is now 6, 11, 10, 9, 8, 7, 5
    // and so on down to 0, which is why take 0 is the one pushed out by take 12.
    s.addRecentRecording(urls[6], QString("Macbeth"), std::nullopt);
    ASSERT_EQ(s.recentRecordings().size(), 12);
    EXPECT_EQ(s.recentRecordings().first().url, urls[6]);
    EXPECT_NE(s.recentRecordings().first().id, oldId);
    EXPECT_EQ(s.recentRecordings().first().showName, QString("Macbeth"));
    EXPECT_FALSE(s.recentRecordings().first().recordingDate);
    s.addRecentRecording(urls[12], std::nullopt, std::nullopt);
    EXPECT_EQ(s.recentRecordings().size(), 12);
    EXPECT_EQ(s.recentRecordings().last().url, urls[1]);  // urls[0] dropped

    // Stored as JSON with ISO dates; a file that went away drops out at launch.
    QFile::remove(urls[1].toLocalFile());
    // Take 1 was deleted from disk, so 11 of the 12 stored entries come back.
    AppState& again = relaunch();
    EXPECT_EQ(again.recentRecordings().size(), 11);
    EXPECT_EQ(again.recentRecordings().first().url, urls[12]);
    // A local list, so that begin() and end() below belong to the same one.
    const QList<RecentRecording> loaded = again.recentRecordings();
    const auto hamlet = std::find_if(loaded.begin(), loaded.end(),
                                     [](const RecentRecording& r) { return r.showName == QString("Hamlet"); });
    ASSERT_NE(hamlet, loaded.end());
    EXPECT_EQ(hamlet->recordingDate, date);
    EXPECT_TRUE(QString::fromUtf8(*defaults().dataValue("corvallet.recents_v2")).contains("2026-03-01T19:30:00Z"));
}

TEST_F(AppStateBannersTest, EarlierListFormIsReadButNotWrittenBack)
{
    const QUrl a = touch("a.mov");
    // One file that exists, one that does not and one text that is no usable address: only the
    // first may come through.
    const QStringList stored{a.toString(), QUrl::fromLocalFile(QDir(dir()).filePath("missing.mov")).toString(),
                             "::not a url::"};
    defaults().set("corvallet.recents_v2", stored);
    AppState& s = makeState();
    ASSERT_EQ(s.recentRecordings().size(), 1);
    EXPECT_EQ(s.recentRecordings().first().url, a);
    EXPECT_FALSE(s.recentRecordings().first().showName);
    // Reading alone leaves the stored strings as they were; the next added recording turns them
    // into the newer data form.
    EXPECT_EQ(defaults().stringArrayValue("corvallet.recents_v2"), stored);
    s.addRecentRecording(touch("b.mov"), std::nullopt, std::nullopt);
    EXPECT_TRUE(defaults().dataValue("corvallet.recents_v2"));

    // An entry that cannot be decoded, here with a number as its id, gives an empty list and does
    // not stop the launch.
    defaults().set("corvallet.recents_v2", QByteArray("[{\"id\": 5}]"));
    EXPECT_TRUE(relaunch().recentRecordings().isEmpty());
}

TEST_F(AppStateBannersTest, RecordDisplayTexts)
{
    struct Case {
        const char* path;
        std::optional<QString> show;
        const char* title;
    };
    // The title is the file name without its last ending, so "take.v2.mov" keeps ".v2". The show
    // name is trimmed and added only if it is not blank and not already in the file name, whatever
    // the case: " hamlet \n" is found in "HAMLET_Tech_3B", "Macbeth" is not.
    const Case cases[] = {
        {"/shows/HAMLET_Tech_3B.mp4", QString("Macbeth"), "HAMLET_Tech_3B  \u00B7  Macbeth"},
        {"/shows/HAMLET_Tech_3B.mp4", QString(" hamlet \n"), "HAMLET_Tech_3B"},
        {"/shows/take.v2.mov", QString("   "), "take.v2"},
        {"/shows/take.mov", std::nullopt, "take"},
    };
    for (const Case& c : cases) {
        const RecentRecording r{QUuid::createUuid(), QUrl::fromLocalFile(c.path), c.show, std::nullopt};
        EXPECT_EQ(r.displayTitle(), QString::fromUtf8(c.title));
    }
    EXPECT_EQ((JoinRequest{"r1", "ann@example.org", QString(""), std::nullopt}).displayName(), QString("ann@example.org"));
    EXPECT_EQ((JoinRequest{"r1", "ann@example.org", QString("Ann"), std::nullopt}).displayName(), QString("Ann"));
    // Unknown names are skipped and the second "MTC" is ignored. The sources that were not named
    // follow after the chosen ones, so the result always holds each source once.
    EXPECT_EQ(normalizedPriority({"MTC", "unknown", "MTC", "LTC IN"}),
              (QList<TimecodeSource>{TimecodeSource::mtc, TimecodeSource::ltcAudio, TimecodeSource::sacn,
                                     TimecodeSource::artnet, TimecodeSource::disguise, TimecodeSource::ndi}));
    EXPECT_EQ(normalizedPriority({}), allCases<TimecodeSource>());
    // The stored text is not the enumerator's name: "disguise" alone is no match, "disguise TC"
    // is.
    EXPECT_FALSE(fromRawValue<TimecodeSource>(u"disguise"));
    EXPECT_EQ(fromRawValue<TimecodeSource>(u"disguise TC"), TimecodeSource::disguise);
    EXPECT_EQ(rawValue(VideoQuality::veryHigh), QString("Very High"));
    EXPECT_EQ(modeName(AppMode::director), QString("director"));
}

TEST_F(AppStateBannersTest, LaunchPortToastExpiresUnlessReplaced)
{
    AppState& s = makeState();
    const LaunchPortToast first{QUuid::createUuid(), "Some network ports are unavailable", "OSC Input :8000, already in use",
                                "Open Settings", "Lighting", QDateTime::currentDateTimeUtc().addSecs(6)};
    s.presentLaunchPortToast(first);
    advance(3);
    // The copy differs from the first only in its id, so the id is what shows which of the two is
    // up.
    LaunchPortToast second = first;
    second.id = QUuid::createUuid();
    s.presentLaunchPortToast(second);
    // Six seconds after the first toast, when its time is up. That must not take down the second,
    // which has been shown for only three; it goes at nine.
    advance(3);
    ASSERT_TRUE(s.launchPortToast());
    EXPECT_EQ(s.launchPortToast()->id, second.id);
    advance(3);
    EXPECT_FALSE(s.launchPortToast());
}

TEST_F(AppStateBannersTest, WallClockRunsAndFormats)
{
    AppState& s = makeState();
    EXPECT_TRUE(s.isWallClockRunning());
    // Attached after makeState(), so changes made while the state was being built are not counted.
    // No events run before the first check, so its single change comes from refreshWallClock()
    // itself.
    QSignalSpy text(&s, &AppState::currentWallClockChanged);
    s.refreshWallClock();
    EXPECT_EQ(text.count(), 1);
    EXPECT_TRUE(QRegularExpression("^\\d{2}/\\d{2}/\\d{4} - \\d{2}:\\d{2}:\\d{2}$")
                    .match(s.currentWallClock())
                    .hasMatch())
        << s.currentWallClock().toStdString();
    // Compared with the date the state holds, not with the current time, so a second that passes
    // in between cannot fail the test.
    EXPECT_EQ(s.currentWallClock(), QLocale().toString(s.currentWallClockDate(), "dd/MM/yyyy - HH:mm:ss"));
    // The timer itself fires on the next whole second.
    EXPECT_TRUE(waitUntil([&] { return text.count() >= 2; }));
}

TEST_F(AppStateBannersTest, PortCheckBuildsOneToastForAllTakenPorts)
{
    AppState& s = makeState();
    s.checkLaunchPorts({});
    EXPECT_FALSE(s.launchPortToast());
    // One port with a known holder and one without: the first line names the process, the second
    // says only "already in use".
    s.checkLaunchPorts({{"Live Notes", 8080, QString("nginx")}, {"OSC Input", 8000, std::nullopt}});
    ASSERT_TRUE(s.launchPortToast());
    const LaunchPortToast toast = *s.launchPortToast();
    EXPECT_EQ(toast.title, QString("Some network ports are unavailable"));
    EXPECT_EQ(toast.message, QString::fromUtf8("\u2022 Live Notes :8080, in use by nginx\n\u2022 OSC Input :8000, already in use"));
    EXPECT_EQ(toast.buttonTitle, QString("Open Settings"));
    // The button leads to the tab of the first port in the list: Live Notes gives NotesServer,
    // while OSC Input would give Lighting.
    EXPECT_EQ(toast.targetPreferenceTab, QString("NotesServer"));
    // The last pair shows the fallback: a listener without a tab of its own leads to General.
    const std::pair<const char*, const char*> tabs[] = {{"OSC Input", "Lighting"}, {"OSC Control", "Control"},
        {"Stage Display", "Stage Display"}, {"QLab Reply", "MediaServers"}, {"Other", "General"}};
    for (const auto& [listener, tab] : tabs)
        EXPECT_EQ(LaunchPortToast::preferenceTabFor(listener), QString(tab));
    advance(6);
    EXPECT_FALSE(s.launchPortToast());
}

}  // namespace AppStateBannersTest_cpp
