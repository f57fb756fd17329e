// The statistics page offscreen over a real project document: files found on
// a worker, each take's read held until the test lets it go.
#include "ui/projectstats/ProjectStatisticsView.h"

#include "foundation/UserDefaults.h"
#include "foundation/Bookmark.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "project/ProjectRecording.h"

#include "support/FatDrive.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace corvallet {
namespace ProjectStatisticsViewTest_cpp {

namespace {

// Reads wait until released.
struct HeldReads {
    // Guards open and the lookup in read(). The tests fill answers without taking it, so they must
    // do so before a view can start a read.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    QHash<QString, ProjectStatisticsCache::Cached> answers;

    // Blocks the calling pool thread until release() has run. A name missing from answers still
    // yields an engaged optional holding a default Cached, not nullopt.
    std::optional<ProjectStatisticsCache::Cached> read(const ProjectStatisticsLoader::TakeSource& source)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers spurious wakeups and also a release() that came first, in which
        // case the read passes straight through.
        changed.wait(lock, [this] { return open; });
        return answers.value(source.name);
    }
    // One-way: nothing sets open back to false, so reads started after this return at once. The
    // hide and show test relies on that for its second load.
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// Member order matters: defaults builds its path from folder, and project takes defaults and
// secrets, so those come first. Tests declare the rig before the view, so the view is destroyed
// while the pool, cache and project still exist.
struct StatsRig {
    QString folder = test::makeTempDir(QStringLiteral("project-stats"));
    UserDefaults defaults{folder + QStringLiteral("/d.json")};
    SecretStore secrets;
    ProjectManager project{defaults, secrets};
    QThreadPool pool;
    std::shared_ptr<HeldReads> reads = std::make_shared<HeldReads>();
    ProjectStatisticsCache cache;

    // The rig writes no Show.qvshow. The URL places the project in folder, the same directory
    // where take() puts its files.
    StatsRig() { project.setProjectURL(QUrl::fromLocalFile(folder + QStringLiteral("/Show.qvshow"))); }
    ~StatsRig()
    {
        // Release has to precede the wait. A test that leaves early through a failed ASSERT may
        // still have reads blocked on the gate, and waitForDone() would then never return. The
        // wait keeps workers from outliving the cache.
        reads->release();
        pool.waitForDone();
    }

    ProjectStatisticsLoader::Options options()
    {
        ProjectStatisticsLoader::Options o;
        o.pool = &pool;
        o.cache = &cache;
        // The read function holds its own shared_ptr, so the gate lives as long as any copy of
        // that function, independent of the rig.
        auto held = reads;
        o.read = [held](const ProjectStatisticsLoader::TakeSource& s) { return held->read(s); };
        return o;
    }

