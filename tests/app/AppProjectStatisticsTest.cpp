// The running application's project settings: the Statistics tab reads a
// real take (a one-second movie from ffmpeg and its cue file) and shows its
// figures.
#include "WiredApp.h"
#include "support/TestSupport.h"

#include "foundation/Bookmark.h"
#include "model/SidecarData.h"
#include "project/ProjectManager.h"
#include "project/ProjectRecording.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/projectsettings/ProjectSettingsSheet.h"
#include "ui/projectstats/ProjectStatisticsView.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <QAbstractButton>

#include <gtest/gtest.h>

namespace AppProjectStatisticsTest_cpp {

using namespace corvallet;

namespace {

// The expected figures all follow from the material made here: one take of one second, three cues
// from a single source and the session type "Dress" in the cue file.
TEST(AppProjectStatisticsTest, TheStatisticsTabShowsARealTakesFigures)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        CORVALLET_MISSING() << "ffmpeg is not installed";
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    const QString folder = test::makeTempDir(QStringLiteral("app-stats"));
    const QString movie = folder + QStringLiteral("/Dress_1.mov");
    QProcess ffmpeg;
    // The source is a 160 by 90 test pattern at 25 frames a second, and d=1 gives the length that
    // shows up as 0:00:01 below. The -y option lets ffmpeg overwrite a file without stopping to
    // ask.
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=160x90:r=25:d=1",
                                            "-c:v", "mpeg4", movie});
    // The limit is in milliseconds, so one minute. The wait gives false on a timeout or when the
    // process never ran, and the exit code means something only after it has given true.
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    SidecarData sidecar;
    sidecar.showName = QStringLiteral("Hamlet");
    sidecar.sessionType = QStringLiteral("Dress");
    // The three times lie inside the one-second movie, and each also makes the cue number: 0.2 *
    // 10 gives cue 2, then 5 and 8.
    for (double at : {0.2, 0.5, 0.8}) {
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.source = CueSource::qlab;
        cue.cueNumber = at * 10;
        cue.videoTimestamp = at;
        sidecar.cues.append(cue);
    }
    // The cue file lies beside the movie and shares its base name, Dress_1 followed by _cues.json.
    // The count of three can come only from here, as the take itself says no more than that it has
    // cues.
    QFile cues(folder + QStringLiteral("/Dress_1_cues.json"));
    ASSERT_TRUE(cues.open(QIODevice::WriteOnly));
    // If the encoding fails, an empty file is written and the cue count checked below does not
    // reach 3.
    cues.write(sidecar.encodedJSON().valueOr(QByteArray()));
    cues.close();

    ProjectManager& project = app.managers->projectManager();
    // A saved show: its takes are found as its library finds them (here by
    // the bookmark).
    project.setProjectURL(QUrl::fromLocalFile(folder + QStringLiteral("/Hamlet.qvshow")));
    ProjectRecording take;
    take.filename = QStringLiteral("Dress_1.mov");
    take.bookmarkData = Bookmark::create(movie).value_or(QByteArray());
    take.recordingDate = QDateTime::currentDateTimeUtc();
    take.hasCues = true;
    project.setRecordings({take});

    project.setShowProjectSettings(true);
    ASSERT_TRUE(test::waitUntil([&] { return app.registry.window(QStringLiteral("project-settings")) != nullptr; }));
    QWidget* window = app.registry.window(QStringLiteral("project-settings"));
    auto* sheet = qobject_cast<ProjectSettingsSheet*>(window);
    ASSERT_NE(sheet, nullptr);
    auto* view = window->findChild<ProjectStatisticsView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->loader(), nullptr);  // nothing is read before the tab is opened
    sheet->sidebarButton(ProjectSettingsSheet::SettingsTab::statistics)->click();
    // The loader exists only once the tab has been opened, so the pointer is tested before it is
    // asked for its progress. It is finished at 1 because the project holds one take.
    ASSERT_TRUE(test::waitUntil([&] { return view->loader() && view->loader()->done() == 1; }));
    // The tiles may be filled a little after the loader is done, so this one is polled as well.
    // Once it shows 3, the other figures are read without waiting.
    ASSERT_TRUE(test::waitUntil([&] { return view->tileValue(QStringLiteral("CUES RECORDED")) == QStringLiteral("3"); }));
    EXPECT_EQ(view->tileValue(QStringLiteral("RECORDINGS")), QStringLiteral("1"));
    EXPECT_EQ(view->tileValue(QStringLiteral("RECORDED TIME")), QStringLiteral("0:00:01"));
    EXPECT_EQ(view->rowValue(QStringLiteral("CUES BY SOURCE"), QStringLiteral("QLab")), QStringLiteral("3"));
    EXPECT_EQ(view->rowValue(QStringLiteral("SESSIONS"), QStringLiteral("Dress")), QStringLiteral("1"));
    // The first column is left out of the comparison by mid(1); the cells after it begin with the
    // file name, the length and the number of cues.
    EXPECT_EQ(view->tableRow(0).mid(1), (QStringList{"Dress_1.mov", "0:00:01", "3", "0"}));
    // The exact size depends on the encoder, so the check is only that the movie's bytes were
    // counted at all.
    EXPECT_NE(view->tileValue(QStringLiteral("DISK USED")), QStringLiteral("0 bytes"));

    // Leaving the tab stops reading; closing the window takes the page with it.
    sheet->sidebarButton(ProjectSettingsSheet::SettingsTab::general)->click();
    app.registry.close(QStringLiteral("project-settings"));
    EXPECT_TRUE(test::waitUntil([&] { return app.registry.window(QStringLiteral("project-settings")) == nullptr; }));
}

}  // namespace

}  // namespace AppProjectStatisticsTest_cpp
