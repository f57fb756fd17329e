// The stage display against real clients kept in tests/browser: headless
// Chromium through playwright-core on the pages, and the npm WebSocket
// client on the audio relay. The scripts ask for what they need next
// ("want-..." lines) and this program does it, as the operator and the
// capture threads would.

#include "stagedisplay/CorvalletLiveServer.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/BrowserScript.h"
#include "support/LoopbackHttpClients.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>

#include <gtest/gtest.h>

namespace StageDisplayBrowserTest_cpp {

using namespace corvallet;

namespace {

class StageDisplayBrowser : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QDir temp(test::makeTempDir(QStringLiteral("stagebrowser")));
        m_defaults = std::make_unique<UserDefaults>(temp.filePath(QStringLiteral("defaults.json")));
        restart(CorvalletLiveServer::Limits());
    }

    // A server of these limits in place of the one before.
    void restart(const CorvalletLiveServer::Limits& limits)
    {
        m_server.reset();
        CorvalletLiveServer::Options options;
        options.defaults = m_defaults.get();
        options.mainScheduler = &m_scheduler;
        options.limits = limits;
        m_server = std::make_unique<CorvalletLiveServer>(options);
        m_server->setShowFields([] { return QJsonObject{{QStringLiteral("showName"), QStringLiteral("Hamlet")}}; });
        m_server->setPort(0);
        m_server->setEnabled(true);
        ASSERT_TRUE(test::waitUntil([this] { return m_server->isListening(); }));
    }

    bool haveModules(const char* module) const { return m_browser.hasModule(module); }

    // Runs a script, handing each "want-..." line to `act`, and moving the
    // manual clock and `feed` along while it runs.
    QString run(const QStringList& args, const std::function<void(const QString&)>& act, const std::function<void(qint64 elapsedMs)>& feed)
    {
        // The manual clock keeps pace with the real one, so the server's
        // timers run as they would in the application.
        qint64 advanced = 0;
        return m_browser.run(args, act, [&](qint64 now) {
            feed(now);
            m_scheduler.advance(std::chrono::milliseconds(now - advanced));
            advanced = now;
        });
    }

    // One 10 ms buffer of a continuous tone.
    QList<float> toneBuffer(double hz, double amplitude)
    {
        QList<float> samples(480);
        for (float& s : samples)
            s = float(amplitude * std::sin(2 * M_PI * hz * double(m_toneIndex++) / 48000.0));
        return samples;
    }

    test::BrowserScript m_browser{QString::fromLatin1(CORVALLET_BROWSER_TESTS_DIR)};
    QString m_dir = m_browser.folder();
    QString m_chromium = m_browser.chromium();
    ManualScheduler m_scheduler;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<CorvalletLiveServer> m_server;
    qint64 m_toneIndex = 0;
};

TEST_F(StageDisplayBrowser, ApprovalMessageChimeShowStopMaskPictureAndShowAudio)
{
    if (!QFileInfo::exists(m_chromium) || !haveModules("playwright-core"))
        CORVALLET_MISSING() << "needs Chromium (" << m_chromium.toStdString() << "), node and tests/browser/node_modules "
                     << "(scripts/install-deps installs them); run ctest -LE browser to leave this out";
    m_server->setAutoAccept(false);
    m_server->setPin(QStringLiteral("2468-stage"));
    std::optional<QColor> colour;
    bool tone = false;
    qint64 toneStart = -1;
    qint64 fed = 0;
    QString screen;
    const QString output = run(
        {m_dir + QStringLiteral("/stage-display.mjs"), QStringLiteral("http://127.0.0.1:%1").arg(*m_server->boundPort()),
         QStringLiteral("2468-stage")},
        [&](const QString& want) {
            if (want == QLatin1String("approve")) {
                // The waiting page shows before its event stream lists it.
                ASSERT_TRUE(test::waitUntil([&] { return m_server->displayClients().size() == 1; }))
                    << m_server->displayClients().size();
                screen = m_server->displayClients().first().id;
                EXPECT_FALSE(m_server->displayClients().first().approved);
                m_server->setDisplaySound(screen, CorvalletLiveServer::DisplaySoundProfile::chime);
                m_server->setDisplayShowAudio(screen, true);
                m_server->approve(screen);
            } else if (want == QLatin1String("message")) {
                m_server->showOperatorText(QStringLiteral("Beginners to the stage"), QStringLiteral("#ffaa00"),
                                           std::nullopt, false, CorvalletLiveServer::MessageLevel::info);
            } else if (want.startsWith(QLatin1String("frame: "))) {
                colour = want.endsWith(QLatin1String("red")) ? QColor(Qt::red) : QColor(Qt::blue);
            } else if (want == QLatin1String("tone")) {
                tone = true;
            }
        },
        [&](qint64 elapsedMs) {
            // Frames at their interval, on the real clock.
            const auto now = std::chrono::nanoseconds(std::chrono::milliseconds(elapsedMs));
            if (colour && m_server->wantsPreviewFrame(now)) {
                QImage picture(320, 180, QImage::Format_RGB32);
                picture.fill(*colour);
                m_server->previewFrame(picture, now);
            }
            // 10 ms buffers, as many as real time has made since the tone began.
            if (tone) {
                if (toneStart < 0)
                    toneStart = elapsedMs;
                while (fed * 10 < elapsedMs - toneStart) {
                    m_server->feedShowAudio({toneBuffer(440, 0.4)}, 48000.0);
                    ++fed;
                }
            }
        });
    EXPECT_TRUE(output.contains(QLatin1String("step: done"))) << output.toStdString();
    // The page told the server its sound was unlocked.
    ASSERT_FALSE(m_server->displayClients().isEmpty());
    EXPECT_TRUE(m_server->displayClients().first().soundReady);
    EXPECT_TRUE(m_server->displayClients().first().approved);
    // The last thing the messaging page sent: a built-in preset.
    EXPECT_EQ(m_server->operatorMessageText(), QStringLiteral("BEGINNERS / PLACES"));
    EXPECT_EQ(m_server->operatorMessagePresetID(), QStringLiteral("beginners"));
    EXPECT_FALSE(m_server->outputMasked());
}

