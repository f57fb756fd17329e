/*
 * Exercises the trainer's calling screen and its parts: the lane cards, toolbar, overlays and full
 * screen mode. Several view tests load cues straight into the session, press calls through the
 * view and read the outcome from the toolbar, the cards and the session; with nothing playing, the
 * player stands at 0 s and the offsets follow from the cue times. Two tests go through the opening
 * of a take instead, with the cue and sidecar loaders supplied as lambdas in Services. Loading is
 * asynchronous, so those two wait for the cues to arrive.
 */
#include "platform/speech/SpeechBackend.h"
#include "trainer/CallSessionController.h"
#include "trainer/VoiceCallRecognizer.h"
#include "trainer/TrainerGapSkips.h"
#include "trainer/TrainerPlayer.h"
#include "ui/trainer/CallLaneCard.h"
#include "ui/trainer/CallingToolbar.h"
#include "ui/trainer/CallingVideoArea.h"
#include "ui/trainer/CallingView.h"
#include "ui/trainer/TrainerFullScreen.h"

#include "support/FatDrive.h"
#include "support/TestSupport.h"

#include "foundation/FolderQueues.h"
#include "foundation/UserDefaults.h"
#include "ui/kit/ScriptedFilePanels.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QScreen>
#include <QDialog>
#include <QScopeGuard>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace CallingViewTest_cpp {

using namespace corvallet;

namespace {

// The source decides the lane a cue ends up in: with eos the tests below get an LX lane, with psn
// a Fly lane. Time is in seconds of video.
CueEvent callingViewCue(double time, CueSource source, double number)
{
    CueEvent event;
    event.id = QUuid::createUuid();
    event.videoTimestamp = time;
    event.source = source;
    event.cueNumber = number;
    return event;
}

// A recogniser that never hears anything by itself.
class CallingViewQuietSpeech final : public SpeechBackend {
public:
    QString name() const override { return QStringLiteral("Quiet"); }
    bool isAvailable() const override { return true; }
    void requestAuthorization(std::function<void(bool, std::optional<QString>)> completion) override
    {
        completion(true, std::nullopt);
    }
    void startRecognition(const QStringList&) override { ++starts; }
    void append(const AudioBuffer&) override {}
    void stopRecognition() override {}
    int starts = 0;
};

}  // namespace

// Voice mode listens while the take plays; what it hears shows in the strip
// and never enters the run, so the multiplier stays that of the toggles.
TEST(CallingView, SpokenCallsShowInTheStripUnscoredAndLeaveTheMultiplier)
{
    // Without a speech backend in Services the two voice buttons are off, and setVoiceMode(true)
    // leaves the mode off rather than failing.
    CallingView silent(CallingView::Services{});
    EXPECT_FALSE(silent.toolbar().button(QStringLiteral("voiceMode"))->isEnabled());
    EXPECT_FALSE(silent.toolbar().button(QStringLiteral("voiceSetup"))->isEnabled());
    silent.setVoiceMode(true);
    EXPECT_FALSE(silent.voiceMode());

    auto speech = std::make_shared<CallingViewQuietSpeech>();
    UserDefaults defaults(test::makeTempDir() + QStringLiteral("/defaults.json"));
    CallingView::Services services;
    services.speech = speech;
    services.defaults = &defaults;
    CallingView view(services);
    view.session().load({callingViewCue(2, CueSource::eos, 1)});
    // Hidden hints alone give 1.3 in the score bar test; with the video hidden as well it is 1.8.
    // Switching voice mode on and later off leaves that figure alone.
    view.setHideVideo(true);
    view.setHideHints(true);
    view.toolbar().button(QStringLiteral("voiceMode"))->click();
    EXPECT_TRUE(view.voiceMode());
    EXPECT_DOUBLE_EQ(view.session().config().difficultyMultiplier, 1.8);
    EXPECT_EQ(view.toolbar().statValue(QStringLiteral("MULT")), QStringLiteral("\u00d71.8"));
    ASSERT_NE(view.voice(), nullptr);
    // Events run first, so a start that was merely queued would show up in the count.
    test::processEvents();
    EXPECT_EQ(speech->starts, 0);  // the take is not playing
    EXPECT_TRUE(view.videoArea().visibleLayers().contains(QStringLiteral("voiceStrip")));
    EXPECT_TRUE(view.videoArea().text(QStringLiteral("voiceStrip")).startsWith(QStringLiteral("Listening\u2026 say")));

    // Transcripts are handed to the recogniser directly, past the quiet backend. The words "lights
    // one go" come out as LX 1, and the empty press list shows that the session was not told.
    view.voice()->handleTranscript(QStringLiteral("lights one go"), true);
    EXPECT_TRUE(view.session().presses().isEmpty());
    EXPECT_TRUE(view.videoArea().text(QStringLiteral("voiceStrip")).contains(QStringLiteral("Heard LX 1 go, not scored")))
        << view.videoArea().text(QStringLiteral("voiceStrip")).toStdString();
    view.voice()->handleBackendError(QStringLiteral("No input"), false);
    EXPECT_TRUE(view.videoArea().text(QStringLiteral("voiceStrip")).startsWith(QStringLiteral("No input")));

    QSignalSpy setup(&view, &CallingView::voiceSetupRequested);
    view.toolbar().button(QStringLiteral("voiceSetup"))->click();
    EXPECT_EQ(setup.size(), 1);
    // The view just signals the request and marks the setup as shown; the mark stays until the
    // receiver calls voiceSetupDismissed.
    EXPECT_TRUE(view.voiceSetupShown());
    view.voiceSetupDismissed();
    EXPECT_FALSE(view.voiceSetupShown());

    view.setVoiceMode(false);
    EXPECT_DOUBLE_EQ(view.session().config().difficultyMultiplier, 1.8);
    EXPECT_FALSE(view.videoArea().visibleLayers().contains(QStringLiteral("voiceStrip")));
}

