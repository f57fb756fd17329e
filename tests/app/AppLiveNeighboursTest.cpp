// What the live screen draws from its neighbours in the running application:
// the overlay over the picture (and its state handed to the recorder), the
// cloud client's incoming note toasts and the programme output badges.
#include "WiredApp.h"

#include "support/FakeStreamConnections.h"

#include "app/live/AppLiveScreen.h"
#include "app/links/OverlaySnapshotState.h"
#include "appstate/AppState.h"
#include "cloudnotes/NotesCloudClient.h"
#include "overlays/OverlayLayoutLibrary.h"
#include "recorder/RecordingManager.h"
#include "recording/SystemSleepSignals.h"
#include "support/LocalTlsIdentity.h"
#include "shared-client/RealtimeHub.h"
#include "streaming/RTMPStreamingManager.h"
#include "ui/live/LiveBanners.h"
#include "ui/live/LiveIncomingNoteToast.h"
#include "ui/live/LivePictureLayer.h"
#include "ui/live/LiveView.h"
#include "ui/overlays/OverlayView.h"
#include "ui/streaming/OutputBadgeColumn.h"
#include "ui/preferences/NDISendBadge.h"
#include "ui/streaming/RTMPStreamingBadge.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

namespace AppLiveNeighboursTest_cpp {

using namespace corvallet;

namespace {

// Cases that need the live screen already on show use this; the sleep case builds its window
// unshown, because it has something to install before the window appears.
constexpr auto kNeighboursShown = test::WiredApp::Windows::shownMainWindow;

// Counts the badge columns that still exist as children of the view, hidden ones included, so 0
// means the column is gone and not merely invisible.
int appNeighbourBadgeColumns(LiveView& view)
{
    // Pending events run first, so a change of output can add or release its column before the
    // deletions below are delivered and the children counted.
    test::processEvents();
    // The screen lets a removed column go on a later turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return int(view.findChildren<OutputBadgeColumn*>().size());
}

TEST(AppLiveNeighbours, TheRunningApplicationCreatesTheCloudClientAndTheStreamingManager)
{
    test::WiredApp app({}, kNeighboursShown);
    NotesCloudClient& cloud = app.managers->notesCloudClient();
    EXPECT_TRUE(cloud.incomingNoteToasts().isEmpty());
    EXPECT_FALSE(cloud.realtimeHub().isConnected());
    EXPECT_FALSE(app.managers->rtmpStreaming().isStreaming());

    // The cloud session's recording follows the take.
    AppState& state = app.managers->appState();
    EXPECT_FALSE(cloud.lastRecordingStartedAtEpoch().has_value());
    // Whole seconds, rounded down, so the comparison holds when the take starts within the same
    // second: at 100.7 this reads 100, and a start stamped 100 or 100.7 both pass.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    state.setRecording(true);
    ASSERT_TRUE(cloud.recordingStartedAtEpoch().has_value());
    EXPECT_GE(*cloud.recordingStartedAtEpoch(), double(before));
    // Stopping empties the current start time but leaves the last one readable, so the two values
    // differ only once a take has ended.
    state.setRecording(false);
    EXPECT_FALSE(cloud.recordingStartedAtEpoch().has_value());
    EXPECT_TRUE(cloud.lastRecordingStartedAtEpoch().has_value());
}

// A sleep source driven by hand: start() does nothing, so the only sleep and wake signals are
// those the case emits. The signals are inherited from the base class.
class AppNeighbourSleepSignals final : public SystemSleepSignals {
public:
    void start() override {}
    void sleep() { emit willSleep(); }
    void wake() { emit didWake(); }
};

TEST(AppLiveNeighbours, SleepClosesTheCloudRealtimeChannelAndWakeReconnectsIt)
{
    // The channel speaks TLS only; the service answers each join.
    const auto& identity = test::LocalTlsIdentity::shared();
    // The identity is dereferenced for the server configuration below, so the case has to end here
    // if there is none.
    ASSERT_TRUE(identity.has_value());
    QWebSocketServer service(QStringLiteral("realtime"), QWebSocketServer::SecureMode);
    service.setSslConfiguration(identity->serverConfiguration());
    // Port 0 lets the system choose a free port; serverPort() gives the chosen one when the hub
    // connects.
    ASSERT_TRUE(service.listen(QHostAddress::LocalHost, 0));
    int accepted = 0;
    QList<int> closeCodes;
    QObject::connect(&service, &QWebSocketServer::newConnection, &service, [&] {
        // One signal may stand for several waiting connections, so the queue is drained until it
        // returns null.
        while (QWebSocket* socket = service.nextPendingConnection()) {
            ++accepted;
            QObject::connect(socket, &QWebSocket::disconnected, &service,
                             [&closeCodes, socket] { closeCodes << int(socket->closeCode()); });
            // The message is not read: every text message gets the same "ok" reply, on the first
            // connection and again after the reconnect.
            QObject::connect(socket, &QWebSocket::textMessageReceived, &service, [socket](const QString&) {
                socket->sendTextMessage(QStringLiteral(R"({"event":"phx_reply","payload":{"status":"ok"}})"));
            });
        }
    });

    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    // Stays null until the application calls the factory. Ownership goes to the caller with the
    // returned pointer, so this one only observes and is valid just as long as the application
    // keeps the source.
    AppNeighbourSleepSignals* sleepSource = nullptr;
    app.delegate->setSleepSignalsFactory([&sleepSource] {
        auto made = std::make_unique<AppNeighbourSleepSignals>();
        sleepSource = made.get();
        return made;
    });
    // Shown only now that the factory is in place; the wait that follows ends when the application
    // has asked it for a source.
    app.window->show();
    ASSERT_TRUE(test::waitUntil([&] { return sleepSource != nullptr; }));

    CorvalletKit::RealtimeHub& hub = app.managers->notesCloudClient().realtimeHub();
    hub.connect({QStringLiteral("https://127.0.0.1:%1").arg(service.serverPort()), QString(), QString()});
    ASSERT_TRUE(test::waitUntil([&] { return hub.isConnected(); }));
    // The hub's state is checked straight after the signal with no wait, so the close has to begin
    // inside the handler and not on a later turn of the event loop.
    sleepSource->sleep();
    EXPECT_TRUE(hub.isClosed());
    EXPECT_FALSE(hub.isConnected());
    // The close code crosses a real socket before the service sees it, hence the wait. 1001 is the
    // WebSocket code for an endpoint that is going away.
    ASSERT_TRUE(test::waitUntil([&] { return !closeCodes.isEmpty(); }));
    EXPECT_EQ(closeCodes.first(), 1001);
    sleepSource->wake();
    // The second accepted connection shows that the hub opened a new socket after waking, rather
    // than still reporting the old one.
    ASSERT_TRUE(test::waitUntil([&] { return hub.isConnected() && accepted == 2; }));
}

TEST(AppLiveNeighbours, TheOverlayLiesOverThePictureAndItsStateReachesTheRecorder)
{
    test::WiredApp app({}, kNeighboursShown);
    LiveView* view = app.window->liveView();
    ASSERT_NE(view, nullptr);
    const QList<OverlayView*> overlays = view->findChildren<OverlayView*>();
    ASSERT_EQ(overlays.size(), 1);
    // Exactly over the 16:9 picture, taking no clicks.
    EXPECT_EQ(overlays.first()->parentWidget(), view->pictureLayer());
    // The picture's rectangle has fractional coordinates; toAlignedRect() gives the smallest
    // whole-pixel rectangle containing it, so an edge from 0.5 to 10.5 becomes 0 to 11.
    EXPECT_EQ(overlays.first()->geometry(), view->pictureLayer()->pictureRect().toAlignedRect());
    EXPECT_TRUE(overlays.first()->testAttribute(Qt::WA_TransparentForMouseEvents));
    AppState& state = app.managers->appState();
    state.setShowName(QStringLiteral("Hamlet"));
    RecordingManager& recorder = app.managers->recordingManager();
    // Nothing has been handed over yet, so a state found later must have come after the layout was
    // set.
    EXPECT_EQ(recorder.latestOverlayState(), nullptr);

    // The overlay draws the show's layout from the managers.
    OverlayWidgetConfig name = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::showName);
    OverlayWidgetConfig position = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::positionData);
    OverlayLayoutPreset preset;
    preset.id = QUuid::createUuid();
    preset.widgets = {name, position};
    OverlayLayoutLibrary library;
    library.presets = {preset};
    // The library names its current layout by id, so this has to match a preset in the list.
    library.selectedPresetID = preset.id;
    state.setOverlayLayoutLibrary(library);
    const QList<OverlayView::DrawnElement> drawn = overlays.first()->drawnElements();
    ASSERT_EQ(drawn.size(), 2);
    // The overlay draws the name in capitals, while the state handed to the recorder keeps it as
    // typed, "Hamlet", as checked at the end.
    EXPECT_EQ(drawn.first().text, QStringLiteral("HAMLET"));