    // Builds a recording entry and, when onDisk is set, a matching file in the project folder. The
    // size is only what the entry claims: the file written holds five bytes.
    ProjectRecording take(const QString& name, bool onDisk, qint64 size = 1000)
    {
        ProjectRecording r;
        r.filename = name;
        r.relativePath = name;
        r.size = size;
        r.recordingDate = QDateTime(QDate(2025, 3, 4), QTime(19, 30), Qt::LocalTime);
        if (onDisk) {
            QFile f(folder + QLatin1Char('/') + name);
            // EXPECT rather than ASSERT, because a fatal assertion needs a function returning
            // void.
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("movie");
        }
        return r;
    }
};

void showView(ProjectStatisticsView& view)
{
    // Must be set before show(), so the view gets its show handling without a window appearing.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(800, 900);
    view.show();
}

TEST(ProjectStatisticsView, NoRecordingsShowsOnlyTheEmptyState)
{
    StatsRig rig;
    ProjectStatisticsView view(&rig.project, nullptr, nullptr, rig.options());
    showView(view);
    ASSERT_TRUE(test::waitUntil([&] { return view.showsEmptyState(); }));
    ASSERT_NE(view.loader(), nullptr);
    EXPECT_EQ(view.loader()->total(), 0);
    EXPECT_EQ(view.tableRowCount(), 0);
}

// The gate is never opened here. The settled figures therefore show that missing files start no
// read that the page would have to wait for.
TEST(ProjectStatisticsView, TakesWithoutFilesAreNotFoundAndNothingWaits)
{
    StatsRig rig;
    rig.project.setRecordings({rig.take(QStringLiteral("Gone_1.mov"), false, 700), rig.take(QStringLiteral("Gone_2.mov"), false, 300)});
    ProjectStatisticsView view(&rig.project, nullptr, nullptr, rig.options());
    showView(view);
    ASSERT_TRUE(test::waitUntil([&] { return view.tableRowCount() == 2; }));
    EXPECT_EQ(view.loader()->total(), 0);
    EXPECT_EQ(view.tileValue("RECORDINGS"), "2");
    EXPECT_EQ(view.tileCaption("RECORDINGS"), "2 not found");
    EXPECT_EQ(view.tileValue("RECORDED TIME"), "0:00:00");
    EXPECT_EQ(view.tileCaption("RECORDED TIME"), " ");
    // The entries claim 700 + 300 = 1000 bytes though neither file exists, so the figure comes
    // from the recorded sizes and not from the disk.
    EXPECT_EQ(view.tileValue("DISK USED"), "1 KB");
    EXPECT_EQ(view.rowValue("TAKE LENGTH", "Longest"), QString::fromUtf16(u"Calculating\u2026"));
    EXPECT_EQ(view.rowValue("CUES BY SOURCE", "None"), "No cue files found");
    EXPECT_EQ(view.rowValue("STORAGE", "Not found"), "2 of 2");
    EXPECT_EQ(view.rowValue("STORAGE", "Video folder"), "Beside the project file");
    EXPECT_EQ(view.rowValue("SESSIONS", "Unknown"), "2");
    // mid(1) leaves the first column out of the comparison; the rest are name, length, cues and
    // notes.
    EXPECT_EQ(view.tableRow(0).mid(1), (QStringList{"Gone_1.mov", "not found", "-", "-"}));
    EXPECT_EQ(view.headerText(), "Read from the recordings and their cue files. Nothing is changed.");
}

TEST(ProjectStatisticsView, FiguresFillInAsTheReadsFinish)
{
    StatsRig rig;
    rig.project.setRecordings({rig.take(QStringLiteral("Tech_1.mov"), true), rig.take(QStringLiteral("Show_1.mov"), true),
                               rig.take(QStringLiteral("Gone.mov"), false)});
    // The external folder does not exist, yet both files on disk must still be found beside the
    // project, giving a total of 2 below.
    rig.project.setExternalVideoFolder(QUrl::fromLocalFile(rig.folder + QStringLiteral("/nowhere")));
    ProjectStatisticsCache::Cached tech;
    tech.duration = 3725.4;
    tech.sessionType = QStringLiteral("Tech");
    tech.cues = QMap<CueSource, int>{{CueSource::qlab, 3}, {CueSource::disguise, 2}};
    tech.notes = QMap<QString, int>{{QStringLiteral("Sound"), 1}, {QStringLiteral("Lighting"), 1}};
    tech.hasTimecode = true;
    ProjectStatisticsCache::Cached show;
    show.duration = 7200;
    show.sessionType = QStringLiteral("Show");
    show.cues = QMap<CueSource, int>{{CueSource::eos, 4}};
    show.notes = QMap<QString, int>{{QStringLiteral("Lighting"), 2}};
    // Keys must equal the take's file name, since read() looks answers up by source name.
    rig.reads->answers = {{QStringLiteral("Tech_1.mov"), tech}, {QStringLiteral("Show_1.mov"), show}};

    ProjectStatisticsView view(&rig.project, nullptr, nullptr, rig.options());
    showView(view);
    ASSERT_TRUE(test::waitUntil([&] { return view.tableRowCount() == 3 && view.loader()->total() == 2; }));
    test::processEvents();
    // While the reads are held.
    EXPECT_EQ(view.headerText(), QString::fromUtf16(u"Calculating\u2026 0 of 2 recordings"));
    EXPECT_EQ(view.tileValue("CUES RECORDED"), QString::fromUtf16(u"Calculating\u2026"));
    EXPECT_EQ(view.rowValue("CUES BY SOURCE", "None"), QString::fromUtf16(u"Calculating\u2026"));
    EXPECT_EQ(view.tableRow(0)[2], QString::fromUtf16(u"\u2026"));

    rig.reads->release();
    // The loader's count, the tiles and the header are waited for separately, so the checks below
    // don't depend on which is updated first.
    ASSERT_TRUE(test::waitUntil([&] { return view.loader()->done() == 2 && view.tileValue("CUES RECORDED") == "9"; }));
    ASSERT_TRUE(test::waitUntil([&] { return !view.headerText().startsWith(QString::fromUtf16(u"Calculating")); }));
    // 3725.4 + 7200 = 10925.4 seconds, shown as 3:02:05. The average divides by the two takes
    // read, not all three: 5462.7 seconds, rounded up to 1:31:03.
    EXPECT_EQ(view.tileValue("RECORDED TIME"), "3:02:05");
    EXPECT_EQ(view.tileCaption("RECORDED TIME"), "average 1:31:03");
    EXPECT_EQ(view.tileCaption("CUES RECORDED"), "busiest: Tech_1.mov (5)");
    EXPECT_EQ(view.tileValue("NOTES"), "4");
    EXPECT_EQ(view.tileCaption("NOTES"), "in 2 takes");
    EXPECT_EQ(view.tileCaption("TIMECODE"), "take with timecode");
    EXPECT_EQ(view.tileCaption("RECORDINGS"), "1 not found");
    // Ordered by count: 4 from eos, 3 from qlab, 2 from disguise.
    EXPECT_EQ(view.rowLabels("CUES BY SOURCE"), (QStringList{"Lighting", "QLab", "Media servers"}));
    EXPECT_EQ(view.rowValue("CUES BY SOURCE", "Media servers"), "2");
    // Departments by count, then name.
    EXPECT_EQ(view.rowLabels("NOTES BY DEPARTMENT"), (QStringList{"Lighting", "Sound"}));
    // Each session type has one take, so counts cannot decide this order. Gone.mov was never read
    // and falls under Unknown.
    EXPECT_EQ(view.rowLabels("SESSIONS"), (QStringList{"Show", "Tech", "Unknown"}));
    EXPECT_EQ(view.rowValue("TAKE LENGTH", "Longest"), "2:00:00  Show_1.mov");
    EXPECT_EQ(view.rowValue("STORAGE", "Video folder"), rig.folder + QStringLiteral("/nowhere  (not found)"));
    EXPECT_EQ(view.tableRow(0).mid(1), (QStringList{"Tech_1.mov", "1:02:05", "5", "2"}));
    EXPECT_EQ(view.tableRow(2).mid(1), (QStringList{"Gone.mov", "not found", "-", "-"}));
    // rowValue() returns an optional, which tells an absent row from one with empty text.
    EXPECT_FALSE(view.rowValue("CLOUD", "Members").has_value());
}

// An earlier take recorded on a drive that stops answering: the page lists
// it not found and reads the take beside the project.
TEST(ProjectStatisticsView, ATakeOnAHungDriveLeavesTheOtherTakesRead)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    StatsRig rig;
    const QString away = test::fatDriveFolder() + QStringLiteral("/Away_1.mov");
    {
        QFile file(away);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("movie");
    }
    // Passed as not on disk because the file is on the drive, not in the project folder; the
    // bookmark is what leads to it.
    ProjectRecording onDrive = rig.take(QStringLiteral("Away_1.mov"), false);
    onDrive.bookmarkData = Bookmark::create(away).value_or(QByteArray());
    ASSERT_FALSE(onDrive.bookmarkData.isEmpty());
    rig.project.setRecordings({onDrive, rig.take(QStringLiteral("Show_1.mov"), true)});
    ProjectStatisticsCache::Cached show;
    show.duration = 7200;
    rig.reads->answers = {{QStringLiteral("Show_1.mov"), show}};
    rig.reads->release();

