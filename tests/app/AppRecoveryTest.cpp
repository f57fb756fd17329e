#include "WiredApp.h"

#include "cues/AppendedCueMetadata.h"
#include "cues/EmbeddedCueMetadataStore.h"
#include "model/SidecarCandidateURLs.h"
#include "model/SidecarData.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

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

    test::WiredApp app([&](UserDefaults& defaults) {
        defaults.set(QString::fromLatin1(RecordingManager::kInProgressPathKey), take);
    });
    // The main window's appearance picks the take up.
    app.delegate->mainWindowAppeared();

    ProjectManager& project = app.managers->projectManager();
    ASSERT_TRUE(test::waitUntil([&] {
        return std::any_of(project.recordings().begin(), project.recordings().end(),
                           [](const ProjectRecording& r) { return r.filename == QStringLiteral("Hamlet_Show_1.mp4"); });
    }, std::chrono::seconds(30)));
    EXPECT_FALSE(app.defaults.contains(QString::fromLatin1(RecordingManager::kInProgressPathKey)));
    EXPECT_TRUE(QFile::exists(sidecarCandidateURLs(take).first()));
    EXPECT_FALSE(QFile::exists(EmbeddedCueMetadataStore::recoveryURL(take)));
    const auto latest = AppendedCueMetadata().latestVersion(take);
    ASSERT_TRUE(latest && *latest);
    EXPECT_EQ((*latest)->cues.size(), 2);
    EXPECT_TRUE(app.logHas(QStringLiteral("Auto-recovered interrupted recording Hamlet_Show_1.mp4, sidecar restored "
                                          "from recovery.")));
}

TEST(AppRecovery, ALaunchWithoutAMarkerRecoversNothing)
{
    test::WiredApp app;
    std::optional<std::optional<QString>> answer;
    app.delegate->recoverInterruptedTake([&](std::optional<QString> take) { answer = take; });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    EXPECT_TRUE(app.managers->projectManager().recordings().isEmpty());
}
