// The show-ready check's rules: the shared texts, each section's rows from a
// plain snapshot, the newest cue of every source in a stable newest-first
// order, and the disk and TimeWarp figures.
#include "ui/sessions/PreflightChecks.h"

#include <gtest/gtest.h>

namespace PreflightChecksTest_cpp {

using namespace corvallet;
using namespace corvallet::preflight;

namespace {

// The checks take the time from their inputs, so this fixed moment makes each age exact, however
// long the tests take to run.
const QDateTime kNow = QDateTime(QDate(2026, 12, 19), QTime(20, 0, 0));

// Goes through milliseconds so that fractions such as 0.4 s survive. A negative argument gives a
// moment after kNow.
QDateTime ago(double seconds)
{
    return kNow.addMSecs(-static_cast<qint64>(seconds * 1000));
}

// Apart from the time, each field keeps its default, so a test sets only what its rows depend on.
PreflightInputs base()
{
    PreflightInputs in;
    in.now = kNow;
    return in;
}

// Each cue gets a fresh id, so two cues with the same number and time are still different cues.
CueEvent cueAt(CueSource source, double number, const QDateTime& time, const QString& label = {})
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.source = source;
    cue.cueNumber = number;
    cue.cueNumberText = QString::number(number);
    cue.cueLabel = label;
    cue.wallClockTime = time;
    return cue;
}

}  // namespace

TEST(PreflightTexts, AgoLastHeardResolutionJoinAndDurations)
{
    EXPECT_EQ(agoText(std::nullopt, kNow), QStringLiteral("\u2014"));
    // Ages are cut down, not rounded: 59.9 s stays "59s ago", 3599 s is 59 minutes and 7300 s is 2
    // hours. A time 30 s in the future, as after a clock change, reads "just now" instead of
    // giving a negative age.
    const std::vector<std::pair<double, QString>> ages{
        {0.4, "just now"}, {-30, "just now"}, {59.9, "59s ago"}, {60, "1m ago"}, {3599, "59m ago"}, {7300, "2h ago"}};
    for (const auto& [seconds, text] : ages)
        EXPECT_EQ(agoText(ago(seconds), kNow), text) << seconds;
    EXPECT_EQ(lastHeardText(std::nullopt, kNow), QStringLiteral("not heard yet"));
    EXPECT_EQ(lastHeardText(ago(12), kNow), QStringLiteral("last heard 12s ago"));

    EXPECT_EQ(resolutionText(QSize(1920, 1080)), QStringLiteral("1920\u00D71080"));
    // A size of zero is treated like no size at all, so no row shows "0×0".
    EXPECT_FALSE(resolutionText(QSize(0, 0)).has_value());
    EXPECT_FALSE(resolutionText(std::nullopt).has_value());
    // The dot is placed only between two parts that are both present; a single part stands alone
    // and no parts give an empty text.
    EXPECT_EQ(joinedDetail(std::nullopt, QStringLiteral("Receiving")), QStringLiteral("Receiving"));
    EXPECT_EQ(joinedDetail(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a \u00B7 b"));
    EXPECT_EQ(joinedDetail(std::nullopt, std::nullopt), QString());

    // A byte outside the known values turns into a failure, so a damaged or newer value cannot
    // pass as ready.
    EXPECT_EQ(checkStatusFromByte(7), CheckStatus::failure);
    EXPECT_EQ(checkStatusFromByte(2), CheckStatus::inactive);
}

TEST(PreflightVideo, NDIAndCameraRowsWithFrameRateAndBlackmagicAdvice)
{
    PreflightInputs ndi = base();
    ndi.videoSourceMode = VideoSourceMode::ndi;
    ndi.ndiConnected = true;
    ndi.ndiSourceName = QStringLiteral("STUDIO (Cam 1)");
    ndi.ndiFrameSize = QSize(1280, 720);
    // Compares the whole line at once: status, symbol, title, value and detail.
    EXPECT_EQ(videoChecks(ndi).first(), Line::check(CheckStatus::pass, QStringLiteral("dot.radiowaves.left.and.right"),
                                                    QStringLiteral("NDI source"), QStringLiteral("STUDIO (Cam 1)"),
                                                    QStringLiteral("1280\u00D7720 \u00B7 Receiving")));
    // Without a size the detail shrinks to the state alone, with no leading separator.
    ndi.ndiFrameSize.reset();
    EXPECT_EQ(videoChecks(ndi).first().detail, QStringLiteral("Receiving"));
    ndi.ndiConnected = false;
    ndi.ndiSourceName.reset();
    EXPECT_EQ(videoChecks(ndi).first().status, CheckStatus::failure);
    EXPECT_EQ(videoChecks(ndi).first().value, QStringLiteral("None selected"));
    EXPECT_EQ(videoChecks(ndi).first().detail, QStringLiteral("No signal"));

    // The source mode is left at its default, which gives the camera rows.
    PreflightInputs camera = base();
    camera.cameraRunning = true;
    camera.cameraName = QStringLiteral("UVC Camera");
    camera.cameraSourceSize = QSize(1920, 1080);
    camera.cameraFPS = 25;
    Lines lines = videoChecks(camera);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].status, CheckStatus::pass);
    EXPECT_EQ(lines[0].detail, QStringLiteral("1920\u00D71080 \u00B7 25 fps"));

    // The limit is applied to the measured rate but the text is rounded: 9.6 is below 10 and
    // warns, while both rows print 10 fps. Rounding first would lose the warning.
    camera.cameraFPS = 9.6;
    lines = videoChecks(camera);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].status, CheckStatus::warning);
    EXPECT_EQ(lines[0].detail, QStringLiteral("1920\u00D71080 \u00B7 10 fps"));
    EXPECT_EQ(lines[1].title, QStringLiteral("Frame rate"));
    EXPECT_EQ(lines[1].value, QStringLiteral("Only 10 fps reaching Corvallet"));
    EXPECT_TRUE(lines[1].detail->contains(QStringLiteral("Nothing is being dropped here")));
    // A drop reason changes the advice from a source that sends too little to frames lost in this
    // program, which call for different remedies.
    camera.lastDropReason = QStringLiteral("encoder behind");
    EXPECT_EQ(videoChecks(camera)[1].detail,
              QStringLiteral("Frames are being dropped here (encoder behind). Try a lower capture resolution."));

    // Exactly 10 is enough, so the advice row is gone even though the drop reason is still set.
    camera.cameraFPS = 10;
    EXPECT_EQ(videoChecks(camera).size(), 1);

    // Running without a measured rate is a failure, not a warning, because no picture is arriving.
    camera.cameraFPS.reset();
    lines = videoChecks(camera);
    EXPECT_EQ(lines[0].status, CheckStatus::failure);
    EXPECT_EQ(lines[0].detail, QStringLiteral("1920\u00D71080 \u00B7 No frames"));
    EXPECT_EQ(lines.size(), 1);  // not a Blackmagic device: no advice
    // The same failure with a Blackmagic device name adds an advice row, so the name alone decides
    // whether it appears.
    camera.cameraName = QStringLiteral("Blackmagic UltraStudio Recorder 3G");
    lines = videoChecks(camera);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1].kind, Line::Kind::advice);

    // A stopped camera is inactive and its leftover rate of 5 is ignored; the low-rate warning and
    // the Blackmagic advice both need a running camera.
    camera.cameraRunning = false;
    camera.cameraFPS = 5;
    lines = videoChecks(camera);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].status, CheckStatus::inactive);
    EXPECT_EQ(lines[0].detail, QStringLiteral("Stopped"));
}