    // Only now may the drive stop: writing the file and creating its bookmark both needed it to
    // answer.
    daemon.stop();
    // Covers an early exit from a failed ASSERT. Declared after the rig, it runs before the rig's
    // destructor waits for the pool, where a worker stuck on the drive could block. On the normal
    // path resume() is called twice.
    const auto back = qScopeGuard([&] { daemon.resume(); });
    ProjectStatisticsView view(&rig.project, nullptr, nullptr, rig.options());
    showView(view);
    ASSERT_TRUE(test::waitUntil([&] { return view.loader() && view.loader()->total() == 1 && view.loader()->done() == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return !view.headerText().startsWith(QString::fromUtf16(u"Calculating")); }));
    EXPECT_EQ(view.tileValue("RECORDED TIME"), "2:00:00");
    EXPECT_EQ(view.tileCaption("RECORDINGS"), "1 not found");
    daemon.resume();
}

TEST(ProjectStatisticsView, HidingCancelsTheReadAndAChangedCountReloads)
{
    StatsRig rig;
    rig.project.setRecordings({rig.take(QStringLiteral("A.mov"), true)});
    ProjectStatisticsCache::Cached a;
    a.duration = 60;
    rig.reads->answers = {{QStringLiteral("A.mov"), a}, {QStringLiteral("B.mov"), a}};
    ProjectStatisticsView view(&rig.project, nullptr, nullptr, rig.options());
    showView(view);
    // Waiting for a total of 1 makes sure a load is under way before hiding, otherwise there would
    // be nothing to cancel.
    ASSERT_TRUE(test::waitUntil([&] { return view.loader() && view.loader()->total() == 1; }));
    view.hide();
    rig.reads->release();
    // Let the worker finish, then deliver whatever it posted. Without both steps a count of 0
    // could just mean the result had not arrived yet.
    rig.pool.waitForDone();
    test::processEvents();
    EXPECT_EQ(view.loader()->done(), 0);  // the cancelled read applied nothing

    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return view.loader()->done() == 1; }));
    QList<ProjectRecording> two = rig.project.recordings();
    two.append(rig.take(QStringLiteral("B.mov"), true));
    // Nothing is called on the view: the visible page has to notice the new list itself. Two takes
    // of 60 seconds then give 0:02:00.
    rig.project.setRecordings(two);
    ASSERT_TRUE(test::waitUntil([&] { return view.loader()->total() == 2 && view.loader()->done() == 2; }));
    ASSERT_TRUE(test::waitUntil([&] { return view.tileValue("RECORDED TIME") == "0:02:00"; }));
}

