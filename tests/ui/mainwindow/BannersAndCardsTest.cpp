// The banners under the toolbar and the floating cards over the main window:
// which card stands for which state, the port-conflict countdown on a manual
// scheduler, the source rows' menus and the one reassign each item reaches,
// and the crash notice in the running application (shown on its own, its
// dismiss cancelling the automatic restart of the recording).
#include "app/delegate/AppDelegate.h"
#include "app/live/AppLiveScreen.h"
#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "recording/SourceAvailabilityManager.h"
#include "support/TestSupport.h"
#include "ui/kit/OverlayHost.h"
#include "video/CameraManager.h"
#include "recording/CaptureStallWatch.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/SurfaceWidget.h"
#include "ui/live/LiveTakeController.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/CrashRecoveryBanner.h"
#include "ui/mainwindow/FloatingCard.h"
#include "ui/mainwindow/FloatingCardsModel.h"
#include "ui/mainwindow/MainWindowCards.h"
#include "ui/mainwindow/SourceWarningBanner.h"
#include "ui/mainwindow/SourceWarningRows.h"
#include "ui/notices/NoticeBannerStack.h"
#include "../../app/WiredApp.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <semaphore>

namespace BannersAndCardsTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

using Shown = FloatingCardsModel::Shown;
using MenuKind = SourceWarningRows::MenuItem::Kind;
using Slot = SourceAvailabilityManager::Slot;

// Each call makes a fresh random id, so two notices built here differ even when their texts match.
// The expiry is an absolute time, which the countdown test builds from the rig's wall clock. The
// message holds two ports joined by one newline, and the card test counts that newline.
LaunchPortToast cardsPortToast(const QDateTime& expiresAt, const QString& tab = QStringLiteral("Control"))
{
    LaunchPortToast toast;
    toast.id = QUuid::createUuid();
    toast.title = QStringLiteral("Some network ports are unavailable");
    toast.message = QStringLiteral("\u2022 OSC Input :53000, already in use\n\u2022 OSC Control :53001, in use by qlab (pid 7)");
    toast.buttonTitle = QStringLiteral("Open Settings");
    toast.targetPreferenceTab = tab;
    toast.expiresAt = expiresAt;
    return toast;
}

// The address is the same for each request; what varies is the name, which has three cases: a real
// name, an empty string, and no value. `{}` as the second argument gives the last one.
JoinRequest cardsJoinRequest(const QString& id, std::optional<QString> name)
{
    JoinRequest request;
    request.id = id;
    request.email = QStringLiteral("sam@example.org");
    request.name = std::move(name);
    return request;
}