TEST(PreflightVideo, TheDriverRowShowsOnlyWhenACaptureCardIsInUse)
{
    PreflightInputs in = base();
    in.cameraName = QStringLiteral("Webcam");
    // Not installed: never a row.
    in.driverStatus = {false, {}, {}};
    // A DeckLink track is present, yet without an installed driver there is nothing to say about
    // loading it.
    in.trackDeviceUIDs = {QStringLiteral("jack:DeckLink Mini")};
    EXPECT_TRUE(captureDriverChecks(in).isEmpty());
    // Installed, nothing published, a track on a "DECKLINK" device: state 0.
    in.driverStatus.driverInstalled = true;
    // The name is in capitals and behind a prefix, so the match must ignore case and look inside
    // the device id.
    in.trackDeviceUIDs = {QStringLiteral("alsa:DECKLINK-duo")};
    Lines lines = captureDriverChecks(in);
    // The failure comes first and the explanation follows as a second line, which is read below.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].status, CheckStatus::failure);
    EXPECT_EQ(lines[0].title, QStringLiteral("Blackmagic driver not loaded"));
    EXPECT_EQ(lines[0].value, QStringLiteral("Driver installed, device not available"));
    EXPECT_TRUE(lines[1].value.contains(QStringLiteral("this computer")));
    // Nothing Blackmagic anywhere: no row.
    in.trackDeviceUIDs.clear();
    EXPECT_TRUE(captureDriverChecks(in).isEmpty());
    // Video published, audio not: state 1, shown because a list is filled.
    in.driverStatus.videoDeviceNames = {QStringLiteral("DeckLink Mini Recorder")};
    lines = captureDriverChecks(in);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0].title, QStringLiteral("Blackmagic audio driver not loaded"));
    // With both lists filled the driver is working, and a working driver gets no row at all, not a
    // passing one.
    in.driverStatus.audioDeviceNames = {QStringLiteral("DeckLink Mini Recorder Audio")};
    EXPECT_TRUE(captureDriverChecks(in).isEmpty());
}

