// The running application's LTC input hears one tape and then another at
// another rate, straight after it or after silence, played in real time by
// FFmpeg's lavfi from a file: the rate proven on the first tape ends with
// it. No LOCKED line in the log and no reading of the timecode chip gives a
// label of the second tape at the first tape's rate, and both show the
// second tape's rate once its own frame numbers prove it.
#include "../timecode/LTCPeerSignals.h"

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "support/TestSupport.h"
#include "ui/mainwindow/LTCStatusChip.h"
#include "video/CameraManager.h"
#include "LavfiLTCInput.h"
#include "WiredApp.h"

#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace AppLTCTapeChangeTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

struct TapeChange {
    const char* name;
    double silenceSeconds;  // between the tapes
};

void PrintTo(const TapeChange& change, std::ostream* os)
{
    *os << change.name;
}

class AppLTCTapeChangePeer : public ::testing::TestWithParam<TapeChange> {};

}  // namespace

TEST_P(AppLTCTapeChangePeer, NoLabelOfTheNewTapeIsShownOrLoggedAtTheOldTapesRate)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        CORVALLET_MISSING() << "ffmpeg is needed";
    WiredApp app{{}, WiredApp::Windows::shownMainWindow};
    AppManagers& m = *app.managers;
    CameraManager& camera = m.cameraManager();
    AppState& state = m.appState();
    const Environment env = m.environment();
    LTCStatusChip chip(env);
    chip.show();

    // Five seconds of a 24 fps tape from 10:59:58:00, the silence, then ten
    // of a 25 fps tape from 01:00:00:00, whose labels the first never sends.
    PeerRate second = kPeerRates[1];
    second.start = "01:00:00:00";
    const Playback tape{.dBFS = -6};
    std::vector<float> samples = libltcSignal(kPeerRates[0], 24 * 5, tape).samples;
    samples.insert(samples.end(), static_cast<std::size_t>(GetParam().silenceSeconds * 48000), 0.0f);
    const std::vector<float> later = libltcSignal(second, 25 * 10, tape).samples;
    samples.insert(samples.end(), later.begin(), later.end());

    ASSERT_NO_FATAL_FAILURE(
        playThroughLavfi(m, app.folder, QStringLiteral("tape-change.wav"), QStringLiteral("Tape Change LTC"), samples));

    // Every reading until the second tape's rate shows: a label of the
    // second tape (hour 01) shown locked at 24 is the fault.
    QStringList wrong;
    bool firstLocked = false;
    const auto secondTapeShown = [&] {
        const QString label = state.timecodeClock().currentLTC();
        const bool locked = state.ltcStatus() == LTCStatus::locked;
        const QString caption = chip.captionText();
        firstLocked = firstLocked || (locked && label.startsWith(QStringLiteral("10:")) && state.detectedFps() == 24.0);
        if (locked && label.startsWith(QStringLiteral("01:"))
            && (state.detectedFps() == 24.0 || caption.contains(QStringLiteral("24 fps")))) {
            const QString reading = label + QStringLiteral(" shown as ") + caption;
            if (!wrong.contains(reading))
                wrong << reading;
        }
        return locked && label.startsWith(QStringLiteral("01:")) && state.detectedFps() == 25.0
               && caption.contains(QStringLiteral("25 fps"));
    };
    EXPECT_TRUE(waitUntil(secondTapeShown, std::chrono::seconds(60)))
        << state.timecodeClock().currentLTC().toStdString() << " " << chip.captionText().toStdString();
    camera.stopSession();
    EXPECT_TRUE(firstLocked) << "the first tape was never shown locked at 24";
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QStringLiteral("; ")).toStdString();

    // The log: the first tape locked at 24, the second at 25, and no LOCKED
    // line gives a label of the second at any other rate.
    EXPECT_TRUE(app.logHas(QStringLiteral("@ 25.00fps (device: ")));
    app.log.flush();
    const QStringList lines = app.log.recentEntriesText(400, 400000).split(QLatin1Char('\n'));
    int firstTapeLines = 0;
    int secondTapeLines = 0;
    for (const QString& line : lines) {
        const auto at = line.indexOf(QStringLiteral("LOCKED "));
        if (at < 0)
            continue;
        const QString rest = line.mid(at + 7);
        if (std::getenv("CORVALLET_LTC_TABLE"))
            std::printf("%s | %s\n", GetParam().name, qPrintable(line));
        if (rest.startsWith(QStringLiteral("10:"))) {
            ++firstTapeLines;
            EXPECT_TRUE(rest.contains(QStringLiteral(" @ 24.00fps "))) << line.toStdString();
        } else if (rest.startsWith(QStringLiteral("01:"))) {
            ++secondTapeLines;
            EXPECT_TRUE(rest.contains(QStringLiteral(" @ 25.00fps "))) << line.toStdString();
        }
    }
    EXPECT_GE(firstTapeLines, 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(secondTapeLines, 1) << lines.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Tapes, AppLTCTapeChangePeer,
                         ::testing::Values(TapeChange{"24_to_25_straight_after", 0},
                                           TapeChange{"24_to_25_after_2s_silence", 2}),
                         [](const ::testing::TestParamInfo<TapeChange>& info) { return std::string(info.param.name); });

}  // namespace AppLTCTapeChangeTest_cpp
