#include "WiredApp.h"

#include "app/links/RecoveredTakeFiling.h"
#include "appstate/AppState.h"
#include "cues/AppendedCueMetadata.h"
#include "cues/CueJournal.h"
#include "cues/InterruptedTakeRecovery.h"
#include "cues/EmbeddedCueMetadataStore.h"
#include "log/AlertCenter.h"
#include "log/AppNotice.h"
#include "model/SidecarCandidateURLs.h"
#include "model/SidecarData.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "recording/TakeMarks.h"
#include "support/FatDrive.h"
#include "support/HeldThreadPool.h"
#include "foundation/MainThread.h"
#include "foundation/UserFileWrites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>

namespace AppRecoveryTest_cpp {

using namespace corvallet;

namespace {

QString writeTake(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2",
                  "-c:v", "libx264", "-bf", "0", "-g", "12", "-pix_fmt", "yuv420p", "-movflags",
                  "frag_keyframe+empty_moov+default_base_moof", "-f", "mp4", "-y", path});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    return path;
}

}  // namespace

// The previous process was killed while writing a take: its marker is still
// set, its movie ends in a torn fragment and its cues are only in the recovery
// file. The next launch lists the take with its cues and clears the marker.
TEST(AppRecovery, ALaunchWithATakeMarkerRecoversTheTakeIntoTheLibrary)
{
    const QString folder = test::makeTempDir(QStringLiteral("crashed"));
    const QString take = writeTake(folder + QStringLiteral("/Hamlet_Show_1.mp4"));
    ASSERT_FALSE(take.isEmpty());
    {
        QFile movie(take);
        ASSERT_TRUE(movie.open(QIODevice::ReadWrite));
        ASSERT_TRUE(movie.resize(movie.size() - 333));  // killed mid-fragment
    }
    SidecarData cues;
    cues.showName = QStringLiteral("Hamlet");
    cues.sessionType = QStringLiteral("Show");
    cues.recordingDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (int i = 0; i < 2; ++i) {
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.videoTimestamp = 0.5 + i;
        cue.cueNumber = i + 1;
        cue.pageNumber = 1;
        cue.source = CueSource::eos;
        cue.wallClockTime = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i, Qt::UTC);
        cues.cues.append(cue);
    }
    {
        QFile recovery(EmbeddedCueMetadataStore::recoveryURL(take));
        ASSERT_TRUE(recovery.open(QIODevice::WriteOnly));
        recovery.write(*cues.encodedJSON());
    }
    ASSERT_TRUE(SidecarData::decode(*cues.encodedJSON()));

    test::WiredApp app([&](UserDefaults& defaults) { TakeMarks::mark(defaults, take); });
    // The main window's appearance picks the take up.
    app.delegate->mainWindowAppeared();

    ProjectManager& project = app.managers->projectManager();
    ASSERT_TRUE(test::waitUntil([&] {
        return std::any_of(project.recordings().begin(), project.recordings().end(),
                           [](const ProjectRecording& r) { return r.filename == QStringLiteral("Hamlet_Show_1.mp4"); });
    }, std::chrono::seconds(30)));
    EXPECT_TRUE(TakeMarks::marks(app.defaults).isEmpty());
    EXPECT_TRUE(QFile::exists(sidecarCandidateURLs(take).first()));
    EXPECT_FALSE(QFile::exists(EmbeddedCueMetadataStore::recoveryURL(take)));
    const auto latest = AppendedCueMetadata().latestVersion(take);
    ASSERT_TRUE(latest && *latest);
    EXPECT_EQ((*latest)->cues.size(), 2);
    EXPECT_TRUE(app.logHas(QStringLiteral("Auto-recovered interrupted recording Hamlet_Show_1.mp4 in %1, sidecar "
                                          "restored from recovery.")
                               .arg(folder)));
}

TEST(AppRecovery, ALaunchWithoutAMarkerRecoversNothing)
{
    test::WiredApp app;
    std::optional<QStringList> answer;
    app.delegate->recoverInterruptedTakes([&](const QStringList& takes) { answer = takes; });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->isEmpty());
    EXPECT_TRUE(app.managers->projectManager().recordings().isEmpty());
}

namespace {

VideoSample recoveryTestFrame(int index)
{
    VideoSample sample;
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 64, 48);
    for (int y = 0; y < 48; ++y)
        std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), 70, 64 * 4);
    sample.presentationTime = MediaTime{index * 24, 600};
    frame.setPresentationTime(sample.presentationTime);
    sample.image = frame;
    return sample;
}