TEST(PreflightTimecode, SourceTitleLockDetailAndLastSeenLine)
{
    PreflightInputs in = base();
    in.timecodeSource = TimecodeSource::mtc;
    in.ltcStatus = LTCStatus::locked;
    in.detectedFps = 29.97;
    in.currentLTC = QStringLiteral("10:00:00:00");
    // The time of the last timecode is set, but a locked source shows its live state, so no
    // last-seen line is added.
    in.lastTimecodeAt = ago(5);
    Lines lines = timecodeChecks(in);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].title, QStringLiteral("Timecode (MTC)"));
    EXPECT_EQ(lines[0].status, CheckStatus::pass);
    // The timecode rate keeps its decimals, unlike the camera's, because 29.97 and 30 are
    // different rates.
    EXPECT_EQ(lines[0].detail, QStringLiteral("29.97 fps"));

    // A weak signal is only a warning. Its detail gives the state instead of a rate, and the last
    // good reading follows on a line of its own.
    in.ltcStatus = LTCStatus::weakSignal;
    in.detectedFps.reset();
    in.timecodeSource = TimecodeSource::ltcAudio;
    in.lastGoodTimecode = QStringLiteral("10:02:33:12");
    in.lastGoodFps = 25;
    lines = timecodeChecks(in);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].status, CheckStatus::warning);
    EXPECT_EQ(lines[0].detail, QStringLiteral("LTC WEAK"));
    EXPECT_EQ(lines[1].kind, Line::Kind::lastSeen);
    // Only the beginning is compared; what follows the last separator is left open here.
    EXPECT_TRUE(lines[1].value.startsWith(QStringLiteral("LTC \u00B7 10:02:33:12 \u00B7 25fps \u00B7 "))) << lines[1].value.toStdString();
    // A missing rate is left out together with its separator, but an empty timecode keeps its
    // place, hence the two separators with nothing between them.
    in.lastGoodFps.reset();
    in.lastGoodTimecode.clear();
    EXPECT_TRUE(lastSeenText(in).startsWith(QStringLiteral("LTC \u00B7  \u00B7 "))) << lastSeenText(in).toStdString();

    // With no time of a last reading there is nothing to look back on, so only the failure row
    // remains.
    in.ltcStatus = LTCStatus::noSignal;
    in.lastTimecodeAt.reset();
    lines = timecodeChecks(in);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].status, CheckStatus::failure);
    EXPECT_EQ(lines[0].detail, QStringLiteral("NO LTC"));
}

TEST(PreflightAudio, TrackRowsAgainstTheSignalFloorAndTheLTCInput)
{
    PreflightInputs in = base();
    // Even without tracks there are two rows, the notice and the LTC input. The LTC row stays
    // last, which the later last() calls rely on.
    EXPECT_EQ(audioChecks(in).size(), 2);
    EXPECT_EQ(audioChecks(in)[0], Line::notice(QStringLiteral("No audio tracks configured")));
    EXPECT_EQ(audioChecks(in)[1].title, QStringLiteral("LTC input"));

    struct Case {
        bool enabled;
        bool muted;
        float level;
        CheckStatus status;
        const char* value;
    };
    // The floor itself still counts as silence: 0.02 is silent, 0.0201 is signal. "Muted" takes
    // precedence over "Disabled" in the text, while the status follows the enabled flag, so a
    // muted track warns only if it is enabled.
    const std::vector<Case> cases{{true, false, 0.02f, CheckStatus::warning, "Silent"},
                                  {true, false, 0.0201f, CheckStatus::pass, "Signal"},
                                  {false, false, 0.9f, CheckStatus::inactive, "Disabled"},
                                  {false, true, 0.9f, CheckStatus::inactive, "Muted"},
                                  {true, true, 0.9f, CheckStatus::warning, "Muted"}};
    for (const Case& c : cases) {
        in.tracks = {{QStringLiteral("t"), QStringLiteral("PGM"), c.muted, c.enabled}};
        in.trackLevels = {c.level};
        in.trackLastSignalAt = {ago(8)};
        const Line row = audioTrackRow(in, 0, in.tracks[0]);
        EXPECT_EQ(row.status, c.status) << c.value;
        EXPECT_EQ(row.value, QString::fromLatin1(c.value));
        // Of all these rows only the silent one says when it was last heard; for the others that
        // time would explain nothing.
        EXPECT_EQ(row.detail.has_value(), QString::fromLatin1(c.value) == QStringLiteral("Silent") && c.enabled && !c.muted);
    }
    // The level left over from the last case is 0.9, so this unmuted track has signal and
    // therefore no detail.
    EXPECT_EQ(audioTrackRow(in, 0, {QStringLiteral("t"), QStringLiteral("PGM"), false, true}).detail, std::nullopt);
    // The stored track is still the muted one from the last case. Even with a level of zero it
    // reads "Muted", not "Silent", so the mute is reported as the cause.
    in.trackLevels = {0.0f};
    EXPECT_EQ(audioTrackRow(in, 0, in.tracks[0]).value, QStringLiteral("Muted"));
    // More tracks than levels: silent, not heard yet.
    in.tracks = {{QStringLiteral("a"), QStringLiteral("A"), false, true}, {QStringLiteral("b"), QStringLiteral("B"), false, true}};
    // One level for two tracks: the second index lies past the end and must be taken as silence
    // instead of being read.
    in.trackLevels = {0.5f};
    in.trackLastSignalAt = {};
    const Lines lines = audioChecks(in);
    // Two track rows plus the LTC input.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1].value, QStringLiteral("Silent"));
    EXPECT_EQ(lines[1].detail, QStringLiteral("not heard yet"));
    in.ltcSignalLevel = 0.3f;
    EXPECT_EQ(audioChecks(in).last().status, CheckStatus::pass);
    // What keeps the LTC input from being read is said in its row, whatever
    // level its last reading had.
    for (const QString& problem : {QStringLiteral("Missing: Timecode Box"), QStringLiteral("Box has no channel 2")}) {
        // The input level is still 0.3, which passed just above, so the failure can only come from
        // the problem text.
        in.ltcInputProblem = problem;
        const Line row = audioChecks(in).last();
        EXPECT_EQ(row.title, QStringLiteral("LTC input"));
        EXPECT_EQ(row.status, CheckStatus::failure);
        EXPECT_EQ(row.value, problem);
    }
}