// The score bar: SCORE, BEST, STREAK and ACC always; MULT above x1.0; TC only
// with timecode segments and "Show timecode"; the history button with the
// count of the take's stored runs.
TEST(CallingView, ScoreBarFollowsTheRunTheSettingsAndTheStoredRuns)
{
    UserDefaults defaults(test::makeTempDir() + QStringLiteral("/defaults.json"));
    CallingView::Services services;
    services.defaults = &defaults;
    CallingView view(services);
    CallingToolbar& bar = view.toolbar();
    EXPECT_EQ(bar.scoreBarText(), QStringLiteral("SCORE 0  BEST 0  STREAK 0  ACC 0%"));
    EXPECT_TRUE(bar.button(QStringLiteral("history"))->isHidden());
    EXPECT_FALSE(bar.button(QStringLiteral("finishAndScore"))->isEnabled());
    EXPECT_TRUE(bar.button(QStringLiteral("restart"))->isEnabled());
    EXPECT_EQ(bar.button(QStringLiteral("playPause"))->toolTip(), QStringLiteral("Play / Pause  (Space)"));

    view.session().load({callingViewCue(2, CueSource::eos, 1), callingViewCue(30, CueSource::eos, 2)});
    // pressGo acts on a lane index and works without playback, unlike the call keys. One of two
    // cues is now called, hence ACC 50%.
    ASSERT_TRUE(view.pressGo(0));  // 2 s early: tight
    view.setHideHints(true);
    EXPECT_EQ(bar.scoreBarText(), QStringLiteral("SCORE 97  BEST 0  STREAK 1  ACC 50%  MULT \u00d71.3"));
    view.finishAndScore();
    view.finishAndScore();
    EXPECT_EQ(view.attemptsForRecording().size(), 0);  // no project to store them in
    // With the hints back the multiplier is no longer above 1.0, so MULT leaves the bar; TC is
    // absent because no timecode segments were loaded.
    view.setHideHints(false);
    EXPECT_FALSE(bar.isStatShown(QStringLiteral("MULT")));
    EXPECT_FALSE(bar.isStatShown(QStringLiteral("TC")));
}

