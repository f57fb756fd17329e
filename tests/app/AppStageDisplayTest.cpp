/*
 * Runs the wired application's stage display server and checks over real loopback connections that
 * clients receive what the managers hold. Each test enables the server on port 0, waits until it
 * listens and only then builds its address from the bound port. State set through the managers is
 * read back as JSON with curl, and one POST travels the other way into the application state. Raw
 * sockets take over for the picture stream and the audio relay, which go on sending after their
 * headers. Server and test share one process, so every wait goes through test::waitUntil, which
 * keeps events moving.
 */
#include "WiredApp.h"

#include "app/links/ShowAudioTap.h"
#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "model/LXCue.h"
#include "model/SessionFilename.h"
#include "project/ProjectManager.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "support/LTCTakeSupport.h"
#include "video/CameraManager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace AppStageDisplayTest_cpp {

using namespace corvallet;

namespace {

// Runs curl as a child process and returns its standard output: the response body, plus whatever a
// -w argument appends. The state is polled instead of blocking in waitForFinished, because the
// server answering the request needs this process's event loop. Without -w, a failed connection
// gives an empty array, which the callers' comparisons catch.
QByteArray stageCurl(const QStringList& args)
{
    QProcess process;
    // curl's own limit of 10 seconds is shorter than the 15 second wait below, so a stalled
    // request is ended by curl before the wait gives up.
    process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("10")} + args);
    EXPECT_TRUE(test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(15)));
    return process.readAllStandardOutput();
}

}  // namespace

TEST(AppStageDisplayTest, TheRunningApplicationServesTheStageDisplay)
{
    test::WiredApp app;
    CorvalletLiveServer& server = app.managers->stageDisplay();
    EXPECT_FALSE(server.isListening());
    app.managers->appState().setShowName(QStringLiteral("Macbeth"));
    // Port 0 lets the system pick a free port, so the test cannot collide with another server; the
    // number is known only from boundPort() once listening.
    server.setPort(0);
    server.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(*server.boundPort());

    const QJsonObject state = QJsonDocument::fromJson(stageCurl({base + QStringLiteral("/api/state")})).object();
    EXPECT_EQ(state.value(QStringLiteral("showName")).toString(), QStringLiteral("Macbeth"));
    EXPECT_EQ(state.value(QStringLiteral("ltcStatus")).toString(), QStringLiteral("NO LTC"));
    // A page of another origin is refused.
    EXPECT_EQ(stageCurl({QStringLiteral("-w"), QStringLiteral(" %{http_code}"), QStringLiteral("-H"),
                         QStringLiteral("Origin: http://attacker.example"), base + QStringLiteral("/api/state")}),
              QByteArray("Cross-origin refused 403"));

    // These values come from the reply fetched before the POST below, so they show the phase
    // before an act is set by hand.
    EXPECT_EQ(state.value(QStringLiteral("showStatePhase")).toString(), QStringLiteral("preshow"));
    EXPECT_EQ(state.value(QStringLiteral("showStateLabel")).toString(), QStringLiteral("PRESHOW"));

    // A show-state request from the messaging page reaches the application state.
    stageCurl({QStringLiteral("-X"), QStringLiteral("POST"), base + QStringLiteral("/api/showstate?action=act&number=2")});
    // The assertion also guards the two dereferences that follow: with no phase set, the test
    // stops here.
    ASSERT_TRUE(test::waitUntil([&] { return app.managers->appState().oscManualShowPhase().has_value(); }));
    EXPECT_EQ(app.managers->appState().oscManualShowPhase()->kind, ShowPhase::Kind::act);
    EXPECT_EQ(app.managers->appState().oscManualShowPhase()->number, 2);
    // While the project does not advance by itself, the hand-set act shows.
    app.managers->projectManager().setShowStateAutoAdvance(false);
    // Fetched again, because the earlier object is a snapshot that does not follow the state.
    const QJsonObject acted = QJsonDocument::fromJson(stageCurl({base + QStringLiteral("/api/state")})).object();
    EXPECT_EQ(acted.value(QStringLiteral("showStatePhase")).toString(), QStringLiteral("act"));
    EXPECT_EQ(acted.value(QStringLiteral("showStateLabel")).toString(), QStringLiteral("ACT 2"));

    // A screen watching the picture gets the NO CAMERA still while no
    // programme frame comes.
    QTcpSocket picture;
    picture.connectToHost(QStringLiteral("127.0.0.1"), *server.boundPort());
    ASSERT_TRUE(test::waitUntil([&] { return picture.state() == QAbstractSocket::ConnectedState; }));
    // Written by hand on a socket that stays open, so the test can stop at the first picture
    // header instead of waiting for a reply to finish. The blank line ends the request.
    picture.write("GET /stream.mjpeg HTTP/1.1\r\n\r\n");
    QByteArray got;
    EXPECT_TRUE(test::waitUntil([&] {
        // Reads are gathered in one buffer, since the header may arrive split over two of them.
        got += picture.readAll();
        return got.contains("Content-Type: image/jpeg");
    }, std::chrono::seconds(10)));
}