TEST(PreflightCueInputs, ListeningAgesConsoleTitlesQLabAndDMX)
{
    // The limit is five minutes, itself excluded: 4 x 60 + 59 = 299 s passes and 300 s warns.
    EXPECT_EQ(inputStatus(true, ago(4 * 60 + 59), kNow), CheckStatus::pass);
    EXPECT_EQ(inputStatus(true, ago(300), kNow), CheckStatus::warning);
    // An input that listens but has heard nothing is a warning, while one that does not listen is
    // inactive however recent its last cue.
    EXPECT_EQ(inputStatus(true, std::nullopt, kNow), CheckStatus::warning);
    EXPECT_EQ(inputStatus(false, ago(1), kNow), CheckStatus::inactive);

    PreflightInputs in = base();
    in.cueInputListening = true;
    // Two cue times feed the one console row, and the newer one, 2 s ago, is shown.
    in.lastEosCueTime = ago(10);
    in.lastLXCueTime = ago(2);
    Lines lines = cueInputChecks(in);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].title, QStringLiteral("MA3 / ETC Eos"));
    EXPECT_EQ(lines[0].detail, QStringLiteral("last cue 2s ago"));
    EXPECT_EQ(lines[1].value, QStringLiteral("Off"));
    EXPECT_EQ(lines[1].detail, std::nullopt);
    // Until a console is recognised the title names both kinds; after that only the one detected.
    in.detectedConsole = ConsoleType::eos;
    EXPECT_EQ(cueInputChecks(in)[0].title, QStringLiteral("ETC Eos"));
    // The age of the last cue stays in the row after listening stops, so it can still be seen that
    // the console was heard.
    in.cueInputListening = false;
    EXPECT_EQ(cueInputChecks(in)[0].value, QStringLiteral("Not listening"));
    EXPECT_EQ(cueInputChecks(in)[0].status, CheckStatus::inactive);
    EXPECT_TRUE(cueInputChecks(in)[0].detail.has_value());

    // Switching QLab on adds a third row, so the indexes of the first two do not shift.
    in.qlabEnabled = true;
    in.qlabConnected = true;
    in.qlabWorkspaceName = QStringLiteral("Main");
    EXPECT_EQ(cueInputChecks(in)[2].value, QStringLiteral("Main"));
    // Without a workspace name the row still has to say that the connection is up.
    in.qlabWorkspaceName.clear();
    EXPECT_EQ(cueInputChecks(in)[2].value, QStringLiteral("Connected"));

    // Listening with no packet yet is a warning that names the universe, so a wrong universe
    // number can be spotted.
    in.dmxEnabled = true;
    in.dmxListening = true;
    in.dmxUniverse = 3;
    Line dmx = cueInputChecks(in).last();
    EXPECT_EQ(dmx.value, QStringLiteral("No data on universe 3"));
    EXPECT_EQ(dmx.status, CheckStatus::warning);
    EXPECT_EQ(dmx.detail, QStringLiteral("the desk isn't reaching this computer"));
    // One packet is enough to replace that warning with the level, and the detail becomes the age
    // of the data.
    in.dmxLastPacketAt = ago(0.5);
    in.dmxLastLevel = 255;
    dmx = cueInputChecks(in).last();
    EXPECT_EQ(dmx.value, QStringLiteral("Level 255"));
    EXPECT_EQ(dmx.status, CheckStatus::pass);
    EXPECT_EQ(dmx.detail, QStringLiteral("data just now"));
}