TEST(CallingView, DrillSettingsPersistScoreHarderAndRebuildTheRunForTheRange)
{
    UserDefaults defaults(test::makeTempDir() + QStringLiteral("/defaults.json"));
    CallingView::Services services;
    services.defaults = &defaults;
    auto view = std::make_unique<CallingView>(services);
    view->session().load({callingViewCue(2, CueSource::eos, 1)});
    auto* sheet = qobject_cast<QDialog*>(view->openDrillSettings());
    ASSERT_NE(sheet, nullptr);
    // The toggles act as soon as they are checked: multiplier, session and stored defaults are
    // read while the sheet is still open.
    sheet->findChild<QCheckBox*>(QStringLiteral("hideVideo"))->setChecked(true);
    sheet->findChild<QCheckBox*>(QStringLiteral("hideHints"))->setChecked(true);
    EXPECT_DOUBLE_EQ(view->session().config().difficultyMultiplier, 1.8);
    EXPECT_TRUE(view->session().videoHidden());
    EXPECT_EQ(defaults.boolValue(QStringLiteral("corvallet.calling.hideVideo")), true);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("corvallet.calling.hideHints")), true);
    const auto lanes = view->findChildren<CallLaneCard*>();
    ASSERT_EQ(lanes.size(), 1);
    EXPECT_EQ(lanes[0]->nextText(), QStringLiteral("\u2022\u2022\u2022"));

    // The range is applied when the sheet goes away: no trainer cues were
    // read for this screen, so the rebuilt run is empty.
    sheet->findChild<QRadioButton*>(QStringLiteral("cueRange"))->setChecked(true);
    sheet->findChild<QLineEdit*>(QStringLiteral("toCue"))->setText(QStringLiteral("12"));
    sheet->findChild<QPushButton*>(QStringLiteral("done"))->click();
    EXPECT_TRUE(view->session().cues().isEmpty());

    // A new screen starts with the stored toggles.
    view = std::make_unique<CallingView>(services);
    EXPECT_TRUE(view->hideVideo());
    EXPECT_TRUE(view->hideHints());
    EXPECT_DOUBLE_EQ(view->session().config().difficultyMultiplier, 1.8);
}

TEST(CallingView, RecordingIdCallerNameAndContextualWords)
{
    // The id is the file name without folder and extension, or a dash when no take is open.
    // Finished attempts carry it as their recordingID.
    EXPECT_EQ(CallingView::recordingID(std::nullopt), QStringLiteral("\u2014"));
    EXPECT_EQ(CallingView::recordingID(QUrl::fromLocalFile(QStringLiteral("/takes/Act 1 Run.mov"))),
              QStringLiteral("Act 1 Run"));

    struct Case {
        std::optional<QString> name;
        std::optional<QString> email;
        QString expected;
    };
    // A missing value and an empty one differ. An empty name gives way to the email, two empty
    // strings stay empty, and "You" appears when neither value is present.
    for (const Case& c : {Case{QStringLiteral("Sam"), QStringLiteral("s@x"), QStringLiteral("Sam")},
                          Case{QString(), QStringLiteral("s@x"), QStringLiteral("s@x")},
                          Case{QString(), QString(), QString()},
                          Case{std::nullopt, std::nullopt, QStringLiteral("You")}})
        EXPECT_EQ(CallingView::callerName(c.name, c.email), c.expected);

    // Whole cue numbers are written without decimals, 1 and not 1.0, while 2.5 keeps its fraction.
    // They follow the general vocabulary in the order given.
    EXPECT_EQ(CallingView::contextualWords({1, 2.5, 10}),
              (QStringList{"LX", "media", "Q", "cue", "fly", "automation", "go", "standby", "warn", "1", "2.5", "10"}));
}