// On a phone, upright or on its side, the cue's elapsed time, the wall clock
// and the timecode each keep a box of their own inside the window, whether
// the cue has a name and whether the media cue and REC are shown.
TEST_F(StageDisplayBrowser, ElapsedTimeClockAndTimecodeKeepApartAtPhoneWidth)
{
    if (!m_browser.ready())
        CORVALLET_MISSING() << m_browser.skipReason().toStdString();
    const QString output = run(
        {m_dir + QStringLiteral("/stage-phone.mjs"), QStringLiteral("http://127.0.0.1:%1").arg(*m_server->boundPort())},
        [](const QString&) {}, [](qint64) {});
    EXPECT_TRUE(output.contains(QLatin1String("step: done"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("boxes: 390x844 cue without a name"))) << output.toStdString();
}

// A screen the server has no stream left for says so: the display page
// shows "This display is full" with the server's words, while another
// screen at its own address holds the only stream there is (a stream of
// another host would give way to it).
TEST_F(StageDisplayBrowser, APageTheServerHasNoStreamForSaysTheDisplayIsFull)
{
    if (!m_browser.ready())
        CORVALLET_MISSING() << m_browser.skipReason().toStdString();
    CorvalletLiveServer::Limits limits;
    limits.maxStreams = 1;
    limits.sessionStreams = 0;
    restart(limits);
    test::LoopbackHttpClient holder(QStringLiteral("127.0.0.1"), *m_server->boundPort());
    ASSERT_TRUE(holder.connected());
    holder.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(test::waitUntil([&] { return test::streamSettled(holder); }));
    ASSERT_TRUE(test::holdsFirstEvent(holder)) << holder.received().constData();
    const QString output = run(
        {m_dir + QStringLiteral("/stage-full.mjs"), QStringLiteral("http://127.0.0.1:%1").arg(*m_server->boundPort())},
        [](const QString&) {}, [](qint64) {});
    EXPECT_TRUE(output.contains(QLatin1String("step: done"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("full: THIS DISPLAY IS FULL / This display is full"))) << output.toStdString();
    EXPECT_FALSE(holder.closed());
}

TEST_F(StageDisplayBrowser, TheAudioRelayThroughTheNpmWebSocketClient)
{
    if (!haveModules("ws"))
        CORVALLET_MISSING() << "needs node and tests/browser/node_modules/ws (scripts/install-deps installs them); "
                     << "run ctest -LE browser to leave this out";
    m_server->block(QStringLiteral("banned-screen"));
    bool tone = false;
    qint64 toneStart = -1;
    qint64 fed = 0;
    const QString output = run(
        {m_dir + QStringLiteral("/stage-audio-ws.mjs"), QStringLiteral("ws://127.0.0.1:%1").arg(*m_server->boundPort()),
         QStringLiteral("banned-screen")},
        [&](const QString& want) { tone = want == QLatin1String("tone"); },
        [&](qint64 elapsedMs) {
            if (!tone)
                return;
            if (toneStart < 0)
                toneStart = elapsedMs;
            while (fed * 10 < elapsedMs - toneStart) {
                m_server->feedShowAudio({toneBuffer(1000, 0.5)}, 48000.0);
                ++fed;
            }
        });
    EXPECT_TRUE(output.contains(QLatin1String("step: done"))) << output.toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return m_server->audioClientCount() == 0; }));
}

}  // namespace

}  // namespace StageDisplayBrowserTest_cpp