// Cues and commands the system dropped at their ports: a warning row under
// the console's, naming each input's count; none while nothing was lost.
TEST(PreflightCueInputs, DatagramsTheSystemDroppedWarnUnderTheConsole)
{
    PreflightInputs in = base();
    in.cueInputListening = true;
    in.lastLXCueTime = ago(2);
    // The row count without losses is the baseline, so the check below does not depend on how many
    // inputs have rows.
    const qsizetype without = cueInputChecks(in).size();
    struct Case {
        quint64 cue;
        quint64 control;
        QString value;
    };
    const Case cases[] = {
        {108, 0, QStringLiteral("108 cue datagram(s)")},
        {0, 3, QStringLiteral("3 remote-control datagram(s)")},
        {5, 2, QStringLiteral("5 cue datagram(s), 2 remote-control datagram(s)")},
    };
    for (const Case& c : cases) {
        // Both counts are overwritten in each pass, so one case does not carry over into the next.
        in.cueInputDropped = c.cue;
        in.remoteControlDropped = c.control;
        const Lines lines = cueInputChecks(in);
        // One row is added whichever input lost datagrams; when both did, they share it and the
        // two counts are joined by a comma.
        ASSERT_EQ(lines.size(), without + 1) << c.value.toStdString();
        EXPECT_EQ(lines[1].status, CheckStatus::warning);
        EXPECT_EQ(lines[1].title, QStringLiteral("Dropped by the system"));
        EXPECT_EQ(lines[1].value, c.value);
        // How to give the port more room when the system's limit is small.
        ASSERT_TRUE(lines[1].detail);
        // net.core.rmem_max is the Linux limit on the receive buffer a socket may ask for, here 4
        // x 1024 x 1024 bytes.
        EXPECT_TRUE(lines[1].detail->contains(QStringLiteral("sudo sysctl -w net.core.rmem_max=4194304")))
            << lines[1].detail->toStdString();
        // A value set with sysctl -w is gone after a restart, so the text must also name the
        // folder where it can be kept.
        EXPECT_TRUE(lines[1].detail->contains(QStringLiteral("/etc/sysctl.d/")));
        // The console row keeps its place at the top, with the warning directly below it.
        EXPECT_EQ(lines[0].title, QStringLiteral("MA3 / ETC Eos"));
    }
}

TEST(PreflightLatestCues, NewestOfEachSourceNewestFirstAndStable)
{
    const QDateTime t = QDateTime(QDate(2026, 12, 19), QTime(10, 0, 0));
    // QLab has three cues, at 5, 9 and 9 seconds, and Eos has one at 7. One entry per source
    // remains, with QLab's 9 ahead of Eos's 7, although an Eos cue is newer than QLab's first.
    const QList<CueEvent> cues{cueAt(CueSource::qlab, 1, t.addSecs(5)), cueAt(CueSource::eos, 7, t.addSecs(7), QStringLiteral("Blackout")),
                               cueAt(CueSource::qlab, 2, t.addSecs(9)), cueAt(CueSource::qlab, 3, t.addSecs(9))};
    const QList<LatestCue> latest = latestCues(cues);
    ASSERT_EQ(latest.size(), 2);
    EXPECT_EQ(latest[0].source, CueSource::qlab);
    EXPECT_EQ(latest[0].time, t.addSecs(9));
    EXPECT_EQ(latest[0].label, cues[2].displayTitle());  // the first of equal times stays
    EXPECT_EQ(latest[1].source, CueSource::eos);
    // A cue with a label has it added after its title with a dash; the QLab cue above has none and
    // shows its title alone.
    EXPECT_EQ(latest[1].label, cues[1].displayTitle() + QStringLiteral(" \u2013 Blackout"));

    // Stable: equal times keep the given order; a sorted list stays.
    QList<LatestCue> same{{CueSource::pixera, QStringLiteral("a"), t}, {CueSource::millumin, QStringLiteral("b"), t},
                          {CueSource::eos, QStringLiteral("c"), t.addSecs(-1)}};
    const QList<LatestCue> before = same;
    sortLatestCues(same);
    EXPECT_EQ(same, before);
    // The oldest entry stands first here. Sorting moves it to the end, while a and b, which share
    // a time, keep their order.
    QList<LatestCue> reversed{before[2], before[0], before[1]};
    sortLatestCues(reversed);
    EXPECT_EQ(reversed, before);
    QList<LatestCue> empty;
    sortLatestCues(empty);
    EXPECT_TRUE(empty.isEmpty());

    PreflightInputs in = base();
    EXPECT_EQ(lastCueChecks(in), Lines{Line::notice(QStringLiteral("No cues recorded, start a take to capture cues"))});
    // The same empty list reads differently during a take, where the advice to start one would
    // make no sense.
    in.isRecording = true;
    EXPECT_EQ(lastCueChecks(in), Lines{Line::notice(QStringLiteral("No cues received yet this take"))});
    // A console heard while nothing is recorded: the notice says so, as the
    // console's row does, never "No cues".
    struct Heard {
        bool recording;
        std::optional<QDateTime> lx, eos, midi;
        const char* notice;
    };
    // The newest of the three times counts: 30 s beats 90 s in the second row and 12 s beats 40 s
    // in the last. 7200 s is exactly 2 hours. The last row also has the wording used during a
    // take.
    const Heard heard[] = {
        {false, in.now.addSecs(-5), std::nullopt, std::nullopt, "Last cue heard 5s ago, none recorded: start a take to capture cues"},
        {false, in.now.addSecs(-90), in.now.addSecs(-30), std::nullopt, "Last cue heard 30s ago, none recorded: start a take to capture cues"},
        {false, std::nullopt, std::nullopt, in.now.addSecs(-7200), "Last cue heard 2h ago, none recorded: start a take to capture cues"},
        {true, std::nullopt, in.now.addSecs(-12), in.now.addSecs(-40), "No cues recorded yet this take, last cue heard 12s ago"},
    };
    for (const Heard& h : heard) {
        // Built anew for each row, so a time set for one case cannot be the newest in the next.
        PreflightInputs console = base();
        console.now = in.now;
        console.isRecording = h.recording;
        console.lastLXCueTime = h.lx;
        console.lastEosCueTime = h.eos;
        console.midiLastCueTime = h.midi;
        EXPECT_EQ(lastCueChecks(console), Lines{Line::notice(QString::fromUtf8(h.notice))}) << h.notice;
    }
    // As soon as cues exist the notices give way to one row per source, in the order latestCues
    // gives.
    in.cues = cues;
    const Lines rows = lastCueChecks(in);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].title, QStringLiteral("QLab"));
    EXPECT_EQ(rows[0].symbol, QStringLiteral("number"));
    EXPECT_EQ(rows[1].title, QStringLiteral("ETC Eos"));
}

