// The rack display follows the show on its clocks: the status, session, cue
// and bottom rows, the toasts, the border, the banner and the drift.
#include "ui/stagedisplay/RackDisplayView.h"

#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/LogCapture.h"
#include "foundation/MainThread.h"
#include "osc/PortRegistry.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "support/TestSupport.h"
#include "ui/kit/Motion.h"
#include "ui/kit/RollingText.h"
#include "ui/stagedisplay/RackCapsule.h"
#include "ui/stagedisplay/RackRecordControl.h"
#include "appstate/EncoderRestartState.h"
#include "model/SessionFilename.h"

#include <QTimeZone>

#include <QLabel>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace RackDisplayViewTest_cpp {

using namespace corvallet;

namespace {

// Runs a real RackDisplayView against a settable AppState, with a ManualScheduler in place of real
// timers and source closures in place of live figures. Changes reach the view in two ways:
// published state arrives once events are processed, while figures, disk and time are pulled
// through the sources. A test therefore sets its values, ticks or processes events, then reads the
// view's texts and colours. The scheduler and the panel's time are separate, so moving one leaves
// the other alone. Tests that need a live server or a show state source build their view by hand.
struct Panel {
    UserDefaults defaults{test::makeTempDir(QStringLiteral("rackdisplay")) + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(19, 30), QTimeZone::utc());
    RackDisplayView::Figures figures;
    RackDisplayView::Disk disk;
    // Declared last so that it is destroyed first: it was built on the state and scheduler above,
    // and its sources read this struct.
    std::unique_ptr<RackDisplayView> view;

    explicit Panel(bool preview = false)
    {
        state.setShowName(QString());
        RackDisplayView::Sources sources;
        // The closure reads the member when called, so a test can change the figures and have the
        // next tick pick them up.
        sources.figures = [this] { return figures; };
        // The inner closure holds its own copy of the disk values, taken when the read is made. A
        // later change to the member does not reach a read already handed out.
        sources.makeDiskRead = [this] { return [disk = disk] { return disk; }; };
        sources.now = [this] { return now; };
        view = std::make_unique<RackDisplayView>(state, sources, preview, &scheduler);
        view->show();
        test::processEvents();
    }
    // A quarter-second tick of the panel's clock.
    void tick()
    {
        // Only the scheduler moves here. The panel's time stays put until a test changes it, so
        // several ticks can pass at the same elapsed time.
        scheduler.advance(std::chrono::milliseconds(250));
        test::processEvents();
    }
};

// The toasts drawn, top to bottom (one on its way out until it has gone).
QStringList toastCapsules(const RackDisplayView& view)
{
    QList<RackCapsule*> capsules;
    // The wordmark and the badge are capsules too, so toasts are told apart by their toastID
    // property.
    for (RackCapsule* capsule : view.findChildren<RackCapsule*>())
        if (capsule->property("toastID").isValid() && !capsule->isHidden())
            capsules.append(capsule);
    // Child order need not match the order on screen, so the position decides.
    std::sort(capsules.begin(), capsules.end(), [](RackCapsule* a, RackCapsule* b) { return a->y() < b->y(); });
    QStringList texts;
    for (RackCapsule* capsule : capsules)
        texts.append(capsule->text());
    return texts;
}

}  // namespace

