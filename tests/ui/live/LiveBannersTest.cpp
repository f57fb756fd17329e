// The live screen's transient messages: the cloud-sync toast and the incoming
// note toast end by their own hide task on the scheduler, a newer message
// cancels the older task; the top banner strip and the video signal lost
// banner follow their state; errors become notices.

#include "LiveRig.h"

#include "support/WidgetGrab.h"
#include "ui/live/LiveBanners.h"
#include "ui/live/LiveCloudSyncToast.h"
#include "ui/live/LiveIncomingNoteToast.h"
#include "ui/live/LivePictureLayer.h"
#include "ui/live/LiveTopBannerStrip.h"
#include "ui/live/LiveVideoSignalLostBanner.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>

namespace corvallet::test {
namespace LiveBannersTest_cpp {

namespace {

using namespace std::chrono_literals;

// Each call makes a new id, so two toasts with the same author and text are still different ones.
// The texts are read as Latin-1.
IncomingNoteToast noteToast(const char* author, NoteCategory department, const char* text)
{
    return IncomingNoteToast{QUuid::createUuid(), QString::fromLatin1(author), department, 12, QString::fromLatin1(text)};
}

TEST(LiveCloudSyncToast, ANewerTextReplacesTheOlderAndCancelsItsHideTask)
{
    LiveRig rig;
    LiveBanners* banners = rig.view->banners();
    rig.view->showCloudSyncToast(QStringLiteral("Report draft stored."));
    EXPECT_TRUE(banners->cloudSyncToastShown());
    // A copy of the task handle, kept so that the first task can still be asked about after the
    // banners have put a newer one in its place.
    const DelayedWork first = banners->cloudSyncToastTask();
    ASSERT_TRUE(first.isPending());

    rig.scheduler.advance(1s);
    rig.view->showCloudSyncToast(QStringLiteral("Couldn't store the report draft, cloud not ready."));
    // The older task has to be cancelled and not just forgotten: left alone it would run at 4 s
    // and take down the second text, which is due to stay until 5 s.
    EXPECT_TRUE(first.isCancelled());
    EXPECT_EQ(banners->cloudSyncToast(), QStringLiteral("Couldn't store the report draft, cloud not ready."));
    EXPECT_EQ(banners->cloudSyncToastView()->text(), QStringLiteral("Couldn't store the report draft, cloud not ready."));

    // Four seconds after the first call: the second text stays.
    rig.scheduler.advance(3s);
    EXPECT_TRUE(banners->cloudSyncToastShown());
    EXPECT_TRUE(banners->cloudSyncToast().has_value());
    // Four seconds after the second: gone.
    rig.scheduler.advance(1s);
    // The second text came at 1 s, and the clock now stands at 1 + 3 + 1 = 5 s.
    EXPECT_FALSE(banners->cloudSyncToastShown());
    EXPECT_FALSE(banners->cloudSyncToast().has_value());
}

TEST(LiveCloudSyncToast, SitsAtTheBottomCentre)
{
    LiveRig rig(QSize(1000, 600));
    rig.view->showCloudSyncToast(QStringLiteral("Recording continued, new file (encoder hiccup)"));
    processEvents();
    const QRect toast = rig.view->banners()->cloudSyncToastView()->geometry();
    // QRect::bottom() is the last row inside the rectangle, so the lower edge is one more. In a
    // window 600 high it lies at 576, leaving a margin of 24.
    EXPECT_EQ(toast.bottom() + 1, 600 - 24);
    EXPECT_EQ(toast.left() + toast.width() / 2, 500);
}

TEST(LiveCloudSyncToast, AnEncoderRecoveryTickShowsTheHiccupText)
{
    LiveRig rig;
    // Raised from its present value, so the call is a change whatever the counter started at.
    rig.appState->setEncoderRecoveryTick(rig.appState->encoderRecoveryTick() + 1);
    EXPECT_EQ(rig.view->banners()->cloudSyncToast(), QStringLiteral("Recording continued, new file (encoder hiccup)"));
}

TEST(LiveIncomingNoteToast, ANewestToastRestartsTheFiveSecondsAndAnEmptyListHidesAtOnce)
{
    LiveRig rig;
    LiveBanners* banners = rig.view->banners();
    const IncomingNoteToast a = noteToast("Sam", NoteCategory::lighting, "LX 14 late");
    rig.view->setIncomingNoteToasts({a});
    EXPECT_TRUE(banners->noteToastVisible());
    EXPECT_TRUE(banners->incomingNoteToastShown());
    EXPECT_EQ(banners->incomingNoteToastView()->headline(), QStringLiteral("New note from Sam"));
    const DelayedWork first = banners->noteToastTask();

    rig.scheduler.advance(3s);
    const IncomingNoteToast b = noteToast("Alex", NoteCategory::sound, "Mic 4 crackles");
    // The newest toast is the last in the list: with a and b given, b is the one on screen.
    rig.view->setIncomingNoteToasts({a, b});
    EXPECT_TRUE(first.isCancelled());
    EXPECT_EQ(banners->incomingNoteToastView()->toast(), b);

    // The same newest toast again changes nothing.
    const DelayedWork second = banners->noteToastTask();
    rig.view->setIncomingNoteToasts({a, b});
    // Only the handle can show this. Both calls fall at 3 s on the clock, so a restarted task
    // would hide the toast at the same moment as the kept one.
    EXPECT_TRUE(second.isPending());

    // Toast b arrived at 3 s and is due to go at 8 s. It still stands at 3 + 4 = 7 s and is gone
    // one second later.
    rig.scheduler.advance(4s);
    EXPECT_TRUE(banners->incomingNoteToastShown());
    rig.scheduler.advance(1s);
    EXPECT_FALSE(banners->incomingNoteToastShown());

    // A further toast brings the view back after it has hidden, which also supplies a pending task
    // for the empty list to cancel.
    rig.view->setIncomingNoteToasts({a, b, noteToast("Kim", NoteCategory::props, "Chair missing")});
    EXPECT_TRUE(banners->incomingNoteToastShown());
    const DelayedWork third = banners->noteToastTask();
    rig.view->setIncomingNoteToasts({});
    EXPECT_TRUE(third.isCancelled());
    EXPECT_FALSE(banners->incomingNoteToastShown());
}

TEST(LiveIncomingNoteToast, IsTintedWithTheShowsDepartmentColourWhenItHasOne)
{
    LiveRig rig;
    // The colours are set through a static call and not on this rig, so they outlast the test
    // unless they are cleared at its end. One entry is readable, and the other is there but can't
    // be parsed.
    DepartmentTables::setColors({{QStringLiteral("sound"), QStringLiteral("#102030")},
                                 {QStringLiteral("props"), QStringLiteral("not a colour")}});
    rig.view->setIncomingNoteToasts({noteToast("Sam", NoteCategory::sound, "Hum on stage left")});
    LiveIncomingNoteToast* view = rig.view->banners()->incomingNoteToastView();
    // The text #102030 is hexadecimal: 0x10 = 16, 0x20 = 32 and 0x30 = 48.
    EXPECT_EQ(view->departmentColour().rgb(), qRgb(16, 32, 48));
    // Unreadable colour text is grey, never an invalid colour.
    rig.view->setIncomingNoteToasts({noteToast("Sam", NoteCategory::sound, "Hum on stage left"),
                                     noteToast("Kim", NoteCategory::props, "Sword missing")});
    EXPECT_TRUE(view->departmentColour().isValid());
    EXPECT_EQ(view->departmentColour().rgb(), qRgb(152, 152, 157));
    // A department the show has no colour for: its built-in colour (accent blue).
    rig.view->setIncomingNoteToasts({noteToast("Kim", NoteCategory::stageManagement, "Hold")});
    EXPECT_EQ(view->departmentColour().rgb(), qRgb(59, 110, 246));
    // Empties the shared table again, because tests that expect built-in colours, such as the
    // two-line one below, would otherwise depend on the order of running. A failed EXPECT above
    // does not return, so this line is still reached.
    DepartmentTables::setColors({});
}

TEST(LiveIncomingNoteToast, ClosingCancelsThePendingHideTask)
{
    LiveRig rig;
    LiveBanners* banners = rig.view->banners();
    rig.view->setIncomingNoteToasts({noteToast("Sam", NoteCategory::cast, "Entrance early")});
    const DelayedWork task = banners->noteToastTask();
    // A real click on the button, so the path from the button to the banners' cancelling is
    // covered too.
    QTest::mouseClick(banners->incomingNoteToastView()->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(task.isCancelled());
    EXPECT_FALSE(banners->incomingNoteToastShown());
    // Six seconds pass the five-second limit and 0 comes back, so no hide task was left to run.
    EXPECT_EQ(rig.scheduler.advance(6s), 0);
}

TEST(LiveIncomingNoteToast, ShowsTwoLinesCutAtTheEndInTheDepartmentsColour)
{
    LiveRig rig(QSize(1000, 600));
    // Long enough to need more than two lines on the card. The adjacent literals join into one
    // text without a line break, so the breaks found below come from the view.
    const IncomingNoteToast long3 = noteToast(
        "Sam", NoteCategory::lighting,
        "The follow spot on the left was late for the entrance in scene two and then it missed the pick up on the "
        "balcony entirely, which we need to rehearse again before tomorrow's show with the whole crew present");
    rig.view->setIncomingNoteToasts({long3});
    processEvents();
    LiveIncomingNoteToast* view = rig.view->banners()->incomingNoteToastView();
    // The shown text carries its own line breaks, so splitting it gives the lines as they are
    // painted.
    const QStringList lines = view->shownText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    // No colour of the show's own: the built-in yellow.
    EXPECT_EQ(view->departmentColour().rgb(), qRgb(255, 214, 10));

    const QImage shot = grabToPng(*rig.window, QStringLiteral("live-note-toast"), rig.window->size());
    // cardRect() is in the view's own coordinates, while the picture is of the whole window.
    // Adding the view's position brings the two together.
    const QRect card = view->cardRect().translated(view->pos());
    // The outline in the department's colour along the card's left edge.
    EXPECT_GT(pixelsNear(shot, QRect(card.left(), card.center().y() - 5, 3, 10), view->departmentColour(), 40), 3);
    // 16 from the top.
    EXPECT_EQ(card.top(), 16);
}

TEST(LiveTopBannerStrip, SymbolAndColourFollowWarningAndFailure)
{
    struct Case {
        bool warning;
        bool failure;
        const char* icon;
        QColor ground;
    };
    // All four combinations of the two flags. They act independently: warning picks the symbol and
    // failure picks the ground colour, so a failure without a warning has the info symbol on red.
    const Case cases[] = {
        {true, false, "exclamationmark.triangle.fill", QColor(255, 149, 0)},
        {true, true, "exclamationmark.triangle.fill", QColor(255, 59, 48)},
        {false, false, "info.circle.fill", QColor(255, 149, 0)},
        {false, true, "info.circle.fill", QColor(255, 59, 48)},
    };
    for (const Case& c : cases) {
        LiveTopBannerStrip strip;
        strip.setBanner(TopBanner{QUuid::createUuid(), QStringLiteral("Disk almost full"), c.warning, c.failure});
        EXPECT_EQ(strip.iconName(), QString::fromLatin1(c.icon));
        EXPECT_EQ(strip.groundColour(), c.ground);
        const QImage shot = grabToPng(strip, QStringLiteral("live-top-banner"), QSize(400, 44));
        // The ground at 94 % shows in the strip's middle-left.
        EXPECT_GT(pixelsNear(shot, QRect(4, 18, 6, 8), c.ground, 30), 20) << c.icon;
    }
}

TEST(LiveTopBannerStrip, FollowsTheStateWrapsWithin720AndMovesBelowTheSignalLostBanner)
{
    // At 1400 the window is much wider than 720, so the strip's width is held by its own limit and
    // not by the window.
    LiveRig rig(QSize(1400, 700));
    LiveBanners* banners = rig.view->banners();
    EXPECT_FALSE(banners->topBannerShown());
    // Four repeats make the text too long for one line at 720, which forces the strip to wrap.
    const QString longText = QStringLiteral("The recording folder is on a volume that is nearly full. ").repeated(4);
    rig.appState->setTopBanner(TopBanner{QUuid::createUuid(), longText, true, false});
    processEvents();
    ASSERT_TRUE(banners->topBannerShown());
    LiveTopBannerStrip* strip = banners->topBannerStrip();
    EXPECT_LE(strip->width(), 720);
    EXPECT_GT(strip->height(), 60);  // more than one line
    EXPECT_EQ(strip->y(), 16);
    EXPECT_EQ(strip->x() + strip->width() / 2, 700);

    banners->setVideoStalled(true);
    processEvents();
    EXPECT_TRUE(banners->videoSignalLostShown());
    EXPECT_EQ(banners->videoSignalLostBanner()->y(), 16);
    // With the signal lost banner at 16, the strip starts 52 lower, at 68, and returns to 16 once
    // the banner goes.
    EXPECT_EQ(strip->y(), 68);
    banners->setVideoStalled(false);
    processEvents();
    EXPECT_FALSE(banners->videoSignalLostShown());
    EXPECT_EQ(strip->y(), 16);

    // Its close button clears the state's banner.
    QTest::mouseClick(strip->closeButton(), Qt::LeftButton);
    processEvents();
    // The click acts on the application state, and the strip disappears because it follows that
    // state. If only the strip were hidden, the banner would remain set.
    EXPECT_FALSE(rig.appState->topBanner().has_value());
    EXPECT_FALSE(banners->topBannerShown());
}

TEST(LiveBanners, EachMessageMovesFromItsNearestEdgeWhileFading)
{
    LiveRig rig;
    LiveBanners* b = rig.view->banners();
    using Edge = AnimatedVisibility::Edge;
    const std::pair<QWidget*, Edge> cases[] = {
        {b->topBannerStrip(), Edge::Top},
        {b->videoSignalLostBanner(), Edge::Top},
        {b->incomingNoteToastView(), Edge::Top},
        {b->cloudSyncToastView(), Edge::Bottom},
    };
    for (const auto& [widget, edge] : cases) {
        // No message has been shown yet, so the transitions must be in place from the moment the
        // view is built. The ASSERT guards the dereferences that follow.
        const auto transition = b->transitionOf(widget);
        ASSERT_TRUE(transition);
        EXPECT_TRUE(transition->fade);
        EXPECT_EQ(transition->moveFrom, edge);
    }
}

TEST(LiveBanners, KeepFollowingTheStateOutsideLiveMode)
{
    LiveRig rig;
    // The mode changes before the banner and the recording are set, so both changes reach the view
    // while another mode is active.
    rig.appState->switchMode(AppMode::director);
    processEvents();
    rig.appState->setTopBanner(TopBanner{QUuid::createUuid(), QStringLiteral("Crew connected"), false, false});
    rig.appState->setRecording(true);
    processEvents();
    EXPECT_TRUE(rig.view->banners()->topBannerShown());
    EXPECT_TRUE(rig.view->pictureLayer()->showsBorder());
    // Back in live mode it shows them as they are.
    rig.appState->setRecording(false);
    rig.appState->switchMode(AppMode::live);
    processEvents();
    // Here the widget's real visibility is checked, while the outside-live check above asks only
    // whether the banners count the message as shown.
    EXPECT_TRUE(rig.view->banners()->topBannerStrip()->isVisible());
    EXPECT_FALSE(rig.view->pictureLayer()->showsBorder());
}

TEST(LiveViewNotices, ARecordingErrorIsRaisedOnceAndCanBeRaisedAgain)
{
    LiveRig rig;
    rig.view->setErrorMessage(QStringLiteral("The camera stopped delivering frames."));
    auto notice = rig.lastNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, QStringLiteral("Recording Error"));
    EXPECT_EQ(notice->message, QStringLiteral("The camera stopped delivering frames."));
    EXPECT_TRUE(notice->isWarning);
    ASSERT_EQ(rig.alerts.banners().size(), 1);
    // With neither a dismissal time nor a key, the error stays up until it is dismissed.
    EXPECT_FALSE(rig.alerts.banners().first().autoDismiss.has_value());
    EXPECT_FALSE(rig.alerts.banners().first().key.has_value());

    rig.alerts.dismiss(rig.alerts.banners().first().id);
    // The same text again, after the first notice was dismissed. It must raise a second notice, so
    // a repeated error can't be dropped for equalling the last one.
    rig.view->setErrorMessage(QStringLiteral("The camera stopped delivering frames."));
    EXPECT_EQ(rig.alerts.history().size(), 2);
}

}  // namespace

}  // namespace LiveBannersTest_cpp
}  // namespace corvallet::test