TEST(CallingView, LanesFollowThePresentDepartmentsAndKeysWaitForPlayback)
{
    CallingView view(CallingView::Services{});
    EXPECT_EQ(view.findChildren<CallLaneCard*>().size(), 0);
    EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("emptyState"))->isVisibleTo(&view));
    EXPECT_FALSE(view.toolbar().button(QStringLiteral("finishAndScore"))->isEnabled());

    // The fly cue comes first in time, yet the LX lane is expected first: lanes are ordered by
    // department, not by time, and a department without cues gets no lane.
    view.session().load({callingViewCue(5, CueSource::psn, 3), callingViewCue(10, CueSource::eos, 12)});
    const QList<CallLaneCard*> lanes = view.findChildren<CallLaneCard*>();
    ASSERT_EQ(lanes.size(), 2);
    EXPECT_EQ(lanes[0]->type(), CallType::lx);
    EXPECT_EQ(lanes[1]->type(), CallType::fly);
    EXPECT_EQ(lanes[0]->goButton()->text(), QStringLiteral("GO"));
    EXPECT_EQ(lanes[1]->standbyButton()->text(), QStringLiteral("STBY"));
    EXPECT_EQ(lanes[0]->nextText(), QStringLiteral("LX 12"));
    EXPECT_EQ(lanes[1]->nextText(), QStringLiteral("Fly 3"));
    // Not playing: the call keys are ignored and the buttons are off.
    EXPECT_FALSE(lanes[0]->goButton()->isEnabled());
    QTest::keyClick(&view, Qt::Key_J);
    QTest::keyClick(&view, Qt::Key_A);
    EXPECT_TRUE(view.session().presses().isEmpty());

    // A go with no cue due within the window is refused and the card shows it.
    EXPECT_FALSE(view.pressGo(1));
    EXPECT_TRUE(lanes[1]->isRejecting());
    ASSERT_TRUE(test::waitUntil([&] { return !lanes[1]->isRejecting(); }));
    // A standby is accepted 10 s ahead of LX 12, so it is not held to the window of a go. It is
    // the one press recorded, which also shows that the refused go left no trace.
    EXPECT_TRUE(view.pressStandby(0));
    EXPECT_EQ(view.session().presses().size(), 1);
    EXPECT_FALSE(view.pressGo(4));
}

TEST(CallingView, FinishStoresNothingWithoutCuesAndReportsTheRun)
{
    CallingView view(CallingView::Services{});
    QList<CallAttempt> saved;
    QObject::connect(&view, &CallingView::attemptSaved, [&](const CallAttempt& a) { saved.append(a); });
    view.finishAndScore();
    EXPECT_TRUE(saved.isEmpty());

    view.session().load({callingViewCue(2, CueSource::eos, 1)});
    ASSERT_TRUE(view.pressGo(0));  // at the trainer player's 0 s, 2 s early
    view.finishAndScore();
    view.finishAndScore();  // each press of the button stores one more run
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].recordingID, QStringLiteral("\u2014"));
    EXPECT_EQ(saved[0].caller, QStringLiteral("You"));
    EXPECT_EQ(saved[0].scorecard.calls.size(), 1);
    EXPECT_EQ(saved[0].scorecard.calls[0].grade, CallGrade::tight);
    // The go came at 0 s for a cue at 2 s: (0 - 2) * 1000 = -2000 ms, negative meaning early.
    EXPECT_EQ(saved[0].scorecard.calls[0].deltaMs, -2000);
    EXPECT_TRUE(view.scorecardShown());
    EXPECT_TRUE(view.session().finished());
}

// A lane card: the next cue (DONE without one, the dots with the hints
// hidden), its timecode line, the last four results with their offsets, and
// the refusal's badge and shake, which a second refusal does not extend.
TEST(CallLaneCard, NextCueResultsAndRefusal)
{
    CallLaneCard card(CallType::fly, 4);
    EXPECT_EQ(CallLaneCard::standbyKey(4), QChar('G'));
    EXPECT_EQ(CallLaneCard::goKey(3), QChar(';'));
    card.setContent({});
    EXPECT_EQ(card.nextText(), QStringLiteral("DONE"));
    EXPECT_FALSE(card.goButton()->isEnabled());

    CallLaneCard::Content content;
    content.next = QStringLiteral("Fly 12.5");
    content.timecode = QStringLiteral("10:00:04:12");
    content.callable = true;
    // Six results go in and the card shows the last four, cues 3 to 6. The final one has -1500 ms
    // and reads -1.5s, the others 300 ms and +0.3s.
    for (int i = 0; i < 6; ++i) {
        ScoredCall call;
        call.type = CallType::fly;
        call.cueNumber = i + 1;
        call.goTime = i * 10.0;
        call.deltaMs = i == 5 ? -1500 : 300;
        call.grade = CallGrade::tight;
        content.results.append(call);
    }
    content.results[1].cueNumberText = QStringLiteral("2A");
    card.setContent(content);
    EXPECT_EQ(card.nextText(), QStringLiteral("Fly 12.5"));
    EXPECT_EQ(card.timecodeText(), QStringLiteral("10:00:04:12"));
    EXPECT_TRUE(card.standbyButton()->isEnabled());
    EXPECT_EQ(card.resultTexts(), (QStringList{"Fly 3 +0.3s", "Fly 4 +0.3s", "Fly 5 +0.3s", "Fly 6 -1.5s"}));

    card.reject();
    EXPECT_TRUE(card.isRejecting());
    EXPECT_FALSE(card.findChild<QLabel*>(QStringLiteral("tooEarly"))->isHidden());
    // The second refusal arrives while the first is still showing. It starts another shake, hence
    // the count of 2, and the badge still goes away by itself.
    card.reject();
    EXPECT_EQ(card.shakeCount(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return !card.isRejecting(); }));
    EXPECT_TRUE(card.findChild<QLabel*>(QStringLiteral("tooEarly"))->isHidden());
    card.flash(false);
    EXPECT_TRUE(card.isFlashing(false));
    EXPECT_FALSE(card.isFlashing(true));
    ASSERT_TRUE(test::waitUntil([&] { return !card.isFlashing(false); }));
}