// Reads the idle face first, then sets many pieces of state and expects a single tick to bring
// them all onto the rows.
TEST(RackDisplayView, TheStatusAndSessionRowsFollowTheShow)
{
    Panel p;
    RackDisplayView& v = *p.view;
    EXPECT_EQ(v.statusWord(), QStringLiteral("IDLE"));
    EXPECT_EQ(v.elapsed(), QStringLiteral("00:00:00"));
    EXPECT_EQ(v.showNameText(), QString());
    EXPECT_EQ(v.cueNumber(), QStringLiteral("LX --"));
    EXPECT_TRUE(v.showsNotRecordingBadge());
    EXPECT_EQ(v.borderColor(), QColor::fromRgbF(0.2f, 0.85f, 0.3f));

    p.state.setShowName(QStringLiteral("Macbeth"));
    p.state.setSessionType(SessionType::techRehearsal);
    SessionFilename take;
    // Base number 3 with letter index 1 is the take shown as 3B.
    take.baseNumber = 3;
    take.letterIndex = 1;
    p.state.setCurrentRecordingInfo(take);
    p.state.setRecording(true);
    // The start is worked back from the panel's own time, so the elapsed text is exact however
    // long the test runs.
    p.state.setRecordingStartedAt(p.now.addSecs(-(3 * 3600 + 2 * 60 + 7)));
    p.state.setLtcStatus(LTCStatus::weakSignal);
    p.state.setTimecodeSource(TimecodeSource::artnet);
    p.state.timecodeClock().setCurrentLTC(QStringLiteral("01:02:03:04"));
    LXCue cue;
    cue.cueNumber = 12.5;
    cue.label = QStringLiteral("Storm");
    p.state.setLightingCue(cue);
    // Cue 12 fired 61 s before cue 12.5 and stood until then, which gives the previous run of
    // 1m01s.
    p.state.setSessionLightingCueFires({{12, p.now.addSecs(-61)}, {12.5, p.now}});
    p.tick();
    EXPECT_EQ(v.statusWord(), QStringLiteral("REC"));
    EXPECT_EQ(v.elapsed(), QStringLiteral("03:02:07"));
    EXPECT_EQ(v.timecode(), QStringLiteral("01:02:03:04"));
    EXPECT_EQ(v.sourceLine(), QStringLiteral("ArtNet \u00B7 WEAK"));
    EXPECT_EQ(v.sessionLine(), QStringLiteral("TECH REHEARSAL 3B"));
    EXPECT_EQ(v.showNameText(), QStringLiteral("Macbeth"));
    EXPECT_EQ(v.cueNumber(), QStringLiteral("LX 12.5"));
    EXPECT_EQ(v.cueLabelText(), QStringLiteral("\u201CStorm\u201D"));
    EXPECT_EQ(v.previousRun(), QStringLiteral("\u00B7 prev ran 1m01s"));
    EXPECT_FALSE(v.showsNotRecordingBadge());
    EXPECT_EQ(v.borderColor(), QColor::fromRgbF(0.95f, 0.15f, 0.15f));

    // The clock moves the elapsed time without any change being published,
    // and no refresh makes a widget.
    const int made = v.widgetsMade();
    // Nothing in the state changes from here on, so the new second can only come from the tick
    // reading the time source.
    p.now = p.now.addSecs(1);
    p.tick();
    EXPECT_EQ(v.elapsed(), QStringLiteral("03:02:08"));
    // Two more seconds of refreshes, with the widget count still held to the value taken before
    // them.
    for (int i = 0; i < 8; ++i)
        p.tick();
    EXPECT_EQ(v.widgetsMade(), made);
}

