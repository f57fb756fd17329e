/*
 * Checks the plain-text summary of the station's state and the clock text for durations.
 * `diagnosticsSummary` turns one struct of inputs into ten lines in a fixed order, so the tests
 * compare the whole text for a default and a busy station, then one line for a weak timecode
 * signal. Values that are missing still get their line, with a word or a dash in place of the
 * figure.
 */
#include "diagnostics/DiagnosticsSummary.h"

#include <gtest/gtest.h>

#include <cmath>

namespace DiagnosticsSummaryTest_cpp {

using namespace corvallet;

TEST(DiagnosticsSummary, TenLinesForAnIdleAndABusyStation)
{
    // Default inputs. An empty timecode leaves the space before the line break, so that space is
    // part of the expected text.
    EXPECT_EQ(diagnosticsSummary({}), QStringLiteral("Project: Unsaved\nMode: Live\nRecording: no\nLoaded file: None\n"
                                                     "Playback FPS: 0.0 \u00b7 timecode \nCue count: 0 \u00b7 active none\n"
                                                     "LTC: NO LTC \u00b7 detected fps \u2014\n"
                                                     "Console input: off \u00b7 console unknown\nOSC control: off\n"
                                                     "MIDI sources: none"));
    DiagnosticsSummaryInputs busy;
    // Only the file name is shown for the project and the loaded file, not the folders above it.
    busy.projectPath = QStringLiteral("/shows/Hamlet.qvshow");
    // The text for this mode is Playback, which differs from the name of the value.
    busy.mode = AppMode::director;
    busy.recording = true;
    busy.loadedPath = QStringLiteral("/shows/Video/Take 3.mov");
    // Frame rates have one decimal, so 29.97 reads 30.0 and 25 reads 25.0.
    busy.playbackFps = 29.97;
    busy.currentTimecode = QStringLiteral("01:02:03:04");
    busy.cueCount = 1204;
    busy.lightingCue = QStringLiteral("LX 12 \u2013 Blackout");
    busy.ltc = LTCStatus::locked;
    busy.detectedFps = 25;
    busy.cueInputListening = true;
    busy.detectedConsole = QStringLiteral("ETC Eos");
    busy.remoteControlListening = true;
    busy.midiSources = {QStringLiteral("IAC Bus 1"), QStringLiteral("MIDI Mate")};
    const QString text = diagnosticsSummary(busy);
    EXPECT_EQ(text.split(u'\n'),
              (QStringList{"Project: Hamlet.qvshow", "Mode: Playback", "Recording: YES", "Loaded file: Take 3.mov",
                           "Playback FPS: 30.0 \u00b7 timecode 01:02:03:04",
                           QStringLiteral("Cue count: 1204 \u00b7 active LX 12 \u2013 Blackout"),
                           "LTC: LTC LOCKED \u00b7 detected fps 25.0",
                           "Console input: listening \u00b7 console ETC Eos", "OSC control: listening",
                           "MIDI sources: IAC Bus 1, MIDI Mate"}));
    // A signal can be present with no rate detected; the dash then stands for the rate. The line
    // breaks around the expected text pin the complete line.
    busy.ltc = LTCStatus::weakSignal;
    busy.detectedFps.reset();
    EXPECT_TRUE(diagnosticsSummary(busy).contains(QStringLiteral("\nLTC: LTC WEAK \u00b7 detected fps \u2014\n")));
}

// Whole seconds, halves away from zero; hours uncapped; never fails.
TEST(DiagnosticsSummary, DurationsAsClockText)
{
    // Rounding comes before the choice of form: 3599.5 becomes 3600 seconds and so 01:00:00, not
    // 60:00. 7384 is 2 × 3600 + 3 × 60 + 4, hence 02:03:04. Negative input gives 00:00.
    // Not-a-number, infinity and 1e300, which is finite but far beyond any integer type, give a
    // dash.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "00:00"},         {59.4, "00:59"},       {59.5, "01:00"},     {3599.4, "59:59"},
                 {3599.5, "01:00:00"}, {7384, "02:03:04"},    {360000, "100:00:00"}, {-3, "00:00"},
                 {-0.4, "00:00"},      {std::nan(""), "\u2014"}, {INFINITY, "\u2014"}, {1e300, "\u2014"}};
    for (const auto& c : cases)
        EXPECT_EQ(durationClockText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

}  // namespace DiagnosticsSummaryTest_cpp