SidecarData recoveryTestCues(const QString& show)
{
    SidecarData cues;
    cues.showName = show;
    cues.sessionType = QStringLiteral("Show");
    cues.recordingDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.videoTimestamp = 0.5;
    cue.cueNumber = 1;
    cue.pageNumber = 1;
    cue.source = CueSource::eos;
    cue.wallClockTime = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    cues.cues.append(cue);
    return cues;
}

bool recoveryTestListed(const ProjectManager& project, const QString& filename)
{
    return std::any_of(project.recordings().begin(), project.recordings().end(),
                       [&](const ProjectRecording& r) { return r.filename == filename; });
}

// The messages of the "Take Recovered" notices, in the order they came.
QStringList recoveryTestNotices(test::WiredApp& app)
{
    QStringList messages;
    for (const AppNotice& notice : app.alerts.openNotices())
        if (notice.title == QStringLiteral("Take Recovered"))
            messages.append(notice.message);
    return messages;
}

// The notice of `take`'s recovery, told by its file name and folder.
std::optional<QString> recoveryTestNoticeOf(test::WiredApp& app, const QString& take)
{
    const QString opening =
        QFileInfo(take).fileName() + QStringLiteral(" in ") + QFileInfo(take).path() + QStringLiteral(" was recovered");
    for (const QString& message : recoveryTestNotices(app))
        if (message.startsWith(opening))
            return message;
    return std::nullopt;
}

}  // namespace

// The main window is shown again while a take records (a quit cancelled at
// its prompt, a second launch, a join link): the take this process writes is
// never treated as one a crash interrupted. Its marker stays, on disk too,
// so a kill after that is still recovered at the next launch, and its
// recovery file and movie are left to the take.
TEST(AppRecovery, AWindowShownAgainDuringATakeLeavesTheTakeAlone)
{
    test::WiredApp app;
    app.delegate->mainWindowAppeared();  // the launch's showing: nothing to recover

    RecordingManager& recorder = app.managers->recordingManager();
    const QString movie = app.folder + QStringLiteral("/Show_1.mp4");
    const QString recovery = EmbeddedCueMetadataStore::recoveryURL(movie);
    RecordingManager::TakeSettings settings;
    settings.outputPath = movie;
    settings.codec = VideoCodec::h264;
    recorder.start(settings);
    for (int i = 0; i < 5; ++i)
        recorder.appendVideo(recoveryTestFrame(i));
    std::atomic<bool> reached = false;
    recorder.onWriterQueue([&] { reached = true; });
    ASSERT_TRUE(test::waitUntil([&] { return reached.load(); }));
    {
        QFile file(recovery);  // as the cue intake keeps it during the take
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*recoveryTestCues(QStringLiteral("Hamlet")).encodedJSON());
    }
    ASSERT_EQ(TakeMarks::markedTakes(app.defaults), QStringList{movie});

    app.delegate->mainWindowDisappeared();
    app.delegate->mainWindowAppeared();
    EXPECT_EQ(TakeMarks::markedTakes(app.defaults), QStringList{movie});
    std::optional<QStringList> asked;
    app.delegate->recoverInterruptedTakes([&](const QStringList& takes) { asked = takes; });
    ASSERT_TRUE(asked.has_value());
    EXPECT_TRUE(asked->isEmpty());
    ASSERT_TRUE(app.defaults.synchronize());
    EXPECT_EQ(TakeMarks::markedTakes(UserDefaults(app.defaults.filePath())), QStringList{movie});
    EXPECT_TRUE(QFile::exists(recovery));
    EXPECT_FALSE(QFile::exists(sidecarCandidateURLs(movie).first()));
    EXPECT_TRUE(recorder.isRecording());

    std::optional<std::optional<QString>> finished;
    recorder.stop([&](std::optional<QString> path) { finished = path; });
    ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(*finished, std::make_optional(movie));
    app.log.flush();
    EXPECT_FALSE(app.log.recentEntriesText(200, 200000).contains(QStringLiteral("Auto-recovered interrupted recording")));
}