// The cue number counts up: with motion the changed digits roll in on a
// spring (0.35 s, damping 0.85); with reduced motion or motion off the new
// number lands at once. The wordmark and the not-recording badge stand on
// the ultra-thin material with their shadows, drawn inside their widgets.
TEST(RackDisplayView, TheCueNumberRollsAndTheBadgesHaveTheirMaterial)
{
    Panel p;
    RackDisplayView& v = *p.view;
    auto* number = v.findChild<RollingTextLabel*>();
    ASSERT_NE(number, nullptr);
    LXCue cue;
    cue.cueNumber = 12;
    p.state.setLightingCue(cue);
    p.tick();
    EXPECT_EQ(v.cueNumber(), QStringLiteral("LX 12"));
    // Motion is still off at this point, so the step from no cue to 12 lands without a roll.
    EXPECT_FALSE(number->isRolling());

    // The motion switches are static and outlast this test, so both are put back below before the
    // capsules are checked.
    Motion::setEnabled(true);
    cue.cueNumber = 13;
    p.state.setLightingCue(cue);
    p.tick();
    EXPECT_EQ(v.cueNumber(), QStringLiteral("LX 13"));
    EXPECT_TRUE(number->isRolling());
    // The outgoing number is kept while the new one rolls in, yet cueNumber() already gives the
    // new one.
    EXPECT_EQ(number->previousText(), QStringLiteral("LX 12"));
    EXPECT_EQ(number->roll()->duration(), Motion::durationMs(Motion::spring(0.35, 0.85)));
    // The manual scheduler does not drive the roll. It ends in real time, so the test has to wait
    // for it.
    ASSERT_TRUE(test::waitUntil([&] { return !number->isRolling(); }));

    // Motion stays enabled here, which shows that reduced motion alone is enough to suppress the
    // roll.
    Motion::setReduceMotion(true);
    cue.cueNumber = 14;
    p.state.setLightingCue(cue);
    p.tick();
    EXPECT_EQ(v.cueNumber(), QStringLiteral("LX 14"));
    EXPECT_FALSE(number->isRolling());
    Motion::setReduceMotion(false);
    Motion::setEnabled(false);

    for (RackCapsule* capsule : v.findChildren<RackCapsule*>()) {
        if (capsule->text() != QStringLiteral("Corvallet") && capsule->text() != QStringLiteral("NOT RECORDING"))
            continue;
        SCOPED_TRACE(capsule->text().toStdString());
        const QMargins room = capsule->shadowMargins();
        EXPECT_GT(room.bottom(), room.top());  // the shadow falls 2 down
        // The widget is larger than the capsule it draws, by the room kept for the shadow on each
        // side. Without that room the shadow would be clipped at the widget's edge.
        EXPECT_EQ(capsule->size(), capsule->capsuleSize() + QSize(room.left() + room.right(), room.top() + room.bottom()));
        // The margins are added back so that the drawn capsule is compared, not its widget. The
        // wordmark's left edge sits at 16 and the badge's right edge at 711 - 16 = 695, whatever
        // its text width.
        EXPECT_EQ(capsule->pos() + QPoint(room.left(), room.top()), QPoint(capsule->text() == QStringLiteral("Corvallet")
                                                                              ? 16
                                                                              : 711 - 16 - capsule->capsuleSize().width(),
                                                                          16));
    }
}

TEST(RackDisplayView, TheBottomRowShowsTheFiguresAndTheCrewLink)
{
    Panel p;
    // The disk text comes from availableBytes: 999.6 GB rounds to 1000 GB. The much smaller
    // freeBytes does not show up in it.
    p.disk.availableBytes = 999'600'000'000;
    p.disk.freeBytes = 3600;
    p.figures.notesCount = 4;
    p.figures.lanViewers = {QStringLiteral("Ann")};
    // The lower-case ann is the same person as the LAN viewer Ann, so with Bo the count is 2, not
    // 3.
    p.figures.cloudPresence = {QStringLiteral("ann"), QStringLiteral("Bo")};
    p.figures.cpuPercent = 61;
    p.figures.liveNotes.lanEnabled = true;
    p.figures.liveNotes.lanHost = QStringLiteral("192.168.1.20");
    p.figures.liveNotes.lanPort = 8080;
    // The first track has its flag off and gets no meter. The blank name becomes T2 from its place
    // in the full list, not among those shown. Spare is flagged as well but falls off the end,
    // since three labels are shown.
    p.figures.tracks = {{QStringLiteral("a"), QStringLiteral("Mix"), false}, {QStringLiteral("b"), QStringLiteral("  "), true},
                        {QStringLiteral("c"), QStringLiteral("Band"), true}, {QStringLiteral("d"), QStringLiteral("FX"), true},
                        {QStringLiteral("e"), QStringLiteral("Spare"), true}};
    // The view was built before the disk values were set, so a new read is asked for. Its result
    // comes back later, hence the wait.
    p.view->readDisk();
    EXPECT_TRUE(test::waitUntil([&] { return p.view->diskFree() == QStringLiteral("1000 GB"); }));
    p.tick();
    RackDisplayView& v = *p.view;
    EXPECT_EQ(v.notesCount(), QStringLiteral("4"));
    EXPECT_EQ(v.viewers(), QStringLiteral("2"));
    EXPECT_EQ(v.cpu(), QStringLiteral("61%"));
    EXPECT_EQ(v.cpuColor(), QColor::fromRgbF(1.0f, 0.6f, 0.0f));
    EXPECT_EQ(v.liveNotesCaption(), QStringLiteral("Live Notes \u00B7 LAN"));
    EXPECT_EQ(v.liveNotesCode(), QStringLiteral("http://192.168.1.20:8080"));
    EXPECT_EQ(v.meterLabels(), (QStringList{QStringLiteral("T2"), QStringLiteral("Band"), QStringLiteral("FX")}));

    p.figures.lanViewers.clear();
    p.figures.cloudPresence.clear();
    p.figures.liveNotes.lanEnabled = false;
    // Cloud is on but has no session code yet. With LAN gone as well there is no address to offer,
    // so the caption reads off.
    p.figures.liveNotes.cloudEnabled = true;
    p.tick();
    // With nobody connected the count is left empty instead of showing 0.
    EXPECT_EQ(v.viewers(), QString());
    EXPECT_EQ(v.liveNotesCaption(), QStringLiteral("Live Notes off"));
    EXPECT_EQ(v.liveNotesCode(), QString());
    p.figures.liveNotes.cloudSessionCode = QStringLiteral("ABC-123");
    p.figures.liveNotes.cloudPagePrefix = QStringLiteral("https://example.test/livenotes/");
    p.tick();
    EXPECT_EQ(v.liveNotesCaption(), QStringLiteral("Live Notes \u00B7 cloud"));
    EXPECT_EQ(v.liveNotesCode(), QStringLiteral("https://example.test/livenotes/ABC-123"));
}

