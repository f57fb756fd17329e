// "Play the latest recording" sent by a desk to the remote-control input
// over OSC: the newest take is opened for Playback whether the open show
// lists it or only the Library does.
#include "appstate/AppState.h"
#include "library/RecordingLibraryManager.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"
#include "support/UdpTestSocket.h"
#include "TakeCueDocument.h"
#include "WiredApp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace AppLatestRecordingTest_cpp {

using namespace corvallet;

namespace {

struct LatestCase {
    // Becomes the suffix of the test's name through the generator at the end, so it may hold only
    // ASCII letters, digits and underscores and must differ between cases.
    const char* name;
    // The takes are the saved show's, or only the Library's.
    bool inTheShow;
};

class AppLatestRecording : public ::testing::TestWithParam<LatestCase> {};

}  // namespace

// Three takes with rising dates are entered in the show or in the Library, as the parameter says,
// then a single OSC message asks for the latest. Which file the player loads tells whether the
// newest was picked.
TEST_P(AppLatestRecording, TheDesksPlayLatestOpensTheNewestTake)
{
    const LatestCase& c = GetParam();
    int port = 0;
    {
        // The socket lives only to yield a port number: it is gone at the closing brace, before
        // the application is built, so the remote-control input can bind the same port.
        test::UdpTestSocket held("0.0.0.0");
        port = held.port();
    }
    test::WiredApp app([&](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.osc.control.enabled"), true);
        d.set(QStringLiteral("corvallet.osc.control.port"), port);
    }, test::WiredApp::Windows::shownMainWindow);
    // A UDP datagram sent before the input listens would be lost, and the test sends its message
    // only once.
    ASSERT_TRUE(test::waitUntil([&] { return app.managers->oscManager().isRemoteControlListening(); }));

    // The canonical path has no symbolic links, since the takes' paths are compared literally with
    // those the Library and the player report.
    const QString folder = QFileInfo(test::makeTempDir(QStringLiteral("latest"))).canonicalFilePath();
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("Video")));
    test::TestTakeOptions options;
    options.seconds = 1;
    QStringList takes;
    QList<ProjectRecording> recordings;
    // Later than any take another test of this process left in the Library.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Take 1 is dated one day ahead, take 2 two and take 3 three, so the last in the list, "Hamlet
    // Show 3.mp4", is the newest.
    for (int i = 1; i <= 3; ++i) {
        const QString take = folder + QStringLiteral("/Video/Hamlet Show %1.mp4").arg(i);
        ASSERT_TRUE(test::makeTestTake(take, options));
        takes << take;
        // Its cues beside it, as the recorder leaves them.
        SidecarData document;
        document.showName = QStringLiteral("Hamlet");
        document.recordingDate = now.addDays(i);
        ASSERT_TRUE(test::writeCueDocumentBeside(take, document));
        ProjectRecording recording;
        // Relative to the folder that holds Hamlet.qvshow, for example "Video/Hamlet Show 1.mp4".
        recording.relativePath = QStringLiteral("Video/") + QFileInfo(take).fileName();
        recording.filename = QFileInfo(take).fileName();
        recording.recordingDate = now.addDays(i);
        recordings << recording;
    }
    ProjectManager& project = app.managers->projectManager();
    if (c.inTheShow) {
        project.createProject(QUrl::fromLocalFile(folder + QStringLiteral("/Hamlet.qvshow")), {},
                              app.managers->appState());
        project.setRecordings(recordings);
        project.saveProject(app.managers->appState());
    } else {
        RecordingLibraryManager& library = RecordingLibraryManager::shared();
        for (const QString& take : takes)
            library.addRecording(take);
        // The message must not go out before all three takes are listed, or an older one could be
        // the latest known. Only this test's paths are counted, as the shared Library may hold
        // others.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                int listed = 0;
                for (const LibraryRecording& r : library.recordings())
                    listed += takes.contains(r.lastKnownPath) ? 1 : 0;
                return listed == takes.size();
            },
            std::chrono::seconds(30)));
    }

    AppState& state = app.managers->appState();
    state.setRequestPlaybackFileURL(std::nullopt);
    test::UdpTestSocket desk;
    desk.sendTo(OSCPacket::encodeStringMessage(QStringLiteral("/corvallet/latest/recording/play")), std::uint16_t(port));
    // The Playback view takes the request and loads the take.
    const auto ignored = [&] {
        // Gives the first log line that reports the request as ignored, or an empty string. The
        // wait below ends on it at once, and the failure then shows the reason instead of a bare
        // timeout.
        for (const AppLogEntry& entry : app.log.entries())
            if (entry.message.startsWith(QStringLiteral("Ignored latestRecording")))
                return entry.message;
        return QString();
    };
    PlayerManager& player = app.managers->player();
    ASSERT_TRUE(test::waitUntil([&] { return player.loadedURL().has_value() || !ignored().isEmpty(); },
                                std::chrono::seconds(30)));
    EXPECT_TRUE(ignored().isEmpty()) << qPrintable(ignored());
    EXPECT_EQ(player.loadedURL(), std::optional<QUrl>(QUrl::fromLocalFile(takes.last())));
    EXPECT_EQ(state.modeState(), AppMode::playback);
}

INSTANTIATE_TEST_SUITE_P(Takes, AppLatestRecording,
                         ::testing::Values(LatestCase{"listedByTheShow", true}, LatestCase{"listedByTheLibrary", false}),
                         [](const ::testing::TestParamInfo<LatestCase>& info) { return info.param.name; });

}  // namespace AppLatestRecordingTest_cpp