// The previous run left three takes marked: two whose movies it had
// written part of, one killed before its movie got a byte. A take this run
// started meanwhile keeps its mark. The recovery brings each marked take's
// cues back into its record, tells each, and hands the two with movies to
// the library and the show, in the order of their marks.
TEST(AppRecovery, EveryTakeThePreviousRunLeftMarkedIsRecoveredAndTold)
{
    const QString folder = test::makeTempDir(QStringLiteral("crashed-takes"));
    const QString first = writeTake(folder + QStringLiteral("/Hamlet_Show_3.mp4"));
    const QString second = writeTake(folder + QStringLiteral("/Hamlet_Show_3A.mp4"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    const QString noMovie = folder + QStringLiteral("/Hamlet_Show_3B.mp4");
    const QList<QString> takes{first, second, noMovie};
    for (qsizetype i = 0; i < takes.size(); ++i) {
        SidecarData cues = recoveryTestCues(QStringLiteral("Hamlet"));
        for (qsizetype more = 0; more < i; ++more) {
            CueEvent cue = cues.cues.first();
            cue.id = QUuid::createUuid();
            cue.cueNumber = double(more + 2);
            cues.cues.append(cue);
        }
        QFile recovery(EmbeddedCueMetadataStore::recoveryURL(takes[i]));
        ASSERT_TRUE(recovery.open(QIODevice::WriteOnly));
        recovery.write(*cues.encodedJSON());
    }
    test::WiredApp app([&](UserDefaults& defaults) {
        for (const QString& take : takes)
            TakeMarks::mark(defaults, take);
    });

    // A take of this run, started before the recovery looks.
    RecordingManager& recorder = app.managers->recordingManager();
    const QString ours = app.folder + QStringLiteral("/Show_1.mp4");
    RecordingManager::TakeSettings settings;
    settings.outputPath = ours;
    settings.codec = VideoCodec::h264;
    recorder.start(settings);
    for (int i = 0; i < 5; ++i)
        recorder.appendVideo(recoveryTestFrame(i));
    std::atomic<bool> reached = false;
    recorder.onWriterQueue([&] { reached = true; });
    ASSERT_TRUE(test::waitUntil([&] { return reached.load(); }));
    ASSERT_TRUE(TakeMarks::isMarked(app.defaults, ours));

    std::optional<QStringList> recovered;
    app.delegate->recoverInterruptedTakes([&](const QStringList& found) { recovered = found; });
    ASSERT_TRUE(test::waitUntil([&] { return recovered.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(*recovered, (QStringList{first, second}));
    EXPECT_EQ(TakeMarks::markedTakes(app.defaults), QStringList{ours});
    ASSERT_TRUE(test::waitUntil(
        [&] { return TakeMarks::markedTakes(UserDefaults(app.defaults.filePath())) == QStringList{ours}; },
        std::chrono::seconds(30)));

    // Each take's cues are in its record on disk, and each was told (as its
    // own recovery landed: the notices come in no set order).
    const QStringList notices = recoveryTestNotices(app);
    ASSERT_EQ(notices.size(), 3) << notices.join(QLatin1Char('\n')).toStdString();
    QStringList told;
    for (const QString& take : takes) {
        const std::optional<QString> own = recoveryTestNoticeOf(app, take);
        ASSERT_TRUE(own) << take.toStdString() << "\n" << notices.join(QLatin1Char('\n')).toStdString();
        told.append(*own);
    }
    for (qsizetype i = 0; i < takes.size(); ++i) {
        SCOPED_TRACE(takes[i].toStdString());
        const QString record = sidecarCandidateURLs(takes[i]).first();
        QFile file(record);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const Expected<SidecarData> read = SidecarData::decode(file.readAll());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->cues.size(), i + 1);
        EXPECT_FALSE(QFile::exists(EmbeddedCueMetadataStore::recoveryURL(takes[i])));
        EXPECT_TRUE(told[i].startsWith(QFileInfo(takes[i]).fileName())) << told[i].toStdString();
        EXPECT_TRUE(told[i].contains(record)) << told[i].toStdString();
        EXPECT_TRUE(told[i].contains(QStringLiteral("%1 cues").arg(i + 1))) << told[i].toStdString();
    }
    EXPECT_TRUE(told[2].contains(QStringLiteral("its movie is missing"))) << told[2].toStdString();
    EXPECT_FALSE(QFile::exists(noMovie));
    ProjectManager& project = app.managers->projectManager();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return recoveryTestListed(project, QFileInfo(first).fileName())
                && recoveryTestListed(project, QFileInfo(second).fileName());
        },
        std::chrono::seconds(30)));
    EXPECT_FALSE(recoveryTestListed(project, QFileInfo(noMovie).fileName()));

    // This run's take is still its writer's.
    EXPECT_TRUE(recorder.isRecording());
    std::optional<std::optional<QString>> finished;
    recorder.stop([&](std::optional<QString> path) { finished = path; });
    ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(*finished, std::make_optional(ours));
}

// The previous run left two takes marked: the first on a drive that now
// hangs (a share whose server stopped answering), the second in a local
// folder. The second is recovered, filed and told while the drive still
// hangs, and joins the library then; the first is told and listed once its
// drive answers again, and the whole list comes once, after both, in the
// order of their marks.
TEST(AppRecovery, ATakeWhoseFolderHangsHoldsBackNoOtherTakesRecovery)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QString hung = writeTake(test::fatDriveFolder() + QStringLiteral("/Lear_Show_4.mp4"));
    const QString local =
        writeTake(test::makeTempDir(QStringLiteral("crashed-local")) + QStringLiteral("/Lear_Show_4A.mp4"));
    ASSERT_FALSE(hung.isEmpty());
    ASSERT_FALSE(local.isEmpty());
    for (const QString& take : {hung, local}) {
        QFile recovery(EmbeddedCueMetadataStore::recoveryURL(take));
        ASSERT_TRUE(recovery.open(QIODevice::WriteOnly));
        recovery.write(*recoveryTestCues(QStringLiteral("Lear")).encodedJSON());
    }
    test::WiredApp app([&](UserDefaults& defaults) {
        TakeMarks::mark(defaults, hung);
        TakeMarks::mark(defaults, local);
    });
    const auto recordOnDisk = [](const QString& take) -> std::optional<SidecarData> {
        QFile file(sidecarCandidateURLs(take).first());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        Expected<SidecarData> read = SidecarData::decode(file.readAll());
        return read ? std::make_optional(std::move(read).value()) : std::nullopt;
    };

    daemon.stop();
    // The drive answers again before the application goes, whatever way the
    // test ends: the first take's recovery waits on it.
    const auto driveBack = qScopeGuard([&] { daemon.resume(); });
    std::optional<QStringList> recovered;
    // What the main window hands the library, one take as each lands.
    QStringList listed;
    app.delegate->recoverInterruptedTakes([&](const QStringList& found) { recovered = found; },
                                          [&](const QString& take) { listed.append(take); });
    EXPECT_TRUE(test::waitUntil([&] { return recoveryTestNoticeOf(app, local).has_value(); },
                                std::chrono::seconds(60)))
        << "the local take was not told while the other take's drive hung; told: "
        << recoveryTestNotices(app).join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(recoveryTestNoticeOf(app, hung));
    EXPECT_FALSE(recovered.has_value());
    EXPECT_EQ(listed, QStringList{local});
    if (const std::optional<QString> told = recoveryTestNoticeOf(app, local))
        EXPECT_TRUE(told->contains(sidecarCandidateURLs(local).first())) << told->toStdString();
    // Looked at without ending the test: its end waits for the drive.
    const std::optional<SidecarData> localRecord = recordOnDisk(local);
    EXPECT_TRUE(localRecord && localRecord->cues.size() == 1);
    // Its mark is gone on disk while the other's recovery still waits, which
    // keeps its own.
    EXPECT_TRUE(test::waitUntil([&] {
        return TakeMarks::markedTakes(UserDefaults(app.defaults.filePath())) == QStringList{hung};
    }, std::chrono::seconds(60)))
        << TakeMarks::markedTakes(UserDefaults(app.defaults.filePath())).join(QLatin1Char(' ')).toStdString();

    daemon.resume();
    ASSERT_TRUE(test::waitUntil([&] { return recovered.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(*recovered, (QStringList{hung, local}));
    EXPECT_EQ(listed, (QStringList{local, hung}));
    const std::optional<QString> told = recoveryTestNoticeOf(app, hung);
    ASSERT_TRUE(told) << recoveryTestNotices(app).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(told->contains(sidecarCandidateURLs(hung).first())) << told->toStdString();
    const std::optional<SidecarData> hungRecord = recordOnDisk(hung);
    ASSERT_TRUE(hungRecord);
    EXPECT_EQ(hungRecord->cues.size(), 1);
    EXPECT_EQ(recoveryTestNotices(app).size(), 2);
    EXPECT_TRUE(TakeMarks::marks(app.defaults).isEmpty());
    QThreadPool::globalInstance()->waitForDone();
}

// The previous run was killed during a take on a FAT drive: the take's
// recovery file holds its record from before its cues, its journal the 4
// cues the application called recorded (written by the cue intake's
// journal). The next launch finds the drive mounted with direct_io, whose
// read at a file's end fails (EPERM) after the file's bytes came: no file
// of the take is taken for empty. The 4 cues read before the error are
// saved beside the take, the log and the notice name the file that could
// not be read and say the take is recovered again, and the take keeps its
// mark, its recovery file and its journal. A launch after that, the drive
// read whole, recovers the take with all 4 cues, in the movie too, and
// releases its mark.
TEST(AppRecovery, ATakeWhoseFilesCannotBeReadWholeKeepsWhatWasReadAndItsMarkUntilTheyCan)
{
    // The re-run's mount namespace; the take's drive is one of its own.
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatImageMount drive(QStringLiteral("failing-reads"));
    ASSERT_TRUE(drive.mount(QStringLiteral("rw+"))) << drive.failure().toStdString();
    const QString take = writeTake(drive.folder() + QStringLiteral("/Lear_Show_7.mp4"));
    ASSERT_FALSE(take.isEmpty());
    const QString recovery = EmbeddedCueMetadataStore::recoveryURL(take);
    const QString journalPath = CueJournal::pathFor(recovery);
    SidecarData record = recoveryTestCues(QStringLiteral("Lear"));
    record.cues.clear();
    {
        QFile file(recovery);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.write(*record.encodedJSON()) > 0);
    }
    QList<QUuid> recorded;
    {
        CueJournal journal(mainThreadScheduler());
        journal.open(journalPath, record);
        int answered = 0;
        for (int i = 0; i < 4; ++i) {
            CueEvent cue = recoveryTestCues(QStringLiteral("Lear")).cues.first();
            cue.videoTimestamp = 0.2 + 0.3 * i;
            cue.cueNumber = i + 1;
            recorded.append(cue.id);
            journal.appendCue(cue, [&](const Expected<void>& written) { answered += written ? 1 : 0; });
        }
        ASSERT_TRUE(test::waitUntil([&] { return answered == 4; }, std::chrono::seconds(30)));
        journal.close();
    }
    const auto cuesIn = [](const std::optional<SidecarData>& read) {
        QList<QUuid> ids;
        if (read)
            for (const CueEvent& cue : read->cues)
                ids.append(cue.id);
        std::sort(ids.begin(), ids.end(), [](const QUuid& a, const QUuid& b) { return a.toString() < b.toString(); });
        return ids;
    };
    std::sort(recorded.begin(), recorded.end(), [](const QUuid& a, const QUuid& b) { return a.toString() < b.toString(); });
    const auto recordBeside = [&]() -> std::optional<SidecarData> {
        QFile file(sidecarCandidateURLs(take).first());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        Expected<SidecarData> read = SidecarData::decode(file.readAll());
        return read ? std::make_optional(std::move(read).value()) : std::nullopt;
    };

    ASSERT_TRUE(drive.mount(QStringLiteral("rw+,direct_io"))) << drive.failure().toStdString();
    QString settings;
    {
        test::WiredApp app([&](UserDefaults& defaults) { TakeMarks::mark(defaults, take); });
        settings = app.defaults.filePath();
        std::optional<QStringList> recovered;
        app.delegate->recoverInterruptedTakes([&](const QStringList& takes) { recovered = takes; });
        ASSERT_TRUE(test::waitUntil([&] { return recovered.has_value(); }, std::chrono::seconds(60)));
        const std::optional<QString> notice = recoveryTestNoticeOf(app, take);
        ASSERT_TRUE(notice.has_value()) << recoveryTestNotices(app).join(QLatin1Char('\n')).toStdString();
        std::printf("told: %s\n", qPrintable(*notice));
        EXPECT_TRUE(notice->contains(journalPath)) << notice->toStdString();
        EXPECT_TRUE(notice->contains(QStringLiteral(" 4 cues and 0 notes read before the error"))) << notice->toStdString();
        EXPECT_TRUE(notice->contains(QStringLiteral("it is recovered again at the next launch"))) << notice->toStdString();
        EXPECT_FALSE(notice->contains(QStringLiteral("video only"))) << notice->toStdString();
        EXPECT_TRUE(app.logHas(QStringLiteral("Auto-recover: Lear_Show_7.mp4 in %1 could not be read whole")
                                   .arg(drive.folder())));
        EXPECT_TRUE(app.logHas(QStringLiteral("it is read again at the next launch")));
        app.log.flush();
        EXPECT_FALSE(app.log.recentEntriesText(200, 200000).contains(QStringLiteral("no recovery sidecar found")));
        EXPECT_EQ(TakeMarks::markedTakes(app.defaults), QStringList{take});
        EXPECT_TRUE(test::waitUntil([&] { return TakeMarks::markedTakes(UserDefaults(settings)) == QStringList{take}; },
                                    std::chrono::seconds(30)));
    }
    // What the launch left on the drive, read whole.
    ASSERT_TRUE(drive.mount(QStringLiteral("rw+"))) << drive.failure().toStdString();
    EXPECT_TRUE(QFileInfo::exists(recovery));
    EXPECT_TRUE(QFileInfo::exists(journalPath));
    EXPECT_EQ(cuesIn(recordBeside()), recorded);

    test::WiredApp next([&](UserDefaults& defaults) {
        for (const TakeMarks::Mark& mark : TakeMarks::marks(UserDefaults(settings)))
            TakeMarks::mark(defaults, mark.take);
    });
    ASSERT_EQ(TakeMarks::markedTakes(next.defaults), QStringList{take});
    std::optional<QStringList> recovered;
    next.delegate->recoverInterruptedTakes([&](const QStringList& takes) { recovered = takes; });
    ASSERT_TRUE(test::waitUntil([&] { return recovered.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(*recovered, QStringList{take});
    const std::optional<QString> notice = recoveryTestNoticeOf(next, take);
    ASSERT_TRUE(notice.has_value());
    EXPECT_TRUE(notice->contains(QStringLiteral(" 4 cues and 0 notes (4 from its journal) are saved beside it")))
        << notice->toStdString();
    EXPECT_TRUE(notice->contains(QStringLiteral("and in the movie."))) << notice->toStdString();
    EXPECT_TRUE(TakeMarks::markedTakes(next.defaults).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(recovery));
    EXPECT_FALSE(QFileInfo::exists(journalPath));
    EXPECT_EQ(cuesIn(recordBeside()), recorded);
    const QString copy = test::copyOffFatDrive(take, test::makeTempDir(QStringLiteral("read-back")));
    ASSERT_FALSE(copy.isEmpty());
    const auto latest = AppendedCueMetadata().latestVersion(copy);
    ASSERT_TRUE(latest);
    EXPECT_EQ(cuesIn(*latest), recorded);
}

// The threads of this process named `name`.
int threadsNamed(const QByteArray& name)
{
    int found = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++found;
    }
    return found;
}

constexpr const char* kKilledRecoveryTake = "CORVALLET_KILLED_RECOVERY_TAKE";

// The child of the case below: a launch that recovers the take its previous
// run left marked, killed by its parent while that recovery waits on the
// take's drive.
TEST(AppRecoveryKilledChild, DISABLED_RecoversTheMarkedTakeUntilKilled)
{
    const QString take = qEnvironmentVariable(kKilledRecoveryTake);
    ASSERT_FALSE(take.isEmpty());
    test::WiredApp app([&](UserDefaults& defaults) { TakeMarks::mark(defaults, take); });
    std::printf("settings=%s\n", qPrintable(app.defaults.filePath()));
    std::fflush(stdout);
    app.delegate->recoverInterruptedTakes();
    // Killed from outside, at the latest when its parent's case ends.
    while (true)
        test::runEventsFor(std::chrono::hours(1));
}

// A launch is killed while it recovers a take whose drive does not answer
// (the fusefat daemon stopped; a person ends the application that seems
// hung): the take keeps its mark on disk, with its recovery counted, and
// the next launch, its drive answering, recovers it whole and releases it.
TEST(AppRecovery, AKillDuringATakesRecoveryLeavesTheTakeMarked)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QString take = writeTake(test::fatDriveFolder() + QStringLiteral("/Lear_Show_8.mp4"));
    ASSERT_FALSE(take.isEmpty());
    {
        QFile recovery(EmbeddedCueMetadataStore::recoveryURL(take));
        ASSERT_TRUE(recovery.open(QIODevice::WriteOnly));
        ASSERT_TRUE(recovery.write(*recoveryTestCues(QStringLiteral("Lear")).encodedJSON()) > 0);
    }
    daemon.stop();
    const auto driveBack = qScopeGuard([&] { daemon.resume(); });
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kKilledRecoveryTake), take);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=AppRecoveryKilledChild.DISABLED_RecoversTheMarkedTakeUntilKilled")});
    ASSERT_TRUE(child.waitForStarted(30000));
    const auto childGone = qScopeGuard([&] {
        child.kill();
        daemon.resume();
        child.waitForFinished(60000);
    });
    QByteArray output;
    QString settings;
    // Its recovery's thread waits on the drive: the kill comes in the midst
    // of the take's recovery.
    const QString tasks = QStringLiteral("/proc/%1/task").arg(child.processId());
    const auto recovering = [&] {
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "take-recovery")
                return true;
        }
        return false;
    };
    ASSERT_TRUE(test::waitUntil(
        [&] {
            child.waitForReadyRead(10);
            output += child.readAll();
            const qsizetype at = output.indexOf("settings=");
            const qsizetype end = at < 0 ? -1 : output.indexOf('\n', at);
            if (end > at)
                settings = QString::fromLocal8Bit(output.mid(at + 9, end - at - 9));
            return !settings.isEmpty() && recovering();
        },
        std::chrono::seconds(120)))
        << output.toStdString();
    child.kill();
    daemon.resume();
    ASSERT_TRUE(child.waitForFinished(60000));

    const QList<TakeMarks::Mark> left = TakeMarks::marks(UserDefaults(settings));
    ASSERT_EQ(left.size(), 1) << "the take lost its mark";
    EXPECT_EQ(left.first().take, take);
    EXPECT_EQ(left.first().recoveriesBegun, 1);

    test::WiredApp next([&](UserDefaults& defaults) {
        for (const TakeMarks::Mark& mark : TakeMarks::marks(UserDefaults(settings)))
            TakeMarks::mark(defaults, mark.take);
    });
    std::optional<QStringList> recovered;
    next.delegate->recoverInterruptedTakes([&](const QStringList& takes) { recovered = takes; });
    ASSERT_TRUE(test::waitUntil([&] { return recovered.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(*recovered, QStringList{take});
    QFile beside(sidecarCandidateURLs(take).first());
    ASSERT_TRUE(beside.open(QIODevice::ReadOnly)) << "the take's record was not restored";
    const Expected<SidecarData> record = SidecarData::decode(beside.readAll());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->cues.size(), 1);
    EXPECT_TRUE(TakeMarks::markedTakes(next.defaults).isEmpty());
}

// The application goes while a take's recovery still waits on its hung
// drive (a quit waits for it only within its bound: it counts among the take
// files still being written). Once the drive answers the recovery ends its
// work on the take's folder without a touch of the gone application (its
// log, its wiring) and without an answer to it.
TEST(AppRecovery, ARecoveryStillWaitingOnItsFolderAtTheQuitTouchesNothingOfTheGoneApplication)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QString hung = writeTake(test::fatDriveFolder() + QStringLiteral("/Lear_Show_5.mp4"));
    ASSERT_FALSE(hung.isEmpty());
    {
        QFile recovery(EmbeddedCueMetadataStore::recoveryURL(hung));
        ASSERT_TRUE(recovery.open(QIODevice::WriteOnly));
        recovery.write(*recoveryTestCues(QStringLiteral("Lear")).encodedJSON());
    }
    // Kept in place once gone, so a thread that still used it would find
    // what its end left (an emptied log) rather than another object.
    std::optional<test::WiredApp> app;
    app.emplace([&](UserDefaults& defaults) { TakeMarks::mark(defaults, hung); });
    ASSERT_EQ(threadsNamed("take-recovery"), 0);

    daemon.stop();
    const auto driveBack = qScopeGuard([&] { daemon.resume(); });
    bool answered = false;
    QStringList listed;
    app->delegate->recoverInterruptedTakes([&](const QStringList&) { answered = true; },
                                           [&](const QString& take) { listed.append(take); });
    ASSERT_TRUE(test::waitUntil([] { return threadsNamed("take-recovery") == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(UserFileWrites::shared().pending(),
              QStringList{QStringLiteral("Lear_Show_5.mp4 in ") + test::fatDriveFolder()});
    const QString settings = app->defaults.filePath();
    app.reset();
    // The take was never told: the next launch offers it again.
    EXPECT_EQ(TakeMarks::markedTakes(UserDefaults(settings)), QStringList{hung});

    daemon.resume();
    ASSERT_TRUE(test::waitUntil([] { return threadsNamed("take-recovery") == 0; }, std::chrono::seconds(60)));
    // What it sent the main thread has arrived.
    EXPECT_TRUE(test::waitUntil([] { return UserFileWrites::shared().idle(); }));
    test::processEvents();
    EXPECT_FALSE(answered);
    EXPECT_TRUE(listed.isEmpty());
    QFile record(sidecarCandidateURLs(hung).first());
    ASSERT_TRUE(record.open(QIODevice::ReadOnly)) << "the recovery did not finish its take";
    const Expected<SidecarData> read = SidecarData::decode(record.readAll());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->cues.size(), 1);

    // The next launch, its drive answering: the take's files were recovered
    // by the thread the quit left, and the retry tells what they hold.
    test::WiredApp next([&](UserDefaults& defaults) {
        for (const TakeMarks::Mark& mark : TakeMarks::marks(UserDefaults(settings)))
            TakeMarks::mark(defaults, mark.take);
    });
    std::optional<QStringList> recovered;
    next.delegate->recoverInterruptedTakes([&](const QStringList& takes) { recovered = takes; });
    ASSERT_TRUE(test::waitUntil([&] { return recovered.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(*recovered, QStringList{hung});
    const std::optional<QString> notice = recoveryTestNoticeOf(next, hung);
    ASSERT_TRUE(notice.has_value());
    EXPECT_TRUE(notice->contains(QStringLiteral(" 1 cues and 0 notes are saved beside it"))) << notice->toStdString();
    EXPECT_TRUE(notice->contains(QStringLiteral("and in the movie."))) << notice->toStdString();
    EXPECT_TRUE(TakeMarks::markedTakes(next.defaults).isEmpty());
}

// Every thread of the pool is busy (work held by a folder that does not
// answer): the launch's recovery waits for none of them.
TEST(AppRecovery, TheRecoveryWaitsForNoThreadOfThePool)
{
    const QString take =
        writeTake(test::makeTempDir(QStringLiteral("crashed-pool")) + QStringLiteral("/Lear_Show_6.mp4"));
    ASSERT_FALSE(take.isEmpty());
    {
        QFile recovery(EmbeddedCueMetadataStore::recoveryURL(take));
        ASSERT_TRUE(recovery.open(QIODevice::WriteOnly));
        recovery.write(*recoveryTestCues(QStringLiteral("Lear")).encodedJSON());
    }
    test::WiredApp app([&](UserDefaults& defaults) { TakeMarks::mark(defaults, take); });
    std::optional<QStringList> recovered;
    {
        test::HeldThreadPool held;
        app.delegate->recoverInterruptedTakes([&](const QStringList& found) { recovered = found; });
        EXPECT_TRUE(test::waitUntil([&] { return recovered.has_value(); }, std::chrono::seconds(60)))
            << "the recovery waited for the pool";
    }
    EXPECT_EQ(recovered, std::make_optional(QStringList{take}));
    EXPECT_TRUE(recoveryTestNoticeOf(app, take).has_value());
}

// The recovered take joins the show it was recorded in, not the one open
// when the recovery ends: it waits for its own show to be opened.
TEST(AppRecovery, ARecoveredTakeJoinsTheShowItWasRecordedIn)
{
    const QString folder = test::makeTempDir(QStringLiteral("crashed-show"));
    const QString take = writeTake(folder + QStringLiteral("/Hamlet_Show_2.mp4"));
    ASSERT_FALSE(take.isEmpty());
    const QString hamlet = folder + QStringLiteral("/Hamlet.qvshow");
    const QString othello = folder + QStringLiteral("/Othello.qvshow");

    test::WiredApp app([&](UserDefaults& defaults) {
        TakeMarks::mark(defaults, take);
        TakeMarks::noteProject(defaults, take, hamlet);
    });
    ProjectManager& project = app.managers->projectManager();
    AppState& state = app.managers->appState();
    ASSERT_TRUE(project.writeProject(project.buildProject(state), QUrl::fromLocalFile(hamlet)));
    project.createProject(QUrl::fromLocalFile(othello), {}, state);
    ASSERT_EQ(project.projectURL(), std::make_optional(QUrl::fromLocalFile(othello)));

    std::optional<QStringList> recovered;
    app.delegate->recoverInterruptedTakes([&](const QStringList& takes) { recovered = takes; });
    ASSERT_TRUE(test::waitUntil([&] { return recovered.has_value(); }, std::chrono::seconds(30)));
    ASSERT_EQ(*recovered, QStringList{take});
    // Either it went into the open show, or it waits for its own.
    ASSERT_TRUE(test::waitUntil([&] {
        return recoveryTestListed(project, QStringLiteral("Hamlet_Show_2.mp4"))
               || app.delegate->recoveredTakes().waitingCount() == 1;
    }, std::chrono::seconds(30)));
    EXPECT_FALSE(recoveryTestListed(project, QStringLiteral("Hamlet_Show_2.mp4")));

    project.openProject(QUrl::fromLocalFile(hamlet), state, false);
    ASSERT_EQ(project.projectURL(), std::make_optional(QUrl::fromLocalFile(hamlet)));
    EXPECT_TRUE(test::waitUntil([&] { return recoveryTestListed(project, QStringLiteral("Hamlet_Show_2.mp4")); },
                                std::chrono::seconds(30)));
    EXPECT_EQ(app.delegate->recoveredTakes().waitingCount(), 0);
}

// A take started in this run notes the show it belongs to beside its mark.
TEST(AppRecovery, ATakeNotesItsShowBesideItsMarker)
{
    test::WiredApp app;
    const QString show = app.folder + QStringLiteral("/Lear.qvshow");
    app.managers->projectManager().createProject(QUrl::fromLocalFile(show), {}, app.managers->appState());
    RecordingManager& recorder = app.managers->recordingManager();
    RecordingManager::TakeSettings settings;
    settings.outputPath = app.folder + QStringLiteral("/Lear_Show_1.mp4");
    settings.codec = VideoCodec::h264;
    recorder.start(settings);
    std::atomic<bool> reached = false;
    recorder.onWriterQueue([&] { reached = true; });
    ASSERT_TRUE(test::waitUntil([&] { return reached.load(); }));

    // As the next launch reads it (looked at only: this copy writes nothing).
    const UserDefaults onDisk(app.defaults.filePath());
    const QList<TakeMarks::Mark> marks = TakeMarks::marks(onDisk);
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks.first().take, settings.outputPath);
    EXPECT_TRUE(marks.first().projectKnown);
    EXPECT_EQ(marks.first().project, std::make_optional(show));

    std::optional<std::optional<QString>> finished;
    recorder.stop([&](std::optional<QString> path) { finished = path; });
    ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }, std::chrono::seconds(30)));
}

}  // namespace AppRecoveryTest_cpp