// The overlays' order and exclusions: the clock over the cover, a jump
// countdown never together with a gap offer, the notice, the voice strip.
TEST(CallingVideoArea, LayersInOrderAndCountdownHidesTheOffer)
{
    CallingVideoArea area;
    CallingVideoArea::State state;
    EXPECT_TRUE(area.visibleLayers().isEmpty());
    state.hideVideo = true;
    state.clock = QStringLiteral("--:--:--:--");
    // The second value is the length in seconds: 259 = 4 * 60 + 19, shown as 4:19.
    state.offeredSkip = TrainerGapSkips::OfferedSkip{299, 259};
    area.setState(state);
    EXPECT_EQ(area.visibleLayers(), (QStringList{"cover", "clock", "gapOffer"}));
    EXPECT_EQ(area.text(QStringLiteral("gapOffer")), QStringLiteral("No cues for 4:19"));
    // The last value is again a length: 788 = 13 * 60 + 8, shown as 13:08. The offer stays set in
    // the state, so its absence below comes from the area giving the countdown precedence.
    state.pendingSkip = TrainerGapSkips::PendingSkip{2688, 2, 788};
    state.skipCountdown = 3;
    state.skipNote = QStringLiteral("Skipped 4:19");
    state.voiceMode = true;
    area.setState(state);
    EXPECT_EQ(area.visibleLayers(), (QStringList{"cover", "clock", "jumpCountdown", "jumpNotice", "voiceStrip"}));
    EXPECT_EQ(area.text(QStringLiteral("jumpCountdown")),
              QStringLiteral("Jumping to Act 2\n13:08 with nothing to call\nin 3"));
    // setState takes the whole picture, not a change to it, so a fresh state with one field set
    // clears the earlier layers.
    state = {};
    state.firstCueCountdown = 5;
    area.setState(state);
    EXPECT_EQ(area.visibleLayers(), QStringList{"firstCueCountdown"});
    EXPECT_EQ(area.text(QStringLiteral("firstCueCountdown")), QStringLiteral("5"));
}

TEST(CallingView, TimecodeRateOfATakeOpenedHere)
{
    // Builds a sidecar with one segment, so a case can vary the frame rate, the drop flag and the
    // way the start timecode is written.
    auto sidecar = [](double fps, bool drop, const QString& startLTC) {
        SidecarData data;
        data.frameRate = fps;
        data.dropFrame = drop;
        TimecodeSegment segment;
        segment.startLTC = startLTC;
        data.timecodeSegments = QList<TimecodeSegment>{segment};
        return std::optional<SidecarData>(data);
    };
    using Rate = std::pair<double, bool>;
    EXPECT_EQ(CallingView::timecodeRate(std::nullopt), (Rate{25, false}));
    // Drop-frame counting does not exist at 25 fps, so the flag turns 25 into 29.97, while a
    // stated 30 is kept. A semicolon before the frames is the usual drop-frame mark and has the
    // same effect with the flag off.
    EXPECT_EQ(CallingView::timecodeRate(sidecar(25, true, "10:00:00:00")), (Rate{29.97, true}));
    EXPECT_EQ(CallingView::timecodeRate(sidecar(30, true, "10:00:00:00")), (Rate{30, true}));
    EXPECT_EQ(CallingView::timecodeRate(sidecar(25, false, "10:00:00;00")), (Rate{29.97, true}));
    EXPECT_EQ(CallingView::timecodeRate(sidecar(25, false, "10:00:00:00")), (Rate{25, false}));
}