TEST(ProjectStatisticsView, DateRangeAndNameCountOrder)
{
    const QDateTime morning(QDate(2024, 5, 1), QTime(9, 0));
    EXPECT_EQ(ProjectStatisticsView::dateRangeText(std::nullopt, morning), QStringLiteral(" "));
    // Hours apart on one day: one date; on two days: both, joined by " to ".
    const QString oneDay = ProjectStatisticsView::dateRangeText(morning, morning.addSecs(6 * 3600));
    EXPECT_FALSE(oneDay.contains(QStringLiteral(" to ")));
    // Comparing with oneDay instead of a literal date keeps the check independent of the locale's
    // date format.
    const QString twoDays = ProjectStatisticsView::dateRangeText(morning, morning.addDays(1));
    EXPECT_TRUE(twoDays.startsWith(oneDay + QStringLiteral(" to "))) << twoDays.toStdString();
    // Props and Sound tie at 2 and are given in reverse, so the name has to break the tie.
    const QList<QPair<QString, int>> sorted = ProjectStatisticsView::sortNameCountPairs(
        {{QStringLiteral("Sound"), 2}, {QStringLiteral("Cast"), 5}, {QStringLiteral("Props"), 2}});
    EXPECT_EQ(sorted, (QList<QPair<QString, int>>{{QStringLiteral("Cast"), 5}, {QStringLiteral("Props"), 2},
                                                  {QStringLiteral("Sound"), 2}}));
}

}  // namespace

}  // namespace ProjectStatisticsViewTest_cpp
}  // namespace corvallet