// Toasts answer changes, so the view is first brought up on a running take and then given one
// change after another. The scheduler's time matters from here on, because each toast's expiry is
// counted from its making.
TEST(RackDisplayView, ActivityToastsComeForChangesAndLeaveAfterTheirTime)
{
    // Already recording when the panel comes up: no toast for it.
    Panel p;
    p.state.setRecording(true);
    test::processEvents();
    // The panel's own view was built before the take started. It is dropped so that the one made
    // next sees recording as its starting state.
    p.view.reset();
    RackDisplayView::Sources sources;
    sources.figures = [&p] { return p.figures; };
    p.view = std::make_unique<RackDisplayView>(p.state, sources, true, &p.scheduler);
    p.view->show();
    p.tick();
    RackDisplayView& v = *p.view;
    EXPECT_TRUE(v.toasts().isEmpty());
    EXPECT_EQ(v.borderColor(), QColor::fromRgbF(0.95f, 0.15f, 0.15f));

    p.state.setRecording(false);
    // No tick is needed: the recording flag is published by the state, while the figures below are
    // noticed only when the view next reads its source.
    test::processEvents();
    ASSERT_EQ(v.toasts().size(), 1);
    EXPECT_EQ(v.toasts()[0].text, QStringLiteral("Recording stopped"));
    EXPECT_EQ(v.borderColor(), std::nullopt);  // the preview has no idle border

    p.figures.notesCount = 2;  // two notes in one change: one toast
    // The count goes up with a number and no name, so the toast reads QLab 12 without a trailing
    // space.
    p.figures.qlab = {3, QStringLiteral("12"), QString()};
    p.figures.pixeraLabel = QStringLiteral("B");
    p.figures.cloudNoteToasts = 1;
    p.figures.lastCloudNoteAuthor = QStringLiteral("Ann");
    p.figures.lastCloudNoteText = QStringLiteral("Check the wash");
    p.tick();
    // The value goes down by one and still makes a toast: a change is what counts here, not an
    // increase, unlike the note and QLab counts.
    p.state.setEncoderRecoveryTick(p.state.encoderRecoveryTick() - 1);
    test::processEvents();
    QStringList texts;
    for (const auto& t : v.toasts())
        texts.append(t.text);
    // Six toasts have been made by now, but the list keeps five, so Recording stopped, the oldest,
    // has been pushed out.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Ann: Check the wash"), QStringLiteral("New note"), QStringLiteral("QLab 12"),
                                  QStringLiteral("Pixera B"), QStringLiteral("Recording continued \u00B7 new file")}));
    EXPECT_EQ(v.shownToastTexts().size(), 4);
    EXPECT_EQ(v.shownToastTexts().first(), QStringLiteral("New note"));
    // On screen: the four newest, the first one sliding away.
    EXPECT_TRUE(test::waitUntil([&] { return toastCapsules(v) == v.shownToastTexts(); }))
        << toastCapsules(v).join(QLatin1Char('|')).toStdString();

    // Counts going down, a label cleared or published again: nothing.
    p.figures.qlab = {2, QString(), QString()};
    p.figures.pixeraLabel.clear();
    p.tick();
    EXPECT_EQ(v.toasts().size(), 5);

    // Each leaves 4.5 s after its own making.
    p.scheduler.advance(std::chrono::milliseconds(3900));
    test::processEvents();
    EXPECT_EQ(v.toasts().size(), 5);
    p.scheduler.advance(std::chrono::milliseconds(500));
    test::processEvents();
    EXPECT_TRUE(v.toasts().isEmpty());
    // The list empties at once, but the capsules need a moment longer to leave the screen.
    EXPECT_TRUE(test::waitUntil([&] { return toastCapsules(v).isEmpty(); }));
}