TEST(PreflightLanServers, ViewerCountsCompanionAndTheNotice)
{
    PreflightInputs in = base();
    EXPECT_EQ(lanServerChecks(in), Lines{Line::notice(QStringLiteral("No LAN servers enabled"))});
    in.stageDisplayEnabled = true;
    in.stageDisplayListening = true;
    // One viewer takes the singular, none and several the plural.
    for (const auto& [count, text] : std::vector<std::pair<int, QString>>{{0, "0 viewers"}, {1, "1 viewer"}, {3, "3 viewers"}}) {
        in.stageDisplayClients = count;
        EXPECT_EQ(lanServerChecks(in)[0].value, text);
    }
    // Enabled but not running is a warning. The count is still 3 from the loop above, and it must
    // not be shown for a stopped server.
    in.stageDisplayListening = false;
    EXPECT_EQ(lanServerChecks(in)[0].value, QStringLiteral("Not running"));
    EXPECT_EQ(lanServerChecks(in)[0].status, CheckStatus::warning);
    in.notesServerEnabled = true;
    in.notesServerListening = true;
    in.notesServerClients = 1;
    // The notes server counts devices, not viewers, with the same singular rule.
    EXPECT_EQ(lanServerChecks(in)[1].value, QStringLiteral("1 device"));
    in.companionEnabled = true;
    // Companion is judged by its last activity: 180 s ago is too old to count as connected, but
    // the age is still given as 3 minutes.
    in.companionLastActivityAt = ago(180);
    const Line companion = lanServerChecks(in)[2];
    EXPECT_EQ(companion.value, QStringLiteral("Not connected"));
    EXPECT_EQ(companion.status, CheckStatus::warning);
    EXPECT_EQ(companion.detail, QStringLiteral("active 3m ago"));
}

// A server set to listen on an address that is not this computer's (a
// setting brought from another computer) says so, and where to mend it.
TEST(PreflightLanServers, AServerWhoseAddressIsNotThisComputersSaysSo)
{
    PreflightInputs in = base();
    in.stageDisplayEnabled = true;
    in.notesServerEnabled = true;
    // Neither server is running, but only this one has an address that is missing here, so only
    // its row may give that reason.
    in.notesServerAbsentAddress = QStringLiteral("192.168.77.77");
    const Lines rows = lanServerChecks(in);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].detail, std::nullopt);
    EXPECT_EQ(rows[1].title, QStringLiteral("Live Notes"));
    EXPECT_EQ(rows[1].status, CheckStatus::warning);
    EXPECT_EQ(rows[1].value, QStringLiteral("Not running"));
    EXPECT_EQ(rows[1].detail, QStringLiteral("192.168.77.77 is not an address of this computer: choose a network "
                                             "interface in Settings"));
    // The same check with the two servers swapped, so a mix-up of their addresses would show.
    in.notesServerAbsentAddress.clear();
    in.stageDisplayAbsentAddress = QStringLiteral("10.9.9.9");
    EXPECT_EQ(lanServerChecks(in)[0].detail, QStringLiteral("10.9.9.9 is not an address of this computer: choose a "
                                                            "network interface in Settings"));
    EXPECT_EQ(lanServerChecks(in)[1].detail, std::nullopt);
}

