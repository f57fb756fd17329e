// The running application's LTC input hears one tape and then another at
// another rate (24 and 25 either way, 29.97 drop-frame then 25, 30 then 25
// both played 10 % slow), straight after it or after two seconds of
// silence, played in real time by FFmpeg's lavfi from a file: the rate
// proven on the first tape ends with it. No LOCKED line in the log and no
// reading of the timecode chip gives a label of the second tape at the first
// tape's rate, and both show the second tape's rate once its own frame
// numbers prove it.
#include "../timecode/LTCPeerSignals.h"

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "support/TestSupport.h"
#include "ui/mainwindow/LTCChipText.h"
#include "ui/mainwindow/LTCStatusChip.h"
#include "video/CameraManager.h"
#include "LavfiLTCInput.h"
#include "WiredApp.h"

#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QStringList>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace AppLTCTapeChangeTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// Two tapes, by their index in kPeerRates, played at one speed.
struct TapeChange {
    const char* name;
    int first;
    int second;
    double speed;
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

    // Five seconds of the first tape from 10:59:58:00, the silence, then ten
    // of the second from 01:00:00:00, whose labels the first never sends.
    const TapeChange& change = GetParam();
    const PeerRate& first = kPeerRates[change.first];
    PeerRate second = kPeerRates[change.second];
    second.start = second.dropFrame ? "01:00:00;00" : "01:00:00:00";
    const Playback tape{.dBFS = -6, .speed = change.speed};
    std::vector<float> samples = libltcSignal(first, static_cast<int>(std::lround(first.fps * 5)), tape).samples;
    samples.insert(samples.end(), static_cast<std::size_t>(change.silenceSeconds * 48000), 0.0f);
    const std::vector<float> later = libltcSignal(second, static_cast<int>(std::lround(second.fps * 10)), tape).samples;
    samples.insert(samples.end(), later.begin(), later.end());
    // The rates as the chip and the LOCKED lines give them.
    const QString firstChip = QStringLiteral("LTC ") + LTCChipText::rateText(first.reportedRate) + QStringLiteral(" fps");
    const QString secondChip = QStringLiteral("LTC ") + LTCChipText::rateText(second.reportedRate) + QStringLiteral(" fps");
    const QString firstLine = QStringLiteral(" @ ") + QString::number(first.reportedRate, 'f', 2) + QStringLiteral("fps ");
    const QString secondLine = QStringLiteral(" @ ") + QString::number(second.reportedRate, 'f', 2) + QStringLiteral("fps ");

    ASSERT_NO_FATAL_FAILURE(
        playThroughLavfi(m, app.folder, QStringLiteral("tape-change.wav"), QStringLiteral("Tape Change LTC"), samples));

    // Every reading until the second tape's rate shows: a label of the
    // second tape (hour 01) shown locked at the first tape's rate is the
    // fault.
    QStringList wrong;
    bool firstLocked = false;
    const auto secondTapeShown = [&] {
        const QString label = state.timecodeClock().currentLTC();
        const bool locked = state.ltcStatus() == LTCStatus::locked;
        const QString caption = chip.captionText();
        firstLocked =
            firstLocked || (locked && label.startsWith(QStringLiteral("10:")) && state.detectedFps() == first.reportedRate);
        if (locked && label.startsWith(QStringLiteral("01:"))
            && (state.detectedFps() == first.reportedRate || caption.contains(firstChip))) {
            const QString reading = label + QStringLiteral(" shown as ") + caption;
            if (!wrong.contains(reading))
                wrong << reading;
        }
        return locked && label.startsWith(QStringLiteral("01:")) && state.detectedFps() == second.reportedRate
               && caption.contains(secondChip);
    };
    EXPECT_TRUE(waitUntil(secondTapeShown, std::chrono::seconds(60)))
        << state.timecodeClock().currentLTC().toStdString() << " " << chip.captionText().toStdString();
    camera.stopSession();
    EXPECT_TRUE(firstLocked) << "the first tape was never shown locked at its rate";
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QStringLiteral("; ")).toStdString();

    // The log: each tape locked at its own rate, and no LOCKED line gives a
    // label of either at another.
    EXPECT_TRUE(app.logHas(secondLine + QStringLiteral("(device: ")));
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
            EXPECT_TRUE(rest.contains(firstLine)) << line.toStdString();
        } else if (rest.startsWith(QStringLiteral("01:"))) {
            ++secondTapeLines;
            EXPECT_TRUE(rest.contains(secondLine)) << line.toStdString();
        }
    }
    EXPECT_GE(firstTapeLines, 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(secondTapeLines, 1) << lines.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Tapes, AppLTCTapeChangePeer,
                         ::testing::Values(TapeChange{"24_to_25_straight_after", 0, 1, 1, 0},
                                           TapeChange{"24_to_25_after_2s_silence", 0, 1, 1, 2},
                                           TapeChange{"25_to_24_straight_after", 1, 0, 1, 0},
                                           TapeChange{"25_to_24_after_2s_silence", 1, 0, 1, 2},
                                           TapeChange{"2997df_to_25_straight_after", 2, 1, 1, 0},
                                           TapeChange{"2997df_to_25_after_2s_silence", 2, 1, 1, 2},
                                           TapeChange{"30_to_25_at_0p9_straight_after", 3, 1, 0.9, 0},
                                           TapeChange{"30_to_25_at_0p9_after_2s_silence", 3, 1, 0.9, 2}),
                         [](const ::testing::TestParamInfo<TapeChange>& info) { return std::string(info.param.name); });

}  // namespace AppLTCTapeChangeTest_cpp