// Full screen: once per entry, Escape consumed only while it is on, and the
// window back where and how it was.
TEST(TrainerFullScreen, EnterOnceEscapeLeavesAndTheFrameComesBack)
{
    TrainerFullScreen::enter();  // no trainer window: nothing happens
    EXPECT_FALSE(TrainerFullScreen::isOn());

    auto* view = new CallingView(CallingView::Services{});
    // This property marks the view as the trainer window, so it must be set before enter(); the
    // assertion on trainerWindow() below confirms that the view is found.
    view->setProperty("corvallet.windowId", CallingView::windowID());
    view->setGeometry(40, 50, 820, 640);
    view->show();
    const QRect before = view->geometry();
    const Qt::WindowFlags flags = view->windowFlags();
    ASSERT_EQ(TrainerFullScreen::trainerWindow(), view);

    // Outside full screen Escape has to stay unaccepted, so that whoever else wants the key can
    // still receive it.
    QKeyEvent outside(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(view, &outside);
    EXPECT_FALSE(outside.isAccepted());

    TrainerFullScreen::enter();
    ASSERT_TRUE(TrainerFullScreen::isOn());
    EXPECT_EQ(TrainerFullScreen::savedFrame(), before);
    EXPECT_TRUE(view->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(view->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(view->geometry(), view->screen()->geometry());
    // A second enter must change nothing. If it saved the frame again, it would store the full
    // screen geometry and the window could not return to its old place.
    TrainerFullScreen::enter();
    EXPECT_EQ(TrainerFullScreen::savedFrame(), before);

    QKeyEvent inside(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(view, &inside);
    EXPECT_TRUE(inside.isAccepted());
    EXPECT_FALSE(TrainerFullScreen::isOn());
    EXPECT_EQ(view->windowFlags(), flags);
    EXPECT_EQ(view->geometry(), before);

    // Closing the screen leaves the mode.
    TrainerFullScreen::enter();
    ASSERT_TRUE(TrainerFullScreen::isOn());
    view->close();
    EXPECT_FALSE(TrainerFullScreen::isOn());
    // close() hides the window without deleting it, so the test still owns the view and frees it
    // here.
    delete view;
}

// The open flow: a cancelled panel changes nothing; a chosen take brings its
// cues, its sidecar's timecode (the TC statistic and the clock, "Show
// timecode" in the drill settings) and its skip spans.
TEST(CallingView, OpeningATakeReadsItsCuesTimecodeAndIntervals)
{
    auto panels = std::make_shared<ScriptedFilePanels>();
    FilePanels::setShared(panels);
    QStringList read;
    CallingView::Services services;
    // Both loaders answer without touching the disk, so the take need not exist; read records
    // which path was asked for.
    services.loadCues = [&read](const QString& path) {
        read.append(path);
        return QList<CueEvent>{callingViewCue(20, CueSource::eos, 1), callingViewCue(2000, CueSource::eos, 2)};
    };
    services.loadSidecar = [](const QString&) {
        SidecarData sidecar;
        sidecar.frameRate = 25;
        TimecodeSegment segment;
        segment.startTime = 0;
        segment.duration = 3000;
        segment.startLTC = QStringLiteral("10:00:00;00");
        sidecar.timecodeSegments = QList<TimecodeSegment>{segment};
        ShowIntervalTiming interval;
        interval.observedStart = 600;
        interval.observedEnd = 1500;
        sidecar.timingIntervals = QList<ShowIntervalTiming>{interval};
        return std::optional<SidecarData>(sidecar);
    };
    CallingView view(services);
    // No answer is queued yet, so this first panel counts as cancelled.
    view.openRecording();
    test::processEvents();
    ASSERT_EQ(panels->openPanels().size(), 1);
    EXPECT_TRUE(view.session().cues().isEmpty());

    const QString take = test::makeTempDir() + QStringLiteral("/Act 2.mov");
    panels->answerOpen(QStringList{take});
    view.openRecording();
    ASSERT_TRUE(test::waitUntil([&] { return view.session().cues().size() == 2; }));
    EXPECT_EQ(read, QStringList{take});
    EXPECT_EQ(view.trainerPlayer().loadedURL(), std::optional<QUrl>(QUrl::fromLocalFile(take)));
    EXPECT_TRUE(view.tcDropFrame());
    EXPECT_DOUBLE_EQ(view.tcFPS(), 29.97);
    // The interval of 600 to 1500 s gives a span of 602 to 1488 s, beginning 2 s after its start
    // and ending 12 s before its end. The cues at 20 and 2000 s lie outside it.
    EXPECT_EQ(view.gapSkips().skipSpans(), (QList<SkipSpan>{{602, 1488, 2, true}}));
    EXPECT_EQ(view.toolbar().statValue(QStringLiteral("TC")), QStringLiteral("--:--:--:--"));
    EXPECT_TRUE(view.toolbar().isStatShown(QStringLiteral("TC")));
    EXPECT_TRUE(view.videoArea().visibleLayers().contains(QStringLiteral("clock")));
    auto* sheet = qobject_cast<QDialog*>(view.openDrillSettings());
    ASSERT_NE(sheet->findChild<QCheckBox*>(QStringLiteral("showTimecode")), nullptr);
    sheet->findChild<QCheckBox*>(QStringLiteral("showTimecode"))->setChecked(false);
    EXPECT_FALSE(view.toolbar().isStatShown(QStringLiteral("TC")));
    EXPECT_FALSE(view.videoArea().visibleLayers().contains(QStringLiteral("clock")));
    sheet->findChild<QPushButton*>(QStringLiteral("done"))->click();
    FilePanels::setShared(nullptr);
}

// Two takes opened from a share that stopped answering (the FAT drive's
// daemon stopped) wait for it; a take opened next from a folder that answers
// has its cues and its run at once, and the share's reads, once it answers,
// never replace them.
TEST(CallingView, ATakeFromAFolderThatAnswersIsReadWhileAnotherFoldersReadsWait)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QString share = test::fatDriveFolder();
    const QString local = test::makeTempDir(QStringLiteral("trainer-local"));
    // Each take's cue count is what its file holds.
    const auto writeTake = [](const QString& path, int cues) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(cues)) > 0;
    };
    // The files are written while the daemon still answers; once it is stopped, work on the share
    // would hang, this test's included.
    ASSERT_TRUE(writeTake(share + QStringLiteral("/Act 1.mov"), 1));
    ASSERT_TRUE(writeTake(share + QStringLiteral("/Act 2.mov"), 2));
    ASSERT_TRUE(writeTake(local + QStringLiteral("/Act 3.mov"), 3));
    CallingView::Services services;
    // The loader really opens the file, so for a take on the stopped share it blocks, which is the
    // situation under test.
    services.loadCues = [](const QString& path) {
        QFile file(path);
        QList<CueEvent> cues;
        const int count = file.open(QIODevice::ReadOnly) ? file.readAll().toInt() : 0;
        for (int i = 0; i < count; ++i)
            cues.append(callingViewCue(10.0 * (i + 1), CueSource::eos, i + 1));
        return cues;
    };
    services.loadSidecar = [](const QString&) { return std::optional<SidecarData>(); };
    CallingView view(services);

    daemon.stop();
    // Declared after the view, so it runs before the view is destroyed, also when the test ends
    // early. Without it an early end would leave the share's reads blocked and the daemon stopped.
    const auto shareBack = qScopeGuard([&] {
        daemon.resume();
        FolderQueues::drain(share);
    });
    // Both share reads are queued first, so a single queue for all folders would hold up Act 3. A
    // count of 3 can come from no other take.
    view.loadRecording(share + QStringLiteral("/Act 1.mov"));
    view.loadRecording(share + QStringLiteral("/Act 2.mov"));
    view.loadRecording(local + QStringLiteral("/Act 3.mov"));
    EXPECT_TRUE(test::waitUntil([&] { return view.session().cues().size() == 3; }, std::chrono::seconds(60)))
        << "the take from the folder that answers waited for the share";

    // Now the two late reads finish and events deliver what they bring. Had either replaced the
    // run, the count would be 1 or 2.
    daemon.resume();
    FolderQueues::drain(share);
    test::processEvents();
    EXPECT_EQ(view.session().cues().size(), 3);
}

}  // namespace CallingViewTest_cpp