// Holds the stop control twice, first with an encoder restart under way and then without, and
// tells refusal from acceptance by the recording log.
TEST(RackDisplayView, TheHeldStopGoesToTheApplicationAndARefusalKeepsTheStopFace)
{
    Panel p;
    test::LogCapture log(QStringLiteral("recording"));
    p.state.setRecording(true);
    p.tick();
    RackRecordControl* control = p.view->recordControl();
    ASSERT_NE(control, nullptr);
    p.state.setEncoderRestart(EncoderRestartState::restarting());
    control->press();
    // The panel passed this scheduler to the view, so three seconds on it complete the hold
    // without real waiting.
    p.scheduler.advance(std::chrono::seconds(3));
    test::processEvents();
    EXPECT_TRUE(test::waitUntil([&] { return !log.lines().isEmpty(); }));
    // The match ends at the colon after the file name, since what follows changes whenever that
    // source file is edited.
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("WARN Stop refused: encoder restart guard (held or confirmed stop), source RackDisplayView.cpp:")))
        << log.lines().first().toStdString();
    // The control shows the state's recording flag, and a refused stop leaves that flag set.
    EXPECT_TRUE(control->isRecording());
    EXPECT_EQ(control->label(), QStringLiteral("HOLD TO STOP"));
    // The finger has to come up first, because a press during a hold does not begin a new one.
    control->release();

    // Emptied so that first() below is the second attempt's line, not the refusal.
    log.clear();
    p.state.setEncoderRestart(EncoderRestartState::idle());
    control->press();
    p.scheduler.advance(std::chrono::seconds(3));
    EXPECT_TRUE(test::waitUntil([&] { return !log.lines().isEmpty(); }));
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("INFO Stop requested: held or confirmed stop, source RackDisplayView.cpp:")))
        << log.lines().first().toStdString();
    EXPECT_TRUE(log.lines().first().endsWith(QStringLiteral(", decision stop")));
}

