// The stage display's screens list over a real server on port 0, with
// screens joining through the server's event stream on 127.0.0.1.

#include "ui/stagedisplay/StageDisplaysManagerView.h"

#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "osc/PortRegistry.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "support/BrowserScript.h"
#include "support/TestSupport.h"
#include "ui/kit/CapsuleBadge.h"
#include "ui/kit/Palette.h"
#include "ui/preferences/StatusDot.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/stagedisplay/DisplaySettingsPanel.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>

namespace corvallet {
namespace StageDisplaysManagerViewTest_cpp {

namespace {

// Runs the screens list and its settings panel against a live server, checking both what the
// widgets show and what the server ends up holding. The fixture owns the defaults, the port
// registry, the server and the client sockets; each joined socket stands for one screen. A change
// travels from a click in the view or panel to the server and back through the event loop, so the
// tests pump events or wait before reading results. One test drives a panel alone through counting
// callbacks, and another lets headless Chromium pages be the screens. The members' order matters:
// sockets go first on destruction, then the server, then the registry and defaults it points to.
struct Screens {
    UserDefaults defaults{test::makeTempDir(QStringLiteral("screens")) + QStringLiteral("/defaults.json")};
    PortRegistry ports;
    std::unique_ptr<CorvalletLiveServer> server;
    std::vector<std::unique_ptr<QTcpSocket>> joined;