#include "recorder/RecordingManager.h"

namespace corvallet::test {
namespace LiveBannersTest_cpp {

namespace {

TEST(LiveViewRecorder, AStallShowsTheSignalLostBannerAndAnErrorBecomesANotice)
{
    LiveRig rig;
    RecordingManager recorder(*rig.defaults, rig.scheduler.clock());
    rig.view->setRecorder(&recorder);
    EXPECT_FALSE(rig.view->banners()->videoSignalLostShown());
    // Qt signals can be emitted from outside the object, so the test plays the recorder's part
    // without a camera or an encoder.
    emit recorder.videoStalledChanged(true);
    EXPECT_TRUE(rig.view->banners()->videoSignalLostShown());
    emit recorder.videoStalledChanged(false);
    EXPECT_FALSE(rig.view->banners()->videoSignalLostShown());

    // An empty text means there is no error, so it must not turn into a notice. The history being
    // empty also proves that the stall signals raised none.
    emit recorder.recordingErrorChanged(QString());
    EXPECT_TRUE(rig.alerts.history().isEmpty());
    emit recorder.recordingErrorChanged(QStringLiteral("The encoder stopped."));
    const auto notice = rig.lastNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, QStringLiteral("Recording Error"));
    EXPECT_EQ(notice->message, QStringLiteral("The encoder stopped."));
    // The recorder was declared after the rig and is destroyed first, so the view is told to let
    // go of it while it still exists.
    rig.view->setRecorder(nullptr);
}

}  // namespace

}  // namespace LiveBannersTest_cpp
}  // namespace corvallet::test