TEST(RackDisplayView, TheOperatorMessageBannerAndThePixelShift)
{
    UserDefaults defaults(test::makeTempDir(QStringLiteral("rackbanner")) + QStringLiteral("/defaults.json"));
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    PortRegistry ports;
    CorvalletLiveServer::Options options;
    options.defaults = &defaults;
    // The server works on the real main thread scheduler, not the manual one. Messages therefore
    // arrive through the event loop and are waited for, while the drift below moves only when the
    // test advances its scheduler.
    options.mainScheduler = &mainThreadScheduler();
    options.ports = &ports;
    CorvalletLiveServer server(options);
    QDateTime now(QDate(2026, 3, 1), QTime(19, 30), QTimeZone::utc());
    RackDisplayView::Sources sources;
    sources.liveServer = &server;
    sources.now = [&now] { return now; };
    // Built after the server, the time and the scheduler it uses, so it is destroyed before them.
    RackDisplayView view(state, sources, false, &scheduler);
    view.show();
    EXPECT_EQ(view.bannerText(), QString());
    struct Case {
        QString colour;
        QColor shown;
    };
    // The colour is read with or without the hash, in either case, and with spaces around it.
    for (const Case& c : {Case{QStringLiteral("#00FF00"), QColor(0, 255, 0)}, Case{QStringLiteral(" 00ff00 "), QColor(0, 255, 0)}}) {
        SCOPED_TRACE(c.colour.toStdString());
        server.showOperatorText(QStringLiteral("Hold"), c.colour, std::nullopt, false, std::nullopt);
        EXPECT_TRUE(test::waitUntil([&] { return view.bannerText() == QStringLiteral("Hold"); }));
        EXPECT_EQ(view.bannerColor().rgb(), c.shown.rgb());
    }
    server.clearOperatorMessage();
    EXPECT_TRUE(test::waitUntil([&] { return view.bannerText().isEmpty(); }));

    QPoint before = view.contentOffset();
    for (int i = 0; i < 40; ++i) {
        // The time moves before the scheduler so that the refresh run by advance() already sees
        // the new value. In the other order the offset would lag one step behind.
        now = now.addSecs(5);
        scheduler.advance(std::chrono::seconds(5));
        const QPoint at = view.contentOffset();
        EXPECT_LE(std::abs(at.x()), 4);
        EXPECT_LE(std::abs(at.y()), 3);
        // Each 5 s step of the drift is under half a unit, so the whole-pixel offset may change by
        // one at most.
        EXPECT_LE(std::abs(at.x() - before.x()), 1);
        EXPECT_LE(std::abs(at.y() - before.y()), 1);
        before = at;
    }
}

TEST(RackDisplayView, TheShowStateBoxReadsItsSourceOnceASecond)
{
    UserDefaults defaults(test::makeTempDir(QStringLiteral("rackshowstate")) + QStringLiteral("/defaults.json"));
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
        ShowStateDisplay shown;
    shown.label = QStringLiteral("TOP OF SHOW");
    shown.timerText = QStringLiteral("01:30");
    int reads = 0;
    RackDisplayView::Sources sources;
    // Counts its calls and returns the test's current value. Both are captured by reference, so
    // they are declared before the view.
    sources.showState = [&] {
        ++reads;
        return shown;
    };
    RackDisplayView view(state, sources, false, &scheduler);
    view.show();
    test::processEvents();
    ShowStateWidgetRenderView* box = view.showStateBox();
    ASSERT_NE(box, nullptr);
    // The 150 x 72 box has 16 of padding on each side: 150 + 32 = 182 and 72 + 32 = 104.
    EXPECT_EQ(box->size(), QSize(182, 104));
    // The scheduler has not moved yet, so the first reading comes with building or showing the
    // view, not after a second's wait.
    EXPECT_EQ(box->display().timerText, QStringLiteral("01:30"));
    // White timer (neutral accent) inside the 150 x 72 box, none in the padding.
    QImage picture = box->grab().toImage();
    int white = 0;
    // Covers just the inner box, 16 to 87 down and 16 to 165 across, and counts nearly white
    // pixels.
    for (int y = 16; y < 88; ++y)
        for (int x = 16; x < 166; ++x)
            white += qGray(picture.pixel(x, y)) > 230;
    EXPECT_GT(white, 40);

    shown.timerText = QStringLiteral("01:29");
    shown.accent = ShowStateDisplay::Accent::red;
    // How often the source has been read by now does not matter, only that the count grows.
    const int before = reads;
    // One millisecond short of the second, the old text must still stand. The single millisecond
    // after it brings the new one.
    scheduler.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(box->display().timerText, QStringLiteral("01:30"));
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_GT(reads, before);
    EXPECT_EQ(box->display().timerText, QStringLiteral("01:29"));
    // Hidden: nothing drawn at all.
    shown.hidden = true;
    scheduler.advance(std::chrono::seconds(1));
    picture = box->grab().toImage();
    QImage blank(picture.size(), picture.format());
    blank.fill(Qt::black);
    int lit = 0;
    // The whole widget is scanned this time, padding included. A grey level up to 40 still passes
    // as dark.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            lit += qGray(picture.pixel(x, y)) > 40;
    EXPECT_EQ(lit, 0);
}

}  // namespace RackDisplayViewTest_cpp