    // A visible position widget: the screen's overlay tick hands the state to
    // the recorder even with no take recording.
    ASSERT_TRUE(test::waitUntil([&] { return recorder.latestOverlayState() != nullptr; }));
    const OverlayState* handed = OverlaySnapshotState::of(recorder.latestOverlayState().get());
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(handed->showName, QStringLiteral("Hamlet"));
    EXPECT_EQ(handed->layoutPreset.id, preset.id);
}

TEST(AppLiveNeighbours, TheNewestCloudNoteIsToastedOnTheLiveScreen)
{
    test::WiredApp app({}, kNeighboursShown);
    LiveView* view = app.window->liveView();
    ASSERT_NE(view, nullptr);
    NotesCloudClient& cloud = app.managers->notesCloudClient();
    cloud.enqueueIncomingNoteToast({QUuid::createUuid(), QStringLiteral("Sam"), NoteCategory::sound, 4, QStringLiteral("Mic 4")});
    // Queued second, so this is the one expected on screen; the first note's toast must not hold
    // it back.
    cloud.enqueueIncomingNoteToast({QUuid::createUuid(), QStringLiteral("Kim"), NoteCategory::props, 9, QStringLiteral("Chair")});
    LiveBanners* banners = view->banners();
    EXPECT_TRUE(banners->noteToastVisible());
    EXPECT_EQ(banners->incomingNoteToastView()->toast().text, QStringLiteral("Chair"));
    EXPECT_EQ(banners->incomingNoteToastView()->headline(), QStringLiteral("New note from Kim"));

    // A mode change discards the waiting toasts at their source.
    app.managers->appState().switchMode(AppMode::playback);
    // The mode change may finish after switchMode() returns, so the emptied queue is waited for;
    // the banner must already be down by then.
    EXPECT_TRUE(test::waitUntil([&] { return cloud.incomingNoteToasts().isEmpty(); }));
    EXPECT_FALSE(banners->noteToastVisible());
}