TEST(PreflightSettings, ZoomPortsMainListAndSecondaryWidgets)
{
    PreflightInputs in = base();
    // Up to 1.0001 counts as the whole frame, which absorbs small rounding errors. 1.0002 already
    // warns, although with two decimals its text reads 1.00.
    for (const auto& [zoom, status, value] : std::vector<std::tuple<double, CheckStatus, QString>>{
             {1.0, CheckStatus::pass, "Whole frame"},
             {1.0001, CheckStatus::pass, "Whole frame"},
             {1.0002, CheckStatus::warning, "1.00\u00D7 crop"},
             {2.5, CheckStatus::warning, "2.50\u00D7 crop"}}) {
        in.videoZoom = zoom;
        EXPECT_EQ(settingsChecks(in)[0].status, status) << zoom;
        EXPECT_EQ(settingsChecks(in)[0].value, value) << zoom;
    }
    EXPECT_EQ(settingsChecks(in)[1].value, QStringLiteral("No conflicts"));
    // A port another program holds is a conflict as much as one two of this
    // application's services share.
    const struct {
        // A QSet has no fixed order, so the ports must be sorted for a stable text: 8001, 6454 and
        // 8000 are given, and 6454 comes first.
        QSet<std::uint16_t> collisions;
        QSet<std::uint16_t> elsewhere;
        const char* value;
        const char* detail;
    } portCases[] = {
        {{8001, 6454, 8000}, {}, "6454, 8000, 8001", "Two services share a port, fix in Settings \u2192 Network"},
        {{}, {8000}, "8000", "Another program holds it, fix in Settings \u2192 Network"},
        {{6454}, {8001}, "6454, 8001",
         "Two services share a port and another program holds one, fix in Settings \u2192 Network"},
    };
    for (const auto& c : portCases) {
        SCOPED_TRACE(c.value);
        in.portCollisions = c.collisions;
        in.portsHeldElsewhere = c.elsewhere;
        // In the last case the ports of both sets are merged into one sorted list, and the detail
        // names both causes.
        EXPECT_EQ(settingsChecks(in)[1].value, QString::fromLatin1(c.value));
        EXPECT_EQ(settingsChecks(in)[1].status, CheckStatus::failure);
        EXPECT_EQ(settingsChecks(in)[1].detail, QString::fromUtf8(c.detail));
    }

    // With a single cue list there is nothing to choose between, so the row is left out even
    // though a main list is set.
    in.seenLXTrackCount = 1;
    in.mainLXTrackKey = QStringLiteral("eos:1");
    EXPECT_EQ(settingsChecks(in).size(), 2);
    // With several lists and none chosen, the row explains which one is used meanwhile; once one
    // is chosen, only the number of lists remains.
    in.seenLXTrackCount = 3;
    in.mainLXTrackKey = QString();
    EXPECT_EQ(settingsChecks(in)[2].value, QStringLiteral("Not nominated"));
    EXPECT_EQ(settingsChecks(in)[2].detail,
              QStringLiteral("3 lists received, busiest wins. Project Settings \u2192 Consoles"));
    in.mainLXTrackKey = QStringLiteral("eos:9");
    in.mainLXTrackLabel = QStringLiteral("eos:9");
    EXPECT_EQ(settingsChecks(in)[2].value, QStringLiteral("eos:9"));
    EXPECT_EQ(settingsChecks(in)[2].detail, QStringLiteral("3 lists received"));

    // This row comes after the main list row, which is still present from the step above, hence
    // index 3.
    in.secondaryCueWidgetsWithoutList = 1;
    EXPECT_EQ(settingsChecks(in)[3].value, QStringLiteral("1 with no cue list chosen"));
}