    Screens()
    {
        CorvalletLiveServer::Options options;
        options.defaults = &defaults;
        options.mainScheduler = &mainThreadScheduler();
        options.ports = &ports;
        server = std::make_unique<CorvalletLiveServer>(options);
        server->setHostAddress(QStringLiteral("127.0.0.1"));
        // Port 0 lets the system pick a free port, so the real number is known only through
        // boundPort() once the server listens.
        server->setPort(0);
        server->setEnabled(true);
        server->attach();
    }
    // Returns true only when the server itself lists the id, so a caller can count on the screen
    // being in displayClients(). Each stage waits for the one before it: listening, connected,
    // request sent, listed. A stage that doesn't come about returns false.
    bool join(const QByteArray& id)
    {
        if (!test::waitUntil([&] { return server->isListening(); }))
            return false;
        auto socket = std::make_unique<QTcpSocket>();
        // boundPort() is dereferenced here, which is why the wait for isListening() has to come
        // first.
        socket->connectToHost(QStringLiteral("127.0.0.1"), *server->boundPort());
        if (!test::waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }))
            return false;
        // A bare HTTP request written by hand; the cid in the query is the id the server lists the
        // screen under. The empty line at its end closes the headers, without which the request
        // would be incomplete.
        socket->write("GET /events?cid=" + id + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // The socket has to outlive this call: left as a local it would be destroyed on return and
        // its connection closed. It is moved only after the write, since the local pointer is null
        // from here on.
        joined.push_back(std::move(socket));
        const QString wanted = QString::fromLatin1(id);
        return test::waitUntil([&] {
            const auto& clients = server->displayClients();
            return std::any_of(clients.cbegin(), clients.cend(), [&](const auto& c) { return c.id == wanted; });
        });
    }
};

TEST(StageDisplaysManagerView, ListsTheJoinedScreensAndConfiguresTheChosenOne)
{
    Screens screens;
    StageDisplaysManagerView view(*screens.server, nullptr, screens.defaults);
    EXPECT_TRUE(view.emptyCaption()->isVisibleTo(&view));
    // With no screen joined there is nothing to fall back to, so the selection is empty rather
    // than an empty id.
    EXPECT_FALSE(view.resolvedSelection().has_value());

    ASSERT_TRUE(screens.join("wing-left"));
    ASSERT_TRUE(screens.join("wing-right"));
    test::processEvents();
    // An assertion that stops the test, because the rows are indexed by 0 and 1 below.
    ASSERT_EQ(view.screenRows().size(), 2);
    EXPECT_FALSE(view.emptyCaption()->isVisibleTo(&view));
    // Each row paints its status dot and badges: PENDING on an orange capsule
    // while the screen waits for approval, the name and address as lines.
    for (qsizetype i = 0; i < 2; ++i) {
        const auto& client = screens.server->displayClients().at(i);
        QPushButton* row = view.screenRows().at(i);
        QStringList badges;
        for (CapsuleBadge* badge : row->findChildren<CapsuleBadge*>())
            badges.append(badge->text());
        // Comparing two booleans checks both directions: the badge must be there for a waiting
        // screen and absent for an approved one. The dot's colour below is tested the same way.
        EXPECT_EQ(badges.contains(QStringLiteral("PENDING")), !client.approved);
        auto dots = row->findChildren<StatusDot*>();
        ASSERT_EQ(dots.size(), 1);
        EXPECT_EQ(dots.first()->color() == Palette::green(), client.connected);
        QStringList lines;
        for (QLabel* label : row->findChildren<QLabel*>())
            lines.append(label->text());
        EXPECT_TRUE(lines.contains(client.code));
        EXPECT_TRUE(lines.contains(client.ip));
    }
    // Nothing chosen: the first screen.
    EXPECT_EQ(view.resolvedSelection(), QStringLiteral("wing-left"));
    ASSERT_NE(view.panel(), nullptr);
    EXPECT_EQ(view.panel()->clientID(), QStringLiteral("wing-left"));

    view.screenRows().at(1)->click();
    test::processEvents();
    ASSERT_NE(view.panel(), nullptr);
    EXPECT_EQ(view.panel()->clientID(), QStringLiteral("wing-right"));
    view.panel()->nameField()->setText(QStringLiteral("Prompt corner"));
    // setText() doesn't emit returnPressed(), so the signal is sent by hand to stand for the Enter
    // key that commits the name.
    emit view.panel()->nameField()->returnPressed();
    test::processEvents();
    EXPECT_EQ(view.panel()->title()->text(), QStringLiteral("Prompt corner"));

    // The screen's own look: every change is an override, until reset.
    DisplaySettingsPanel* panel = view.panel();
    // One panel pointer serves all the steps up to the block, so they rely on the view keeping
    // this panel while its screen stays chosen.
    EXPECT_FALSE(panel->lookSection()->isVisibleTo(panel));
    panel->lookToggle()->click();
    EXPECT_TRUE(panel->lookSection()->isVisibleTo(panel));
    EXPECT_FALSE(panel->customBadge()->isVisibleTo(panel));
    ToggleSwitch* cueName = panel->lookSwitch(QStringLiteral("Show LX cue name"));
    ASSERT_NE(cueName, nullptr);
    EXPECT_FALSE(cueName->isChecked());
    // The switch says "show" while the stored flag says "hide", so the two are opposites. From
    // off, the first click turns it on and the second off again, which leaves hideCueName true.
    // Being back at the starting position still counts as an override, as the badge shows.
    cueName->click();
    cueName->click();
    EXPECT_EQ(screens.server->displayFlagOverride(QStringLiteral("wing-right"), QStringLiteral("hideCueName")), true);
    EXPECT_TRUE(panel->customBadge()->isVisibleTo(panel));
    // Its own logo: a PNG read off the main thread; anything else is refused.
    emit panel->lookTitleMenu()->activated(2);
    EXPECT_TRUE(panel->logoButton()->isVisibleTo(panel));
    EXPECT_EQ(panel->logoButton()->text(), QStringLiteral("Custom PNG\u2026"));
    const QString folder = test::makeTempDir(QStringLiteral("screenlogo"));
    QImage picture(24, 12, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(folder + QStringLiteral("/own.png")));
    auto panels = std::make_shared<ScriptedFilePanels>();
    // The scripted panels must be in place, with their answer queued, before the button is
    // clicked; they stand in for the file dialog that nobody could answer here.
    FilePanels::setShared(panels);
    panels->answerOpen(QStringList{folder + QStringLiteral("/own.png")});
    panel->logoButton()->click();
    // The file is read on another thread, so the logo reaches the server some time after the click
    // returns.
    ASSERT_TRUE(test::waitUntil([&] { return screens.server->displayHasLogo(QStringLiteral("wing-right")); }));
    EXPECT_EQ(panel->logoButton()->text(), QStringLiteral("Replace\u2026"));
    FilePanels::setShared(nullptr);
    panel->resetLookButton()->click();
    // Both the flag and the logo set above have to be gone for this to hold, so one reset covers
    // the different kinds of override.
    EXPECT_FALSE(screens.server->displayHasOverrides(QStringLiteral("wing-right")));
    EXPECT_FALSE(panel->resetLookButton()->isVisibleTo(panel));
    EXPECT_EQ(panel->footerStatus()->text(), QStringLiteral("Connected"));
    // Silent without show audio: no sound symbol; a chime that the screen
    // has not enabled yet: the orange one with its hint.
    EXPECT_FALSE(panel->soundState()->isVisibleTo(panel));
    emit panel->soundMenu()->activated(1);
    test::processEvents();
    ASSERT_TRUE(panel->soundState()->isVisibleTo(panel));
    EXPECT_EQ(panel->soundState()->toolTip(), QStringLiteral("Tap this screen once to enable sound"));
    EXPECT_TRUE(panel->footerBlockButton()->isVisibleTo(panel));

    // Blocked from its panel: gone from the list, listed under BLOCKED, and
    // the pane falls back to the first screen.
    view.panel()->footerBlockButton()->click();
    // Waits for both halves of the move, the row leaving the list and the unblock button
    // appearing, so the checks after it don't see only one of them.
    ASSERT_TRUE(test::waitUntil([&] { return view.screenRows().size() == 1 && !view.unblockButtons().isEmpty(); }));
    EXPECT_EQ(view.resolvedSelection(), QStringLiteral("wing-left"));
    view.unblockButtons().first()->click();
    ASSERT_TRUE(test::waitUntil([&] { return screens.server->blockedDisplays().isEmpty(); }));

    // Off: the count alone.
    view.perDeviceSwitch()->click();
    EXPECT_TRUE(view.countText()->isVisibleTo(&view));
    // The expected number is taken from the server at this moment, so the check holds whether or
    // not the unblocked screen is back among the clients.
    EXPECT_EQ(view.countText()->text(), StageDisplaysManagerView::countText(int(screens.server->displayClients().size())));
    // The switch also stores its state, in the same defaults the view was built with.
    EXPECT_EQ(screens.defaults.boolValue(QStringLiteral("corvallet.live.perDeviceManage")), false);
}

// The panel's controls hand each change to the list's callbacks, once per
// change, and show the copy of the screen the panel was built from: filling
// them sends nothing, and switching the relay off and on again sends both.
TEST(DisplaySettingsPanelBindings, EveryChangeReachesItsCallbackOnce)
{
    // The panel needs a server to be built, but no screen called booth ever joins it; the client
    // below is a copy filled in by hand.
    Screens screens;
    DisplaySettingsPanel::Client client;
    client.id = QStringLiteral("booth");
    client.name = QStringLiteral("Booth");
    client.directDisplay = false;
    client.showAudio = true;
    client.showVolume = 40;
    // These are captured by reference in the callbacks and so are declared before the panel, which
    // is destroyed first. Lists rather than flags keep the order and the number of calls.
    QList<bool> relay;
    QList<int> volumes;
    QList<DisplaySettingsPanel::Mode> modes;
    int identify = 0, approve = 0, block = 0;
    DisplaySettingsPanel::Callbacks callbacks;
    callbacks.onSetShowAudio = [&](bool on) { relay.append(on); };
    callbacks.onSetVolume = [&](int value) { volumes.append(value); };
    callbacks.onSetMode = [&](DisplaySettingsPanel::Mode mode) { modes.append(mode); };
    callbacks.onIdentify = [&] { ++identify; };
    callbacks.onApprove = [&] { ++approve; };
    callbacks.onBlock = [&] { ++block; };
    DisplaySettingsPanel panel(*screens.server, client, callbacks);
    // Checked before any control is touched: a call caused by filling the switch with true or the
    // slider with 40 would show up here.
    EXPECT_TRUE(relay.isEmpty());
    EXPECT_TRUE(volumes.isEmpty());
    EXPECT_TRUE(panel.showAudioSwitch()->isChecked());
    EXPECT_EQ(panel.volumeSlider()->value(), 40);

    panel.showAudioSwitch()->click();
    panel.showAudioSwitch()->click();
    EXPECT_EQ(relay, (QList<bool>{false, true}));
    // A slider reports only a value that differs from its current one, so each step changes it: 40
    // to 99, to 0, to 40. The last equals the value the panel was built with and must still be
    // sent.
    panel.volumeSlider()->setValue(99);
    panel.volumeSlider()->setValue(0);
    panel.volumeSlider()->setValue(40);
    EXPECT_EQ(volumes, (QList<int>{99, 0, 40}));
    const int clock = panel.modeMenu()->findData(int(DisplaySettingsPanel::Mode::clock));
    // The entry is found by its mode and not by a fixed position; findData() gives -1 when there
    // is none, which mustn't be passed on as an index.
    ASSERT_GE(clock, 0);
    emit panel.modeMenu()->activated(clock);
    EXPECT_EQ(modes, QList<DisplaySettingsPanel::Mode>{DisplaySettingsPanel::Mode::clock});
    panel.identifyButton()->click();
    panel.footerBlockButton()->click();
    EXPECT_EQ(identify, 1);
    EXPECT_EQ(block, 1);
    EXPECT_EQ(approve, 0);
    // The panel shows the copy it was built from until it is given another.
    EXPECT_EQ(panel.clientID(), QStringLiteral("booth"));
}

// Two screens joining from headless Chromium while the operator works the
// page: each appears as it comes; the first approved from its panel shows
// the display page, the second blocked shows so and lands in the blocked
// list; the name given in the panel and Identify reach the first screen.
TEST(StageDisplaysManagerViewBrowser, ScreensFromChromiumAreApprovedBlockedNamedAndIdentified)
{
    const test::BrowserScript browser(QString::fromLatin1(CORVALLET_BROWSER_TESTS_DIR));
    if (!browser.ready())
        CORVALLET_MISSING() << browser.skipReason().toStdString();
    Screens screens;
    // Without automatic acceptance each new screen waits for the operator, which the first step's
    // check and the approve button depend on.
    screens.server->setAutoAccept(false);
    ASSERT_TRUE(test::waitUntil([&] { return screens.server->isListening(); }));
    StageDisplaysManagerView view(*screens.server, nullptr, screens.defaults);
    view.show();
    QString first;
    QString second;
    const auto panelOf = [&](const QString& id) {
        // Choosing a screen may replace the panel, so it is read again after the events have run.
        // The lambda returns a value, which rules out the ASSERT macros; callers therefore test
        // the pointer for null themselves.
        view.select(id);
        test::processEvents();
        DisplaySettingsPanel* panel = view.panel();
        EXPECT_NE(panel, nullptr);
        EXPECT_EQ(panel ? panel->clientID() : QString(), id);
        return panel;
    };
    // The run hands the callback one step name at a time, and the callback plays the operator for
    // that step. The ids belong to the pages, so they are learnt along the way and kept in first
    // and second.
    const QString output = browser.run(
        {browser.folder() + QStringLiteral("/stage-screens.mjs"), QStringLiteral("http://127.0.0.1:%1").arg(*screens.server->boundPort())},
        [&](const QString& want) {
            test::processEvents();
            // A copy and not a reference, as the steps below pump events, during which the
            // server's own list can change.
            const auto clients = screens.server->displayClients();
            if (want == QLatin1String("first")) {
                // Inside the callback a failed ASSERT leaves only the callback, not the test, so
                // the run itself carries on.
                ASSERT_EQ(clients.size(), 1);
                first = clients.first().id;
                EXPECT_FALSE(clients.first().approved);
                EXPECT_EQ(view.screenRows().size(), 1);
            } else if (want == QLatin1String("approve")) {
                ASSERT_EQ(clients.size(), 2);
                // With exactly two clients, the one that isn't first must be second, whatever
                // order the server lists them in.
                for (const auto& client : clients)
                    if (client.id != first)
                        second = client.id;
                EXPECT_EQ(view.screenRows().size(), 2);
                EXPECT_EQ(view.countText()->text(), StageDisplaysManagerView::countText(2));
                if (DisplaySettingsPanel* panel = panelOf(first)) {
                    EXPECT_TRUE(panel->approveButton()->isVisibleTo(panel));
                    panel->approveButton()->click();
                }
                // Lets the approval settle before the selection moves on to the other screen.
                test::processEvents();
                if (DisplaySettingsPanel* panel = panelOf(second))
                    panel->blockButton()->click();
            } else if (want == QLatin1String("name")) {
                if (DisplaySettingsPanel* panel = panelOf(first)) {
                    panel->nameField()->setText(QStringLiteral("Prompt corner"));
                    emit panel->nameField()->returnPressed();
                }
            } else if (want == QLatin1String("identify")) {
                if (DisplaySettingsPanel* panel = panelOf(first))
                    panel->identifyButton()->click();
            }
        });
    // Checks that the script got to its end; on failure its whole output is printed to show which
    // step it stopped at.
    EXPECT_TRUE(output.contains(QLatin1String("step: done"))) << output.toStdString();
    test::processEvents();
    EXPECT_EQ(view.unblockButtons().size(), 1);
    const auto clients = screens.server->displayClients();
    // Looked up by id, since the position in the list says nothing certain once the other screen
    // has been blocked.
    const auto named = std::find_if(clients.cbegin(), clients.cend(), [&](const auto& c) { return c.id == first; });
    ASSERT_NE(named, clients.cend());
    EXPECT_TRUE(named->approved);
    EXPECT_EQ(named->name, QStringLiteral("Prompt corner"));
    // The last steps chose the first screen, so its panel is still the open one and its title must
    // carry the new name.
    EXPECT_EQ(view.panel() ? view.panel()->title()->text() : QString(), QStringLiteral("Prompt corner"));
}

// Zero has a sentence of its own instead of a number, one takes the singular, and three stands for
// the plural.
TEST(StageDisplaysManagerView, TheCountTextTakesTheSingularAndThePlural)
{
    EXPECT_EQ(StageDisplaysManagerView::countText(0),
              QStringLiteral("No screens connected. Every screen that joins shows the full view."));
    EXPECT_EQ(StageDisplaysManagerView::countText(1), QStringLiteral("1 screen connected, all showing the full view."));
    EXPECT_EQ(StageDisplaysManagerView::countText(3), QStringLiteral("3 screens connected, all showing the full view."));
}

}  // namespace

}  // namespace StageDisplaysManagerViewTest_cpp
}  // namespace corvallet