TEST(AppLiveNeighbours, TheOutputBadgesAreOnTheScreenOnlyWhileAnOutputRuns)
{
    test::WiredApp app({}, kNeighboursShown);
    LiveView* view = app.window->liveView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(appNeighbourBadgeColumns(*view), 0);

    RTMPStreamingManager& rtmp = app.managers->rtmpStreaming();
    // Set before start(), so that the stream runs over the fake connection instead of opening one
    // to the address given.
    rtmp.setConnectionFactory([] { return std::make_shared<test::FakeRTMPConnection>(); });
    rtmp.start(QStringLiteral("rtmp://127.0.0.1/live"), QStringLiteral("key"));
    ASSERT_TRUE(rtmp.isStreaming());
    // Exactly one column is required here, which also makes the lookup on the next line non-null.
    ASSERT_EQ(appNeighbourBadgeColumns(*view), 1);
    OutputBadgeColumn* column = view->findChild<OutputBadgeColumn*>();
    // The column holds a badge for each kind of output, and only the running one shows.
    EXPECT_TRUE(column->rtmpBadge()->isVisible());
    EXPECT_FALSE(column->ndiBadge()->isVisible());
    EXPECT_TRUE(column->isVisible());
    // Top trailing: 12 from the top, 16 from the trailing edge.
    EXPECT_EQ(column->geometry().top(), 12);
    // QRect::right() is the last pixel inside, left + width - 1, hence the extra 1: in a parent
    // 800 wide, a column 100 wide at x 684 has right() 783, and 800 - 783 - 1 = 16.
    EXPECT_EQ(column->parentWidget()->width() - column->geometry().right() - 1, 16);

    // The writer hands frames out for the stream even without a take.
    EXPECT_TRUE(app.managers->recordingManager().isRTMPStreamingActive());

    // Stopping must undo both effects of the start: the column is deleted and the recorder's
    // streaming flag drops.
    rtmp.stop();
    EXPECT_EQ(appNeighbourBadgeColumns(*view), 0);
    EXPECT_FALSE(app.managers->recordingManager().isRTMPStreamingActive());
}

}  // namespace

}  // namespace AppLiveNeighboursTest_cpp