// The events go straight to the widget with sendEvent, so its handlers have run by the time this
// returns, and a widget whose window was never shown can still be clicked. The widget must not be
// null, which is what findChild returns when no child has the object name. A point of (-1, -1)
// stands for the centre.
void cardsClick(QWidget* widget, QPoint at = QPoint(-1, -1))
{
    if (at == QPoint(-1, -1))
        at = widget->rect().center();
    const QPointF global = widget->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // On a release Qt reports the button that changed but no longer counts it among the held ones,
    // hence LeftButton followed by NoButton. The press names it in both places.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// The floating cards over a plain host, on one application state whose
// delayed work and the countdown's ticks run on a scheduler the test moves.
struct CardsRig {
    // Members are built in this order and destroyed in reverse, and the order matters: the
    // defaults need the folder, the state and the watcher need the defaults and the scheduler, and
    // the cards refer to nearly all of them. `cards` stays last so that it goes first.
    QString folder = test::makeTempDir(QStringLiteral("cards"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    SourceAvailabilityManager sources{defaults, &scheduler};
    QWidget host;
    OverlayHost overlays{&host};
    // A wall clock separate from the scheduler: advance() leaves it where it is, and a test moves
    // it by assigning to it.
    QDateTime wallNow = QDateTime(QDate(2026, 3, 14), QTime(19, 30), Qt::UTC);
    int settingsOpened = 0;
    // One entry per answered join request, as "address action", in the order the answers came.
    QStringList answers;
    std::unique_ptr<MainWindowCards> cards;

    CardsRig()
    {
        host.resize(1380, 800);
        // The lambdas below capture `this`, so a rig has to stay where it was built; copying or
        // moving it would leave the links pointing at the old object.
        MainWindowCardLinks links;
        links.sourceAvailability = &sources;
        links.scheduler = &scheduler;
        links.wallClock = [this] { return wallNow; };
        links.openSettings = [this] { ++settingsOpened; };
        links.answerJoinRequest = [this](const QString& email, const QString& action) {
            answers << email + QLatin1Char(' ') + action;
        };
        // The null argument is the camera manager's place. The test that needs a stalling device
        // builds a second MainWindowCards with a real one on the same overlays.
        cards = std::make_unique<MainWindowCards>(overlays, state, nullptr, links);
    }
    // The scheduler runs its due work first and the Qt events are handled afterwards, so whatever
    // that work posted to the event loop is delivered before the test looks at the cards.
    void advance(std::chrono::nanoseconds by)
    {
        scheduler.advance(by);
        test::processEvents();
    }
};

// A source watch over a scripted world, its operator actions recorded.
struct CardsSourceWatch {
    QString folder = test::makeTempDir(QStringLiteral("cards-sources"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    SourceAvailabilityManager manager{defaults, &scheduler};
    // The scripted state of the devices. The manager gets a copy on each read, so a change made
    // here shows at its next evaluation.
    SourceAvailabilityManager::Sources world;
    QStringList calls;
    // Fixed identifiers let a test aim a slot at this track or this feed. The "Spare" track gets a
    // random one because no test refers to it.
    QUuid track = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    QUuid feed = QUuid::fromString(QStringLiteral("{7c9e6679-7425-40de-944b-e07fc1f90ae7}"));

    CardsSourceWatch()
    {
        // Two sources are missing in this world. The camera cam-A and the device JACK:system are
        // both present, but "Vocals" wants USB:mic, which is not among the input UIDs, and the
        // second feed wants the NDI source "STAGE (Wide)", which is not listed as available. The
        // banner test counts on exactly these two.
        world.availableCameras = {{QStringLiteral("cam-A"), true}};
        world.videoInput = SourceAvailabilityManager::Sources::Camera{QStringLiteral("cam-A"), true};
        world.inputDeviceUIDs = {QStringLiteral("JACK:system")};
        world.pgmDeviceUID = QStringLiteral("JACK:system");
        // "Vocals" is second in the list, so a reassign of it is recorded with index 1, as in
        // "track 1 USB:desk".
        world.tracks = {{QUuid::createUuid(), QStringLiteral("Spare"), true, QStringLiteral("JACK:system")},
                        {track, QStringLiteral("Vocals"), true, QStringLiteral("USB:mic")}};
        world.secondFeeds = {{feed, true, QString(), QStringLiteral("STAGE (Wide)")}};
        // The actions only write down that they were called and leave `world` as it is, so a
        // source that was reassigned still counts as missing afterwards.
        SourceAvailabilityManager::Actions actions;
        actions.useCameraForProgramVideo = [this](const QString& uid) { calls << QStringLiteral("useCamera ") + uid; };
        actions.useNDIForProgramVideo = [this](const QString& name) { calls << QStringLiteral("useNDI ") + name; };
        actions.assignLTCDevice = [this](const QString& uid) { calls << QStringLiteral("ltc ") + uid; };
        actions.assignProgramDevice = [this](const QString& uid) { calls << QStringLiteral("pgm ") + uid; };
        actions.setTrackDeviceUID = [this](int index, const QString& uid) {
            calls << QStringLiteral("track %1 %2").arg(index).arg(uid);
        };
        // The bar between device and name keeps an empty one visible: a camera gives "feed stage
        // camera cam-B|" and an NDI source gives "feed stage ndi |FOH (Cam)". An identifier other
        // than `feed` is recorded as "other", which no expected text matches.
        actions.setSecondFeed = [this](const QUuid& widget, bool isNDI, const QString& device, const QString& name) {
            calls << QStringLiteral("feed %1 %2 %3|%4")
                         .arg(widget == feed ? QStringLiteral("stage") : QStringLiteral("other"),
                              isNDI ? QStringLiteral("ndi") : QStringLiteral("camera"), device, name);
        };
        manager.attach([this]() -> std::optional<SourceAvailabilityManager::Sources> { return world; }, actions);
    }
};

// What the menus can offer: one camera, one NDI source if asked for, and two audio devices. With
// `withNDI` false the NDI list stays empty, which is how the "No NDI sources found" note is
// reached.
SourceWarningRows::Catalog cardsCatalog(bool withNDI)
{
    SourceWarningRows::Catalog catalog;
    catalog.cameras = {{QStringLiteral("cam-B"), QStringLiteral("Balcony")}};
    if (withNDI)
        catalog.ndiSources = {QStringLiteral("FOH (Cam)")};
    AudioDevice desk;
    desk.id = 3;
    desk.uid = QStringLiteral("USB:desk");
    desk.name = QStringLiteral("Desk");
    desk.inputChannels = 2;
    // This device has output channels and no input channels set, so it must not turn up under
    // "Audio Inputs". The expected menus list Desk alone.
    AudioDevice speakers;
    speakers.id = 4;
    speakers.uid = QStringLiteral("USB:spk");
    speakers.name = QStringLiteral("Speakers");
    speakers.outputChannels = 2;
    catalog.audioDevices = {desk, speakers};
    return catalog;
}

// Flattens a menu to "kind:title" strings, so that one list comparison checks kinds, titles and
// order together. The last branch takes whatever is left as "audio": a kind added to the enum
// reads as audio here until it gets its own branch.
QStringList cardsMenuText(const QList<SourceWarningRows::MenuItem>& items)
{
    QStringList text;
    for (const auto& item : items) {
        const char* kind = item.kind == MenuKind::section ? "section"
                           : item.kind == MenuKind::note  ? "note"
                           : item.kind == MenuKind::camera ? "camera"
                           : item.kind == MenuKind::ndi    ? "ndi"
                                                           : "audio";
        text << QString::fromLatin1(kind) + QLatin1Char(':') + item.title;
    }
    return text;
}

}  // namespace

// ---- Which card stands for which state ----

TEST(FloatingCards, EachCardFollowsItsOwnValueAndAnEmptyTextStillShows)
{
    // The expiry is the present moment, so it has been reached when decide() runs, and the card is
    // still expected. What counts is that a notice is set; taking it away when its time is up is
    // done elsewhere.
    const LaunchPortToast port = cardsPortToast(QDateTime::currentDateTimeUtc());
    // Inputs and Shown list the cards in the same order: port, source alert, device, join request,
    // safety toast. In the inputs `{}` means no value, while `QString()` is a value that happens
    // to be empty, and that difference decides whether a card shows.
    const struct Row {
        const char* name;
        FloatingCardsModel::Inputs inputs;
        Shown shown;
    } rows[] = {
        {"nothing set", {}, {}},
        {"port notice", {port, {}, {}, {}, {}}, {true, false, false, false, false}},
        {"empty source alert", {{}, QString(), {}, {}, {}}, {false, true, false, false, false}},
        {"device not responding", {{}, {}, QStringLiteral("Desk"), {}, {}}, {false, false, true, false, false}},
        {"device label empty", {{}, {}, QString(), {}, {}}, {false, false, true, false, false}},
        {"join request", {{}, {}, {}, cardsJoinRequest(QStringLiteral("r1"), {}), {}},
         {false, false, false, true, false}},
        {"empty safety toast", {{}, {}, {}, {}, QString()}, {false, false, false, false, true}},
        {"port and join at once", {port, {}, {}, cardsJoinRequest(QStringLiteral("r1"), {}), {}},
         {true, false, false, true, false}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FloatingCardsModel::decide(row.inputs), row.shown) << row.name;
}

TEST(FloatingCards, TheCountdownRoundsUpAndNeverGoesBelowZero)
{
    const struct Row {
        double remaining;
        const char* text;
    } rows[] = {
        {6.0, "Auto-closes in 6s"},  {5.75, "Auto-closes in 6s"}, {2.4, "Auto-closes in 3s"},
        {0.2, "Auto-closes in 1s"},  {0.0, "Auto-closes in 0s"},  {-3.0, "Auto-closes in 0s"},
        {std::nan(""), "Auto-closes in 0s"},
        {-std::numeric_limits<double>::infinity(), "Auto-closes in 0s"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FloatingCardsModel::countdownText(row.remaining), QString::fromLatin1(row.text)) << row.remaining;
}

TEST(FloatingCards, AJoinRequestIsNamedByItsNameElseByItsAddress)
{
    EXPECT_EQ(FloatingCardsModel::joinRequestLine(cardsJoinRequest(QStringLiteral("r1"), QStringLiteral("Sam Rowe"))),
              QStringLiteral("Sam Rowe wants to join the show"));
    // An empty name must count like a missing one, or the line would start with a blank where the
    // person should be.
    EXPECT_EQ(FloatingCardsModel::joinRequestLine(cardsJoinRequest(QStringLiteral("r2"), QString())),
              QStringLiteral("sam@example.org wants to join the show"));
    EXPECT_EQ(FloatingCardsModel::joinRequestLine(cardsJoinRequest(QStringLiteral("r3"), std::nullopt)),
              QStringLiteral("sam@example.org wants to join the show"));
}

// The list is kept by hand, so a symbol is covered here once its name has been added. Comparing
// with an empty list, not just a count, makes a failure print the names that lack an icon.
TEST(FloatingCards, EverySymbolOfTheBannersAndCardsHasAnIcon)
{
    const QStringList names{QStringLiteral("exclamationmark.triangle.fill"),
                            QStringLiteral("person.crop.circle.badge.plus"),
                            QStringLiteral("bolt.trianglebadge.exclamationmark.fill"), QStringLiteral("xmark")};
    EXPECT_EQ(SymbolIcon::unmappedNames(names), QStringList());
}

// ---- The cards over the window ----

TEST(FloatingCards, ThePortCountdownTicksOnTheSchedulerAndANewNoticeStartsAgain)
{
    CardsRig rig;
    rig.state.setLaunchPortToast(cardsPortToast(rig.wallNow.addSecs(6)));
    // No events are handled in between: setting the value on the state presents the card within
    // the same call.
    ASSERT_TRUE(rig.overlays.isPresented(rig.cards->launchPortCard()));
    EXPECT_EQ(rig.cards->countdownText(), QStringLiteral("Auto-closes in 6s"));
    // 6 - 0.25 = 5.75 s, which rounds up to 6 again. The rig's wall clock stands still through all
    // these steps, so the count falls by the scheduler's time alone.
    rig.advance(250ms);
    EXPECT_EQ(rig.cards->countdownText(), QStringLiteral("Auto-closes in 6s"));
    rig.advance(1s);  // 4.75 s left
    EXPECT_EQ(rig.cards->countdownText(), QStringLiteral("Auto-closes in 5s"));
    rig.advance(2350ms);  // 2.4 s left, at the next quarter-second tick 2.25
    EXPECT_EQ(rig.cards->countdownText(), QStringLiteral("Auto-closes in 3s"));
    // The steps add up to 0.25 + 1 + 2.35 + 3 = 6.6 s, which is 0.6 s past the expiry.
    rig.advance(3s);  // past the expiry; the poster removes it, the count stays at 0
    EXPECT_EQ(rig.cards->countdownText(), QStringLiteral("Auto-closes in 0s"));

    // A newer notice replaces the shown one with its own count.
    rig.wallNow = rig.wallNow.addSecs(60);
    // The starting count is the expiry minus the wall clock, here 4 s, and it is readable at once
    // without waiting for a tick. The old notice was still set, so this covers replacing it
    // without closing it first.
    rig.state.setLaunchPortToast(cardsPortToast(rig.wallNow.addSecs(4)));
    EXPECT_EQ(rig.cards->countdownText(), QStringLiteral("Auto-closes in 4s"));

    // Closed, it ticks no more.
    cardsClick(rig.cards->launchPortCard()->findChild<QToolButton*>(QStringLiteral("closeButton")));
    EXPECT_FALSE(rig.state.launchPortToast());
    EXPECT_FALSE(rig.overlays.isPresented(rig.cards->launchPortCard()));
    // A tick still running would have brought the text down to 3s by now. The unchanged 4s shows
    // that closing the card stopped it.
    rig.advance(1s);
    EXPECT_EQ(rig.cards->countdownText(), QStringLiteral("Auto-closes in 4s"));
}

TEST(FloatingCards, ThePortCardsButtonOpensThePreferencesOnItsTabAndAClickOutsideClosesIt)
{
    CardsRig rig;
    rig.host.show();
    rig.state.setLaunchPortToast(cardsPortToast(rig.wallNow.addSecs(6), QStringLiteral("Control")));
    FloatingCard* card = rig.cards->launchPortCard();
    // One newline means that both port lines reached the card's body.
    EXPECT_EQ(card->body()->text().count(QLatin1Char('\n')), 1);
    EXPECT_EQ(card->findChild<QPushButton*>(QStringLiteral("launchPortAction"))->text(),
              QStringLiteral("Open Settings"));
    cardsClick(card->findChild<QPushButton*>(QStringLiteral("launchPortAction")));
    // One click does three things: it selects the notice's tab, removes the notice and opens the
    // settings once.
    EXPECT_EQ(rig.state.preferencesTab(), QStringLiteral("Control"));
    EXPECT_FALSE(rig.state.launchPortToast());
    EXPECT_EQ(rig.settingsOpened, 1);

    // A click on the card itself keeps it; one outside closes it.
    rig.state.setLaunchPortToast(cardsPortToast(rig.wallNow.addSecs(6), QStringLiteral("General")));
    test::processEvents();
    // The headline is a child of the card, so this also checks that a click on a part of the card
    // counts as inside it.
    cardsClick(card->headline());
    EXPECT_TRUE(rig.state.launchPortToast());
    // With the host 800 high this is the point (20, 780), near the bottom left corner and far from
    // the card.
    cardsClick(&rig.host, QPoint(20, rig.host.height() - 20));
    EXPECT_FALSE(rig.state.launchPortToast());
    // The second notice named "General". The tab still being "Control" shows that closing by an
    // outside click does not run the button's action.
    EXPECT_EQ(rig.state.preferencesTab(), QStringLiteral("Control"));
    EXPECT_EQ(rig.settingsOpened, 1);
}

TEST(FloatingCards, TheSourceAndDeviceCardsDismissAndRedirect)
{
    CardsRig rig;
    EXPECT_FALSE(rig.overlays.isPresented(rig.cards->sourceAlertCard()));
    // The programme audio device drops while the watcher is armed.
    SourceAvailabilityManager::Sources world;
    // The device starts out both present and selected. The alert is about a source that was there
    // and went away, so the loss has to come after the watcher has been armed.
    world.inputDeviceUIDs = {QStringLiteral("USB:desk")};
    world.pgmDeviceUID = QStringLiteral("USB:desk");
    rig.defaults.set(QStringLiteral("corvallet.audio.expectedPgmUID"), QStringLiteral("USB:desk"));
    // The lambda copies `world` each time it is called, so clearing the list further down is what
    // the next evaluate() sees. The empty actions are enough because nothing is reassigned here.
    rig.sources.attach([&world] { return std::optional(world); }, {});
    rig.sources.rearm();
    rig.advance(2s);
    // The device stays selected while the list of present inputs becomes empty; that mismatch is
    // the disconnect.
    world.inputDeviceUIDs.clear();
    rig.sources.evaluate();
    ASSERT_TRUE(rig.sources.alertMessage());
    FloatingCard* source = rig.cards->sourceAlertCard();
    EXPECT_TRUE(rig.overlays.isPresented(source));
    EXPECT_EQ(source->headline()->text(), QStringLiteral("Input source disconnected"));
    // Compared with the watcher's own message, not with a fixed text, so its wording can change
    // without touching this test.
    EXPECT_EQ(source->body()->text(), *rig.sources.alertMessage());
    cardsClick(source->findChild<QPushButton*>(QStringLiteral("Dismiss")));
    EXPECT_FALSE(rig.sources.alertMessage());
    EXPECT_FALSE(rig.overlays.isPresented(source));

    // The device card's second button opens the audio tab and leaves the
    // card's cause alone.
    cardsClick(rig.cards->deviceCard()->findChild<QPushButton*>(QStringLiteral("Choose Another Device\u2026")));
    // The device card was not on screen for this, since the rig has no camera manager; the click
    // reached its button directly.
    EXPECT_EQ(rig.state.preferencesTab(), QStringLiteral("Audio"));
    EXPECT_EQ(rig.settingsOpened, 1);
}

// The audio device card over a camera manager whose device stops answering:
// Dismiss clears the manager's own flag (not a view-side memory of it), and a
// device found stuck again raises the card again.
TEST(FloatingCards, DismissingTheDeviceCardClearsTheCameraManagersWarningUntilTheNextStall)
{
    CardsRig rig;
    // The watch reads the manual scheduler's clock, so a stall of seconds is produced by advance()
    // and takes no real time.
    CaptureStallWatch watch{&rig.scheduler.clock()};
    CameraManager::Options options;
    options.defaults = &rig.defaults;
    options.mainScheduler = &rig.scheduler;
    options.hostClock = &rig.scheduler.clock();
    options.stallWatch = &watch;
    options.log = [](const QString&, const QString&, const QString&, bool) {};
    // No devices are found, so the test does not depend on the cameras of the machine it runs on.
    options.discoverVideoDevices = [] { return std::vector<CaptureDeviceRef>{}; };
    CameraManager camera(options);
    // A second set of cards over the same host and state, this one with a camera manager. The
    // device card has to be taken from here, as the rig's own set was given none.
    MainWindowCards cards(rig.overlays, rig.state, &camera, MainWindowCardLinks{});
    FloatingCard* card = cards.deviceCard();
    EXPECT_FALSE(rig.overlays.isPresented(card));

    std::binary_semaphore release(0);
    // The block waits until the semaphore is released at the end of the test. It runs on another
    // thread; run on this one, the call would not return. The text passed with it is what the
    // warning later reports.
    camera.runSessionWork(QStringLiteral("aux audio configure"), [&] { release.acquire(); });
    rig.advance(4s);
    ASSERT_EQ(camera.deviceNotResponding(), QStringLiteral("aux audio configure"));
    EXPECT_TRUE(rig.overlays.isPresented(card));

    cardsClick(card->findChild<QPushButton*>(QStringLiteral("Dismiss")));
    EXPECT_EQ(camera.deviceNotResponding(), std::nullopt);
    EXPECT_FALSE(rig.overlays.isPresented(card));
    // The stuck call is still pending: a second stuck call raises it anew.
    camera.runSessionWork(QStringLiteral("capture session stop"), [] {});
    // This block is empty and would finish at once if it could start. It is reported as stuck
    // because it waits behind the first one, which still holds the session's work.
    rig.advance(4s);
    EXPECT_EQ(camera.deviceNotResponding(), QStringLiteral("capture session stop"));
    EXPECT_TRUE(rig.overlays.isPresented(card));

    release.release();
    // Once released, both blocks finish in real time on their own thread, which the manual
    // scheduler does not drive, so the test has to wait. The warning then clears by itself, with
    // no Dismiss.
    ASSERT_TRUE(test::waitUntil([&] { return !camera.deviceNotResponding(); }));
    EXPECT_FALSE(rig.overlays.isPresented(card));
}

// The request is taken out of the state by the first click, so a second click on the same button
// finds nothing to answer. Comparing the whole list of answers, not just its first entry, is what
// would catch a double reply.
TEST(FloatingCards, AJoinRequestIsAnsweredOnceThroughTheSeamAfterTheCardHasGone)
{
    CardsRig rig;
    rig.state.setJoinRequestToast(cardsJoinRequest(QStringLiteral("r1"), QStringLiteral("Sam Rowe")));
    FloatingCard* card = rig.cards->joinRequestCard();
    ASSERT_TRUE(rig.overlays.isPresented(card));
    EXPECT_EQ(card->body()->text(), QStringLiteral("Sam Rowe wants to join the show"));
    // Width 380, 92 from the top: below the other top cards.
    EXPECT_EQ(rig.overlays.restingGeometry(card).top() + card->shadowMargins().top(), 92);
    cardsClick(card->findChild<QPushButton*>(QStringLiteral("Approve")));
    EXPECT_FALSE(rig.state.joinRequestToast());
    cardsClick(card->findChild<QPushButton*>(QStringLiteral("Approve")));
    EXPECT_EQ(rig.answers, QStringList{QStringLiteral("sam@example.org approve")});

    rig.state.setJoinRequestToast(cardsJoinRequest(QStringLiteral("r2"), QString()));
    cardsClick(card->findChild<QPushButton*>(QStringLiteral("Deny")));
    // The answer carries the address even though this request has an empty name. value(1) gives an
    // empty string if there is no second entry, so a missing answer fails the comparison without
    // stopping the program.
    EXPECT_EQ(rig.answers.value(1), QStringLiteral("sam@example.org deny"));
}

// The two steps, 3.9 s and 0.1 s, pin the lifetime for this short text: it is still up just before
// 4 s and gone at 4 s. The second toast is clicked with no time passing, so its removal is due to
// the click.
TEST(FloatingCards, TheSafetyToastLeavesAfterItsLifetimeOrOnAClick)
{
    CardsRig rig;
    rig.state.showSafetyToast(QStringLiteral("Restarting, one moment"));
    test::processEvents();
    ASSERT_TRUE(rig.overlays.isPresented(rig.cards->safetyToast()));
    EXPECT_EQ(rig.cards->safetyToast()->findChild<QLabel*>(QStringLiteral("safetyToastText"))->text(),
              QStringLiteral("Restarting, one moment"));
    // Up long enough to read, however short.
    rig.advance(3900ms);
    EXPECT_TRUE(rig.overlays.isPresented(rig.cards->safetyToast()));
    rig.advance(100ms);
    EXPECT_FALSE(rig.state.safetyToast());
    EXPECT_FALSE(rig.overlays.isPresented(rig.cards->safetyToast()));

    rig.state.setSafetyToast(QStringLiteral("Outputs enabled, cues can fire to the desk this rehearsal."));
    cardsClick(rig.cards->safetyToast());
    EXPECT_FALSE(rig.state.safetyToast());
}

// "Note saved" confirms: the toast says it as information (a green check
// mark, no orange rim); a warning keeps the orange triangle and rim, after a
// confirmation too.
TEST(FloatingCards, AConfirmationIsThePlainToastAndAWarningTheOrangeOne)
{
    CardsRig rig;
    // All three cases share one rig and no time is advanced, so each toast replaces one that is
    // still up. The order confirmation, warning, confirmation checks that neither look stays
    // behind on the reused widget.
    const struct {
        bool confirms;
        const char* text;
    } cases[] = {{true, "Note saved"}, {false, "Note held in memory, not yet saved (slow disk)"}, {true, "Note saved"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.confirms)
            rig.state.showConfirmationToast(QString::fromUtf8(c.text));
        else
            rig.state.showSafetyToast(QString::fromUtf8(c.text));
        test::processEvents();
        SurfaceWidget* toast = rig.cards->safetyToast();
        ASSERT_TRUE(rig.overlays.isPresented(toast));
        EXPECT_EQ(toast->findChild<QLabel*>(QStringLiteral("safetyToastText"))->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(rig.state.safetyToastConfirms(), c.confirms);
        // A warning's style has a stroke and a confirmation's has none, so the presence of the
        // optional is the whole check.
        EXPECT_EQ(toast->surfaceStyle().stroke.has_value(), !c.confirms) << "the orange rim";
        // The symbol's ink: green for a confirmation, orange for a warning.
        auto* symbol = toast->findChild<QLabel*>(QStringLiteral("safetyToastSymbol"));
        ASSERT_NE(symbol, nullptr);
        // ARGB32 keeps the colour channels unmultiplied by alpha, so a half-transparent edge pixel
        // does not read as a darker colour.
        const QImage ink = symbol->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        // Starts fully transparent, and the loop keeps the most opaque pixel it meets. The edges
        // of the symbol are blended, so a pixel picked by position could miss the ink.
        QColor strongest(0, 0, 0, 0);
        for (int y = 0; y < ink.height(); ++y)
            for (int x = 0; x < ink.width(); ++x)
                if (qAlpha(ink.pixel(x, y)) > strongest.alpha())
                    strongest = QColor::fromRgba(ink.pixel(x, y));
        // An empty pixmap skips the loops and leaves alpha at 0, so this stops the test before a
        // colour is judged that was never drawn.
        ASSERT_GT(strongest.alpha(), 200);
        if (c.confirms) {
            // Comparing two channels tells green from orange without fixing the exact shade, which
            // the palette may change.
            EXPECT_GT(strongest.green(), strongest.red()) << strongest.name().toStdString();
        } else {
            EXPECT_GT(strongest.red(), strongest.green()) << strongest.name().toStdString();
        }
    }
}

// ---- The source rows ----

TEST(SourceWarningRows, TheMenuOfASlotListsOnlyWhatCanStandInForIt)
{
    const struct Row {
        const char* name;
        Slot::Case slot;
        bool withNDI;
        QStringList menu;
    } rows[] = {
        {"programme video, no NDI", Slot::Case::programVideo, false,
         {"section:Cameras", "camera:Balcony", "section:NDI Sources", "note:No NDI sources found"}},
        {"second feed with NDI", Slot::Case::pip, true,
         {"section:Cameras", "camera:Balcony", "section:NDI Sources", "ndi:FOH (Cam)"}},
        {"LTC", Slot::Case::ltc, true, {"section:Audio Inputs", "audio:Desk"}},
        {"track", Slot::Case::track, false, {"section:Audio Inputs", "audio:Desk"}},
        {"programme audio", Slot::Case::pgmAudio, false, {"section:Audio Inputs", "audio:Desk"}},
    };
    for (const Row& row : rows) {
        // The identifier is left unset because the menu follows from the slot's kind alone.
        Slot slot;
        slot.kind = row.slot;
        EXPECT_EQ(cardsMenuText(SourceWarningRows::menu(slot, cardsCatalog(row.withNDI))), row.menu) << row.name;
    }
    // A default slot gets the programme video's menu. With nothing in the catalog both headings
    // remain, but just the NDI section gets a note; the camera section stays bare.
    Slot video;
    EXPECT_EQ(cardsMenuText(SourceWarningRows::menu(video, {})),
              (QStringList{"section:Cameras", "section:NDI Sources", "note:No NDI sources found"}));
}

// An item that does not suit the slot must return false and reach no action, as must a heading.
// For the rest, apply() returns true and a single recorded call carries the right identifier: the
// index for a track, the feed's id for a second feed.
TEST(SourceWarningRows, EachItemReachesExactlyOneReassignWithTheSlotsOwnIdentifier)
{
    using Item = SourceWarningRows::MenuItem;
    const Item camera{MenuKind::camera, QStringLiteral("Balcony"), QStringLiteral("cam-B")};
    // For an NDI source the title and the value are the same text, as it is chosen by its name.
    // Cameras and audio devices carry a separate identifier.
    const Item ndi{MenuKind::ndi, QStringLiteral("FOH (Cam)"), QStringLiteral("FOH (Cam)")};
    const Item audio{MenuKind::audioInput, QStringLiteral("Desk"), QStringLiteral("USB:desk")};
    const Item section{MenuKind::section, QStringLiteral("Cameras"), {}};
    const struct Row {
        const char* name;
        Slot::Case slot;
        Item item;
        const char* call;  // empty: nothing reached
    } rows[] = {
        {"camera for programme video", Slot::Case::programVideo, camera, "useCamera cam-B"},
        {"NDI for programme video", Slot::Case::programVideo, ndi, "useNDI FOH (Cam)"},
        {"camera for the second feed", Slot::Case::pip, camera, "feed stage camera cam-B|"},
        {"NDI for the second feed", Slot::Case::pip, ndi, "feed stage ndi |FOH (Cam)"},
        {"device for the track", Slot::Case::track, audio, "track 1 USB:desk"},
        {"device for LTC", Slot::Case::ltc, audio, "ltc USB:desk"},
        {"device for programme audio", Slot::Case::pgmAudio, audio, "pgm USB:desk"},
        {"device for programme video", Slot::Case::programVideo, audio, ""},
        {"camera for LTC", Slot::Case::ltc, camera, ""},
        {"a section header", Slot::Case::pip, section, ""},
    };
    for (const Row& row : rows) {
        // A new watch for each row, so the recorded calls belong to that row alone.
        CardsSourceWatch watch;
        Slot slot;
        slot.kind = row.slot;
        // Tracks and second feeds can be several, so their slots need an identifier. The other
        // kinds exist once and keep a null one.
        slot.id = row.slot == Slot::Case::track ? watch.track : row.slot == Slot::Case::pip ? watch.feed : QUuid();
        const bool applied = SourceWarningRows::apply(watch.manager, slot, row.item);
        const QString expected = QString::fromUtf8(row.call);
        EXPECT_EQ(applied, !expected.isEmpty()) << row.name;
        EXPECT_EQ(watch.calls, expected.isEmpty() ? QStringList() : QStringList{expected}) << row.name;
    }
}

// The catalog is passed as a function, so the banner can ask for the current devices when it needs
// them. Row 0 is the track and row 1 the second feed, and the menu index further down relies on
// that order.
TEST(SourceWarningBanner, ARowPerMissingSourceHidingOneLeavesTheOthersAndTheMenuReachesTheWatcher)
{
    CardsSourceWatch watch;
    SourceWarningBanner banner(watch.manager, [] { return cardsCatalog(true); });
    // The track's and the second feed's sources are missing, in the watcher's order.
    ASSERT_EQ(banner.rowCount(), 2);
    EXPECT_FALSE(banner.isHidden());
    const QList<QLabel*> details = banner.findChildren<QLabel*>(QStringLiteral("sourceDetail"));
    ASSERT_EQ(details.size(), 2);
    EXPECT_EQ(details[0]->text(), QStringLiteral("\u201CUSB:mic\u201D not connected, retrying\u2026"));

    // The second row's menu: cameras and NDI sources; choosing one reassigns
    // that second feed.
    QMenu* menu = banner.reassignMenu(1);
    ASSERT_TRUE(menu);
    QAction* ndi = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("FOH (Cam)"))
            ndi = action;
    // Stays null if the menu has no such entry, so the test stops here and does not trigger a null
    // action.
    ASSERT_TRUE(ndi);
    ndi->trigger();
    // The recorded action changes nothing in the scripted world, so the feed is still missing and
    // its row is still there for the hiding steps below.
    EXPECT_EQ(watch.calls, QStringList{QStringLiteral("feed stage ndi |FOH (Cam)")});

    // Hiding the first row goes to the watcher and leaves the second.
    const QString first = banner.rows().first().id;
    cardsClick(banner.findChildren<QToolButton*>(QStringLiteral("hideButton")).first());
    EXPECT_TRUE(watch.manager.dismissedIDs().contains(first));
    ASSERT_EQ(banner.rowCount(), 1);
    // The track's source is still missing, so a new evaluation would bring its row back if the
    // watcher did not remember that it was hidden.
    watch.manager.evaluate();
    EXPECT_EQ(banner.rowCount(), 1);

    // Hiding the last one leaves no rows and no room taken.
    cardsClick(banner.findChildren<QToolButton*>(QStringLiteral("hideButton")).last());
    EXPECT_EQ(banner.rowCount(), 0);
    EXPECT_TRUE(banner.isHidden());
}

// ---- The crash notice in the running application ----

TEST(CrashRecoveryBanner, ShowsWithTheNoticeAloneWithoutAnyMissingSource)
{
    // This window is created but not shown, so isVisible() would be false for every widget in it.
    // The checks use isHidden(), which tells whether the banner itself was hidden.
    test::WiredApp app{{}, test::WiredApp::Windows::mainWindow};
    ContentView& content = *app.window->contentView();
    AppState& state = app.managers->appState();
    CrashRecoveryBanner* banner = content.crashRecoveryBanner();
    ASSERT_TRUE(banner);
    ASSERT_TRUE(content.sourceWarningBanner());
    EXPECT_TRUE(banner->isHidden());

    state.setCrashRecoveryNotice(
        QStringLiteral("Corvallet crashed during a previous recording. Check the last take before recording again."));
    EXPECT_TRUE(app.managers->sourceAvailability().missing().isEmpty());
    EXPECT_TRUE(content.sourceWarningBanner()->isHidden());
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->text(), state.crashRecoveryNotice().value());
    // Directly below the source rows, before the notice centre's banners.
    EXPECT_EQ(content.bannerLayout()->indexOf(banner), content.bannerLayout()->indexOf(content.sourceWarningBanner()) + 1);
    // The order is read from the layout's indexes, since positions on screen say little in a
    // window that was not shown.
    EXPECT_LT(content.bannerLayout()->indexOf(banner),
              content.bannerLayout()->indexOf(content.noticeBanners()));

    // A notice without a re-arm: dismiss only hides it.
    cardsClick(banner->findChild<QToolButton*>(QStringLiteral("dismissButton")));
    // The notice is cleared in the state, not just hidden in the view; the banner disappears
    // because its value is gone.
    EXPECT_FALSE(state.crashRecoveryNotice());
    EXPECT_FALSE(state.crashRecoveryAutoArm());
    EXPECT_TRUE(banner->isHidden());
}

// Here the window is shown, so isVisible() means that the banner and everything around it are on
// screen. The live screen must be present too, because it holds the controller that waits to
// restart the recording.
TEST(CrashRecoveryBanner, DismissingCancelsTheLiveScreensAutomaticRestart)
{
    test::WiredApp app{{}, test::WiredApp::Windows::shownMainWindow};
    AppState& state = app.managers->appState();
    ContentView& content = *app.window->contentView();
    AppLiveScreen* screen = app.delegate->liveScreen();
    ASSERT_TRUE(screen && screen->takeController());
    LiveTakeController& takes = *screen->takeController();

    state.setCrashRecoveryNotice(QStringLiteral(
        "Corvallet crashed during a recording and has restarted. A new recording starts automatically."));
    state.setCrashRecoveryAutoArm(true);
    // The live screen picks up the flag while events are handled, so the wait is checked after
    // this. The same goes for the cancelling after the click.
    test::processEvents();
    ASSERT_TRUE(takes.isWaitingToRestartAfterCrash());
    ASSERT_TRUE(content.crashRecoveryBanner()->isVisible());

    cardsClick(content.crashRecoveryBanner()->findChild<QToolButton*>(QStringLiteral("dismissButton")));
    test::processEvents();
    EXPECT_FALSE(takes.isWaitingToRestartAfterCrash());
    EXPECT_FALSE(state.crashRecoveryAutoArm());
    EXPECT_FALSE(state.crashRecoveryNotice());
    EXPECT_FALSE(content.crashRecoveryBanner()->isVisible());
    // The dismissal came while the restart was still waiting, so no recording may have started.
    EXPECT_FALSE(state.isRecording());
}

}  // namespace BannersAndCardsTest_cpp