TEST(PreflightDisk, DestinationFreeSpaceHoursAndTimeWarpBudget)
{
    PreflightInputs in = base();
    in.recordingFolderName = QStringLiteral("Takes");
    in.recordingFolderParent = QStringLiteral("/media/show");
    in.recordingBytesPerSecond = 3'509'000;

    // State 2 means that the folder is not there, 1 that it cannot be written to and 0 that it is
    // usable. With the folder gone its free space is unknown, so that row is inactive and not a
    // second failure.
    in.recordingFolderState = 2;
    Lines lines = diskChecks(in);
    EXPECT_EQ(lines[0].detail, QStringLiteral("Not there, if it's on a drive or share, reconnect it"));
    EXPECT_EQ(lines[1], Line::check(CheckStatus::inactive, QStringLiteral("internaldrive"), QStringLiteral("Free space"),
                                    QStringLiteral("\u2014"), QStringLiteral("Unknown until the destination is back")));
    in.recordingFolderState = 1;
    // The free space is shown even though the folder takes no writes. Gigabytes are decimal:
    // 200'000'000'000 bytes are 200.00 GB.
    in.recordingFolderFreeBytes = 200'000'000'000;
    lines = diskChecks(in);
    EXPECT_EQ(lines[0].status, CheckStatus::failure);
    EXPECT_EQ(lines[0].detail, QStringLiteral("Can't be written to, check permissions"));
    EXPECT_EQ(lines[1].value, QStringLiteral("200.00 GB"));

    in.recordingFolderState = 0;
    EXPECT_EQ(diskChecks(in)[0].detail, QStringLiteral("/media/show"));
    // Not read yet: whatever the figures say, nothing passes.
    in.recordingFolderRead = false;
    EXPECT_EQ(diskChecks(in), (Lines{Line::check(CheckStatus::inactive, QStringLiteral("folder"), QStringLiteral("Destination"),
                                                 QStringLiteral("Takes"), QStringLiteral("Checking\u2026")),
                                     Line::check(CheckStatus::inactive, QStringLiteral("internaldrive"),
                                                 QStringLiteral("Free space"), QStringLiteral("Checking\u2026"))}));
    in.recordingFolderRead = true;
    struct Case {
        std::int64_t free;
        double rate;
        CheckStatus status;
        QString detail;
    };
    // Hours are free bytes / rate / 3600. 4.9 GB lasts 10 hours and still warns, so little space
    // is a warning by itself. 200 GB warns because 1.9 hours is too short, while 7.2 GB at 1 MB/s
    // gives 7200 s, exactly 2 hours, and passes. Zero free bytes count as unknown, not as full.
    for (const Case& c : std::vector<Case>{{4'900'000'000, 136'111, CheckStatus::warning, "~10.0h"},
                                           {200'000'000'000, 200'000'000'000 / (1.9 * 3600), CheckStatus::warning, "~1.9h"},
                                           {7'200'000'000, 1'000'000, CheckStatus::pass, "~2.0h"},
                                           {0, 1'000'000, CheckStatus::inactive, ""}}) {
        in.recordingFolderFreeBytes = c.free;
        in.recordingBytesPerSecond = c.rate;
        const Line row = diskChecks(in)[1];
        EXPECT_EQ(row.status, c.status) << c.free;
        EXPECT_EQ(row.detail.value_or(QString()), c.detail) << c.free;
    }
    // Reads the state left by the last case, with zero free bytes.
    EXPECT_EQ(diskChecks(in)[1].value, QStringLiteral("Unknown"));

    // TimeWarp: two enabled tracks (and one disabled), a 60-minute buffer.
    in.timeWarpEnabled = true;
    in.timeWarpRingMinutes = 60;
    in.tracks = {{QStringLiteral("a"), QStringLiteral("A"), false, true},
                 {QStringLiteral("b"), QStringLiteral("B"), false, true},
                 {QStringLiteral("c"), QStringLiteral("C"), false, false}};
    EXPECT_EQ(diskChecks(in).size(), 2);  // capacity unknown: no row
    // 2 GB are held back, and the two enabled tracks need 650'000 bytes a second. That leaves 8
    // GB, room for about 205 minutes, well over the 60 asked for.
    in.temporaryVolumeAvailableCapacity = 10'000'000'000;
    EXPECT_EQ(diskChecks(in).last(), Line::check(CheckStatus::pass, QStringLiteral("backward.end.alt"),
                                                 QStringLiteral("TimeWarp space"), QStringLiteral("10.0 GB")));
    // 1 GB is left after the reserve: 1'000'000'000 / (650'000 x 60) = 25.6, cut to 25 minutes.
    in.temporaryVolumeAvailableCapacity = 3'000'000'000;
    EXPECT_EQ(diskChecks(in).last().detail,
              QStringLiteral("Buffer will be limited to 25 min of 60, free up space on the system disk"));
    // 0.4 GB gives about 10 minutes, below the least useful buffer of 15, so this is a failure and
    // not a shorter buffer.
    in.temporaryVolumeAvailableCapacity = 2'400'000'000;
    EXPECT_EQ(diskChecks(in).last().status, CheckStatus::failure);
    EXPECT_EQ(diskChecks(in).last().detail, QStringLiteral("Too little room, TimeWarp will be off for this take"));
    // Exactly the reserve leaves nothing at all for the buffer.
    in.temporaryVolumeAvailableCapacity = 2'000'000'000;
    EXPECT_EQ(diskChecks(in).last().status, CheckStatus::failure);
    // Five minutes asked count as fifteen, in the budget and the text.
    in.timeWarpRingMinutes = 5;
    // (room for 10 minutes: five would fit, fifteen do not)
    in.temporaryVolumeAvailableCapacity = 2'000'000'000 + 650'000LL * 60 * 10;
    EXPECT_EQ(diskChecks(in).last().status, CheckStatus::failure);
    // Switched off, TimeWarp has no row, however little space there is.
    in.timeWarpEnabled = false;
    EXPECT_EQ(diskChecks(in).size(), 2);
}

TEST(PreflightDisk, PictureTheWriterLostLeadsTheDiskSectionAsAFailure)
{
    PreflightInputs in = base();
    in.recordingFolderName = QStringLiteral("Takes");
    in.recordingFolderParent = QStringLiteral("/media/show");
    EXPECT_EQ(diskChecks(in)[0].title, QStringLiteral("Destination"));
    // The row prints one decimal, so 12.44 becomes "12.4 s", while the detail passes on the given
    // text unchanged.
    in.pictureLostSeconds = 12.44;
    in.pictureLossOngoing = true;
    in.pictureLossText = QStringLiteral("12.4 s of picture lost so far: the recording folder /media/show/Takes takes no writes");
    const Line losing = diskChecks(in)[0];
    EXPECT_EQ(losing, Line::check(CheckStatus::failure, QStringLiteral("exclamationmark.triangle"),
                                  QStringLiteral("Picture being lost"), QStringLiteral("12.4 s"), in.pictureLossText));
    // A loss that has ended keeps its row at the top; only the title changes, and the destination
    // moves down to index 1.
    in.pictureLossOngoing = false;
    EXPECT_EQ(diskChecks(in)[0].title, QStringLiteral("Picture lost"));
    EXPECT_EQ(diskChecks(in)[1].title, QStringLiteral("Destination"));
}

TEST(PreflightSections, EightSectionsInThePanelsOrder)
{
    QStringList titles;
    // The inputs hold nothing but the time, so this also shows that a section appears even when
    // nothing in it is set up.
    for (const Section& section : sections(base()))
        titles.append(section.title);
    EXPECT_EQ(titles, (QStringList{"VIDEO", "TIMECODE", "AUDIO", "CONSOLES & CUE INPUT", "LAST CUE PER SOURCE",
                                   "LAN SERVERS", "SETTINGS", "DISK"}));
}

}  // namespace PreflightChecksTest_cpp