// The show audio of the running application reaches a screen's audio relay:
// the programme input (FFmpeg's lavfi through the camera's capture) is the
// show-audio device while no input track names one of its own.
TEST(AppStageDisplayTest, TheShowAudioAndTheStageLogoReachTheScreens)
{
    test::WiredApp app;
    CorvalletLiveServer& server = app.managers->stageDisplay();
    AudioSetupManager& audio = app.managers->audioSetup();
    CameraManager& camera = app.managers->cameraManager();
    // Restored settings must be in place first, so that a late restore cannot replace the tracks
    // and the programme device set further down.
    ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings() && camera.selectedCamera() != nullptr; }));
    server.setPort(0);
    server.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(*server.boundPort());

    // The show's logo, typed by its bytes.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(32, '\3');
    // Only the eight-byte PNG signature is real and the rest is filler, so the route has to return
    // the stored bytes unchanged.
    app.managers->projectManager().setShowLogoData(png);
    EXPECT_EQ(stageCurl({base + QStringLiteral("/logo")}), png);
    EXPECT_TRUE(QJsonDocument::fromJson(stageCurl({base + QStringLiteral("/api/state")})).object().value(QStringLiteral("hasLogo")).toBool());

    // The media cue, the frame rate and the take's number from the application state.
    LXCue media;
    media.cueNumber = 7;
    app.managers->appState().setMediaCue(media);
    SessionFilename take;
    take.baseNumber = 3;
    // The letter index counts from zero: base number 3 with index 1 is shown as "3B".
    take.letterIndex = 1;
    app.managers->appState().setCurrentRecordingInfo(take);
    const QJsonObject shown = QJsonDocument::fromJson(stageCurl({base + QStringLiteral("/api/state")})).object();
    EXPECT_EQ(shown.value(QStringLiteral("mediaCue")).toString(), QStringLiteral("Q7"));
    EXPECT_EQ(shown.value(QStringLiteral("mediaCueNumber")).toString(), QStringLiteral("7"));
    EXPECT_EQ(shown.value(QStringLiteral("fps")).toDouble(), 25.0);
    EXPECT_EQ(shown.value(QStringLiteral("showNumberLabel")).toString(), QStringLiteral("3B"));

    const QString uid = test::loopedLTCInput(app.folder);
    AudioDevice programme;
    programme.uid = uid;
    programme.name = QStringLiteral("Show Loop");
    programme.inputChannels = 1;
    QList<AudioTrack> tracks = audio.tracks();
    // A track naming its own device would take precedence over the programme input, so each one is
    // cleared before the copy is handed back.
    for (AudioTrack& track : tracks)
        track.deviceUID.reset();
    audio.setTracks(tracks);
    audio.setPgmDevice(programme);
    EXPECT_EQ(app.managers->showAudioTap().deviceUID(), uid);

    QTcpSocket relay;
    relay.connectToHost(QStringLiteral("127.0.0.1"), *server.boundPort());
    ASSERT_TRUE(test::waitUntil([&] { return relay.state() == QAbstractSocket::ConnectedState; }));
    relay.write("GET /audio.ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QByteArray got;
    // Waits for the blank line that ends the handshake headers. Frames may already follow it in
    // the same read, so the buffer is kept.
    ASSERT_TRUE(test::waitUntil([&] {
        got += relay.readAll();
        return got.contains("\r\n\r\n");
    }));
    ASSERT_TRUE(got.startsWith("HTTP/1.1 101"));
    // The listener is registered before the capture starts, so the sound has a receiver from its
    // first buffer.
    ASSERT_TRUE(test::waitUntil([&] { return server.hasShowAudioListeners(); }));

    const CaptureDeviceRef input = camera.audioCaptureDevice(uid);
    ASSERT_TRUE(input);
    // The programme audio is chosen before the rebuild and the start, so that the session is built
    // with this input.
    camera.setPgmAudio(CameraManager::PGMAudio{input, uid});
    camera.requestRebuild(QStringLiteral("live view setup"));
    camera.startSession();
    // Binary frames of the show audio: the rate, then samples that are not silence.
    got = got.mid(got.indexOf("\r\n\r\n") + 4);
    bool heard = false;
    // Each pass parses the whole buffer again from its start; an incomplete last frame ends the
    // pass and is retried when more bytes have come.
    ASSERT_TRUE(test::waitUntil([&] {
        got += relay.readAll();
        for (qsizetype at = 0; at + 2 <= got.size();) {
            // 0x82 marks a final binary frame. Any other first byte is met again on every pass, so
            // the wait runs out and the test fails.
            if (quint8(got[at]) != 0x82)
                return false;
            // The low seven bits hold a short length directly; 126 says that two big-endian bytes
            // follow. For example, 0x0F 0x04 gives 15 * 256 + 4 = 3844, and the payload then
            // starts at offset 4.
            qsizetype length = quint8(got[at + 1]) & 0x7f;
            qsizetype head = 2;
            if (length == 126) {
                if (at + 4 > got.size())
                    break;
                length = (qsizetype(quint8(got[at + 2])) << 8) | quint8(got[at + 3]);
                head = 4;
            }
            if (at + head + length > got.size())
                break;
            const QByteArray payload = got.mid(at + head, length);
            // Going through quint8 prevents sign extension of bytes above 0x7F. The rate is
            // little-endian: 80 BB 00 00 gives 128 + 187 * 256 = 48000.
            const auto byte = [&payload](qsizetype i) { return static_cast<quint32>(static_cast<quint8>(payload[i])); };
            const quint32 rate = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
            // Samples are 16-bit little-endian after the four rate bytes, so FE FF reads as -2. A
            // zero rate skips them, and an odd last byte is left out.
            for (qsizetype i = 4; i + 1 < payload.size() && rate > 0; i += 2) {
                const auto sample = static_cast<qint16>(static_cast<quint16>(byte(i) | byte(i + 1) << 8));
                if (sample != 0)
                    heard = true;
            }
            at += head + length;
        }
        return heard;
    }, std::chrono::seconds(20)));
    // Capture ends while the application and its managers still exist.
    camera.stopSession();
}

}  // namespace AppStageDisplayTest_cpp
