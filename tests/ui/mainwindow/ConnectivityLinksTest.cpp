// The connectivity strip's link indicators: which exist for which link state
// and in what order, their texts and colours, the strip following the links
// in place, and the running application's OSC and stream links reaching it.
#include "../../app/WiredApp.h"
#include "cloudnotes/NotesCloudClient.h"
#include "foundation/UserDefaults.h"
#include "links/CompanionManager.h"
#include "notesserver/NotesServer.h"
#include "osc/OSCManager.h"
#include "project/ProjectManager.h"
#include "shared-client/CloudService.h"
#include "support/FakeCloudNotesService.h"
#include "streaming/RTMPStreamingManager.h"
#include "support/TestSupport.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Popover.h"
#include "ui/kit/SurfaceWidget.h"
#include "ui/mainwindow/ConnectivityPipCell.h"
#include "diagnostics/ConnectivityPips.h"
#include "ui/mainwindow/ConnectivityStrip.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/ToolbarIconButton.h"

#include <QClipboard>
#include <QHash>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QTcpServer>
#include <QVariantAnimation>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace ConnectivityLinksTest_cpp {

using namespace corvallet;

namespace {

QStringList linkIDs(const QList<ConnectivityPip>& pips)
{
    QStringList ids;
    for (const ConnectivityPip& pip : pips)
        ids << pip.id;
    return ids;
}

ConnectivityPip linkPip(const QString& id, bool online)
{
    ConnectivityPip pip;
    pip.id = id;
    pip.title = id;
    pip.value = online ? QStringLiteral("up") : QStringLiteral("\u2026");
    pip.online = online;
    pip.warning = !online;
    return pip;
}

TEST(ConnectivityPips, TheOSCInputIsAlwaysThereAndRedWhileItIsDown)
{
    ConnectivityPips::Inputs in;
    in.osc.cueInputPort = 53000;
    const QList<ConnectivityPip> down = ConnectivityPips::build(in);
    ASSERT_EQ(linkIDs(down), QStringList{"OSCIN"});
    EXPECT_EQ(down[0].title, QStringLiteral("OSC IN"));
    EXPECT_EQ(down[0].value, QStringLiteral("53000"));
    EXPECT_EQ(down[0].help, QStringLiteral("OSC cue input (inactive)"));
    EXPECT_FALSE(down[0].online);
    EXPECT_TRUE(down[0].critical);
    EXPECT_EQ(ConnectivityPipCell::valueColor(down[0]), Palette::red());
    EXPECT_EQ(ConnectivityPipCell::dotOpacity(down[0]), 1.0);

    in.osc.cueInputListening = true;
    in.osc.lastCueMessageTime = QDateTime(QDate(2026, 5, 2), QTime(20, 1), Qt::UTC);
    in.osc.remoteControlPort = 53001;
    in.osc.remoteControlListening = true;
    const QList<ConnectivityPip> up = ConnectivityPips::build(in);
    ASSERT_EQ(linkIDs(up), (QStringList{"OSCIN", "OSCCTRL"}));
    EXPECT_EQ(up[0].help, QStringLiteral("OSC cue input (active)"));
    EXPECT_EQ(up[0].activityAt, in.osc.lastCueMessageTime);
    EXPECT_EQ(ConnectivityPipCell::valueColor(up[0]), Palette::green());
    EXPECT_EQ(ConnectivityPipCell::dotOpacity(up[0]), 0.4);  // quietly online
    EXPECT_EQ(up[1].title, QStringLiteral("OSC CTRL"));
    EXPECT_EQ(up[1].value, QStringLiteral("53001"));
    EXPECT_EQ(up[1].help, QStringLiteral("OSC remote control (active)"));
    EXPECT_FALSE(up[1].critical);
}

TEST(ConnectivityPips, TheStreamShowsWhileLiveOrFailedAndTheErrorWins)
{
    const struct Row {
        const char* name;
        ConnectivityPips::StreamLink stream;
        bool present;
        const char* value;
        bool online, warning;
        int pulse;
        const char* help;
    } rows[] = {
        {"idle", {false, {}, {}}, false, "", false, false, 0, ""},
        {"live at 4.5M", {true, {}, 4'500'000}, true, "4.5M", true, false, 1, "RTMP streaming live"},
        {"live, rate unknown", {true, {}, {}}, true, "live", true, false, 1, "RTMP streaming live"},
        {"error while live", {true, QStringLiteral("Server refused the key"), 4'500'000}, true, "error", false, true, 0,
         "Server refused the key"},
        {"error after a stop", {false, QStringLiteral("Connection lost"), {}}, true, "error", false, true, 0,
         "Connection lost"},
        {"unreadable rate", {true, {}, std::nan("")}, true, "0.0M", true, false, 1, "RTMP streaming live"},
    };
    for (const Row& row : rows) {
        const std::optional<ConnectivityPip> pip = ConnectivityPips::rtmp(row.stream);
        ASSERT_EQ(pip.has_value(), row.present) << row.name;
        if (!pip)
            continue;
        EXPECT_EQ(pip->value, QString::fromUtf8(row.value)) << row.name;
        EXPECT_EQ(pip->online, row.online) << row.name;
        EXPECT_EQ(pip->warning, row.warning) << row.name;
        EXPECT_EQ(pip->pulseViewers, row.pulse) << row.name;
        EXPECT_EQ(pip->help, QString::fromUtf8(row.help)) << row.name;
        EXPECT_FALSE(pip->activityAt) << row.name;
    }
}

TEST(ConnectivityPips, OtherLinksSlotInByTheirKeyInTheFixedOrder)
{
    ConnectivityPips::Inputs in;
    in.osc.cueInputListening = true;
    in.rtmp = ConnectivityPips::StreamLink{true, {}, 6'000'000};
    in.sources[QStringLiteral("COMP")] = [] { return linkPip(QStringLiteral("COMP"), false); };
    in.sources[QStringLiteral("QLAB")] = [] { return linkPip(QStringLiteral("QLAB"), true); };
    in.sources[QStringLiteral("NOTES")] = [] { return std::optional<ConnectivityPip>(); };  // switched off
    // A source that answers under another key is not shown twice or out of place.
    in.sources[QStringLiteral("PSN")] = [] { return linkPip(QStringLiteral("QLAB"), true); };
    in.sources[QStringLiteral("SRT")] = {};
    const QList<ConnectivityPip> pips = ConnectivityPips::build(in);
    EXPECT_EQ(linkIDs(pips), (QStringList{"OSCIN", "QLAB", "RTMP", "COMP"}));
    EXPECT_EQ(ConnectivityPipCell::valueColor(pips[3]), Palette::orange());
    ConnectivityPip caution = linkPip(QStringLiteral("LIVE"), true);
    caution.caution = true;
    EXPECT_EQ(ConnectivityPipCell::valueColor(caution), Palette::yellow());
    ConnectivityPip idle = linkPip(QStringLiteral("LIVE"), false);
    idle.warning = false;
    EXPECT_EQ(ConnectivityPipCell::valueColor(idle), Palette::secondary45());
}

TEST(ConnectivityStrip, ItsIndicatorsFollowTheLinksInPlace)
{
    ManualScheduler scheduler;
    ConnectivityPips::Inputs in;
    in.osc.cueInputPort = 53000;
    ConnectivityStrip strip([] { return [] { return ConnectivityStrip::DiskReading{}; }; }, {}, &scheduler);
    strip.setLinks([&in] { return in; });
    strip.resize(strip.sizeHint().expandedTo(QSize(600, 24)));
    strip.show();
    ASSERT_TRUE(test::waitUntil([&] { return strip.disk().has_value(); }));
    ASSERT_EQ(linkIDs(strip.pips()), QStringList{"OSCIN"});
    ConnectivityPipCell* oscCell = strip.pipCell(QStringLiteral("OSCIN"));
    ASSERT_NE(oscCell, nullptr);
    EXPECT_EQ(oscCell->toolTip(), QStringLiteral("OSC cue input (inactive)"));

    // A change of state keeps the cell; the tick rereads the links.
    in.osc.cueInputListening = true;
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_EQ(strip.pipCell(QStringLiteral("OSCIN")), oscCell);
    EXPECT_TRUE(oscCell->pip().online);
    EXPECT_EQ(oscCell->toolTip(), QStringLiteral("OSC cue input (active)"));

    // A link coming on adds its cell after the ones before it in the order.
    in.rtmp = ConnectivityPips::StreamLink{true, {}, 2'500'000};
    strip.refreshLinks();
    ASSERT_EQ(linkIDs(strip.pips()), (QStringList{"OSCIN", "RTMP"}));
    test::processEvents();
    EXPECT_LT(strip.pipCell(QStringLiteral("OSCIN"))->geometry().right(),
              strip.pipCell(QStringLiteral("RTMP"))->geometry().left());
    EXPECT_EQ(strip.pipCell(QStringLiteral("RTMP"))->pip().value, QStringLiteral("2.5M"));
    EXPECT_TRUE(strip.isReadingDisk() || strip.disk().has_value());
    // The cell that stayed is the same one: its dot keeps its state.
    EXPECT_EQ(strip.pipCell(QStringLiteral("OSCIN")), oscCell);

    // With motion on a new indicator fades in over 0.12 s; one that goes
    // leaves at once and the others keep their cells.
    Motion::setEnabled(true);
    in.sources[QStringLiteral("COMP")] = [] { return linkPip(QStringLiteral("COMP"), true); };
    strip.refreshLinks();
    ASSERT_EQ(linkIDs(strip.pips()), (QStringList{"OSCIN", "RTMP", "COMP"}));
    ConnectivityPipCell* comp = strip.pipCell(QStringLiteral("COMP"));
    ASSERT_NE(comp->graphicsEffect(), nullptr);
    auto* fading = comp->findChild<QVariantAnimation*>(QStringLiteral("fadeIn"));
    ASSERT_NE(fading, nullptr);
    EXPECT_EQ(fading->duration(), 120);
    EXPECT_EQ(fading->easingCurve(), Motion::easingCurve(Motion::easeInOut012()));
    EXPECT_TRUE(test::waitUntil([&] { return comp->graphicsEffect() == nullptr; }));
    EXPECT_EQ(strip.pipCell(QStringLiteral("RTMP"))->graphicsEffect(), nullptr);
    Motion::setEnabled(false);
    in.rtmp.reset();
    strip.refreshLinks();
    EXPECT_EQ(linkIDs(strip.pips()), (QStringList{"OSCIN", "COMP"}));
    EXPECT_EQ(strip.pipCell(QStringLiteral("COMP")), comp);
    EXPECT_EQ(strip.pipCell(QStringLiteral("OSCIN")), oscCell);
    EXPECT_TRUE(test::waitUntil([&] { return !strip.isReadingDisk(); }));
}

// Counts the moves of the strip's indicators between its row and its
// overflow (each move gives the indicator another parent).
class ParentChanges : public QObject {
public:
    QHash<const QObject*, int> moves;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ParentChange)
            ++moves[watched];
        return false;
    }
};

// Narrower than its indicators, with its overflow open, the strip follows
// links coming and going by moving only the indicators whose side changes:
// the others stay where they are (the panel stays still and open) and every
// indicator in the row reads whole.
TEST(ConnectivityStrip, AnOpenOverflowKeepsStillWhileTheLinksChange)
{
    ManualScheduler scheduler;
    ConnectivityPips::Inputs in;
    in.osc.cueInputListening = true;
    const auto on = [&in](const char* id) {
        const QString key = QString::fromLatin1(id);
        in.sources[key] = [key] { return linkPip(key, true); };
    };
    for (const char* id : {"QLAB", "MILY", "PIX", "D3", "AUDIO", "TMIX", "LIVE"})
        on(id);
    ConnectivityStrip strip([] { return [] { return ConnectivityStrip::DiskReading{}; }; }, {}, &scheduler);
    strip.setLinks([&in] { return in; });
    strip.show();
    const auto inRow = [&] {
        return strip.pips().size() - strip.overflowed().size();
    };
    // Room for three indicators beside the overflow's button.
    int room = strip.overflowButton()->sizeHint().width();
    for (qsizetype i = 0; i < 3; ++i)
        room += strip.pipCell(strip.pips()[i].id)->sizeHint().width() + 1;
    strip.resize(room, 24);
    test::processEvents();
    ASSERT_EQ(inRow(), 3);
    strip.overflowPanel()->open();
    ASSERT_TRUE(strip.overflowPanel()->isOpen());
    int closings = 0;
    QObject::connect(strip.overflowPanel(), &Popover::closed, &strip, [&] { ++closings; });

    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"a link on at the end", [&] { on("COMP"); }},
        {"a link in the overflow gone", [&] { in.sources.erase(QStringLiteral("D3")); }},
        {"a link on at the front", [&] { in.osc.remoteControlListening = true; }},
        {"a link in the row gone", [&] { in.sources.erase(QStringLiteral("QLAB")); }},
        {"the ticker's reading, nothing changed", [&] { scheduler.advance(std::chrono::seconds(5)); }},
    };
    for (const auto& step : changes) {
        SCOPED_TRACE(step.what);
        QHash<QString, bool> wasAway;
        ParentChanges watch;
        for (const ConnectivityPip& pip : strip.pips()) {
            ConnectivityPipCell* cell = strip.pipCell(pip.id);
            wasAway[pip.id] = strip.overflowed().contains(cell);
            cell->installEventFilter(&watch);
        }
        step.change();
        strip.refreshLinks();
        test::processEvents();
        EXPECT_EQ(closings, 0);
        EXPECT_TRUE(strip.overflowPanel()->isOpen());
        EXPECT_GE(inRow(), 2);
        EXPECT_FALSE(strip.overflowed().isEmpty());
        for (const ConnectivityPip& pip : strip.pips()) {
            ConnectivityPipCell* cell = strip.pipCell(pip.id);
            const bool away = strip.overflowed().contains(cell);
            if (wasAway.contains(pip.id)) {
                EXPECT_EQ(watch.moves.value(cell), away == wasAway.value(pip.id) ? 0 : 1)
                    << pip.id.toStdString() << (away ? " in the overflow" : " in the row");
            }
            EXPECT_TRUE(cell->isVisible()) << pip.id.toStdString();
            EXPECT_EQ(cell->parentWidget() == &strip, !away) << pip.id.toStdString();
            if (!away) {
                EXPECT_GE(cell->width(), cell->sizeHint().width()) << pip.id.toStdString();
            }
        }
    }
    strip.overflowPanel()->close();
}

// The strip at the foot of the screen, as the bottom bar has it, with its
// overflow open above its button: indicators coming into the panel and words
// growing in it leave every indicator there whole, inside the panel, and the
// panel over its button on the screen (it never reaches over the button or
// past the screen's edge, and follows the button as the strip widens), with
// no click.
TEST(ConnectivityStrip, AnOpenOverflowHoldsWhatComesIntoItWholeAboveItsButton)
{
    ManualScheduler scheduler;
    ConnectivityPips::Inputs in;
    in.osc.cueInputListening = true;
    QHash<QString, QString> values;
    const auto on = [&](const char* id) {
        const QString key = QString::fromLatin1(id);
        values[key] = QStringLiteral("up");
        in.sources[key] = [key, &values] {
            ConnectivityPip pip = linkPip(key, true);
            pip.value = values.value(key);
            return std::optional<ConnectivityPip>(pip);
        };
    };
    for (const char* id : {"QLAB", "MILY", "PIX", "D3"})
        on(id);
    ConnectivityStrip strip([] { return [] { return ConnectivityStrip::DiskReading{}; }; }, {}, &scheduler);
    strip.setLinks([&in] { return in; });
    int room = strip.overflowButton()->sizeHint().width();
    for (qsizetype i = 0; i < 3; ++i)
        room += strip.pipCell(strip.pips()[i].id)->sizeHint().width() + 1;
    const QRect screen = strip.screen()->availableGeometry();
    strip.setGeometry(QRect(screen.left() + 20, screen.bottom() - 23, room, 24));
    strip.show();
    test::processEvents();
    ASSERT_FALSE(strip.overflowed().isEmpty());
    Popover* panel = strip.overflowPanel();
    panel->open();
    ASSERT_TRUE(panel->isOpen());

    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"the panel as it opened", [] {}},
        {"two links on, into the panel", [&] { on("AUDIO"); on("TMIX"); }},
        {"an indicator's words growing in the panel",
         [&] { values[QStringLiteral("TMIX")] = QStringLiteral("192.168.100.200:53535 idle"); }},
        {"three more links on", [&] { on("LIVE"); on("PSN"); on("COMP"); }},
        {"the strip wider, its button further on", [&] { strip.resize(strip.width() + 150, strip.height()); }},
    };
    for (const auto& step : changes) {
        SCOPED_TRACE(step.what);
        step.change();
        strip.refreshLinks();
        test::processEvents();
        ASSERT_TRUE(panel->isOpen());
        QWidget* frame = panel->frame();
        const QRect shape = QRect(frame->mapToGlobal(QPoint(0, 0)), frame->size())
                                .marginsRemoved(static_cast<SurfaceWidget*>(frame)->shadowMargins());
        const QRect button(strip.overflowButton()->mapToGlobal(QPoint(0, 0)), strip.overflowButton()->size());
        EXPECT_TRUE(screen.contains(shape)) << shape.x() << "," << shape.y() << " " << shape.width() << "x"
                                            << shape.height();
        EXPECT_LT(shape.bottom(), button.top()) << "the panel reaches over its button";
        EXPECT_TRUE(shape.left() <= button.right() && shape.right() >= button.left())
            << "the panel stands at " << shape.x() << "-" << shape.right() << ", its button at " << button.x() << "-"
            << button.right();
        for (ConnectivityPipCell* cell : strip.overflowed()) {
            EXPECT_TRUE(cell->isVisible()) << cell->pip().id.toStdString();
            EXPECT_GE(cell->width(), cell->sizeHint().width()) << cell->pip().id.toStdString() << " cut";
            const QRect at(cell->mapToGlobal(QPoint(0, 0)), cell->size());
            EXPECT_TRUE(shape.contains(at)) << cell->pip().id.toStdString() << " outside the panel";
        }
    }
    panel->close();
}

// An indicator whose words grow in place (a link's port known once it
// listens, "Copied!" over a short value) reads whole as soon as the strip
// hears of it, before any event is handled: the bar gives the strip the room
// it has, and what the room cannot hold is in the overflow then.
TEST(ConnectivityStrip, AnIndicatorWhoseWordsGrowReadsWholeOnceTheStripHearsIt)
{
    for (const bool roomInTheBar : {true, false}) {
        SCOPED_TRACE(roomInTheBar ? "room in the bar" : "no room in the bar");
        ManualScheduler scheduler;
        ConnectivityPips::Inputs in;
        in.osc.cueInputListening = true;
        QString pixValue = QStringLiteral("\u2026");
        in.sources[QStringLiteral("PIX")] = [&pixValue] {
            ConnectivityPip pip = linkPip(QStringLiteral("PIX"), true);
            pip.value = pixValue;
            pip.copyURL = QStringLiteral("osc://127.0.0.1");
            return std::optional<ConnectivityPip>(pip);
        };
        in.sources[QStringLiteral("COMP")] = [] { return linkPip(QStringLiteral("COMP"), true); };
        QWidget bar;
        auto* row = new QHBoxLayout(&bar);
        row->setContentsMargins(0, 0, 0, 0);
        auto* strip = new ConnectivityStrip([] { return [] { return ConnectivityStrip::DiskReading{}; }; }, {},
                                            &scheduler, &bar);
        strip->setLinks([&in] { return in; });
        row->addStretch(1);
        row->addWidget(strip);
        row->addStretch(1);
        bar.resize(strip->sizeHint().width() + (roomInTheBar ? 400 : 0), 24);
        bar.show();
        test::processEvents();
        ASSERT_TRUE(strip->overflowed().isEmpty());
        const auto expectWhole = [&](const char* when) {
            for (const ConnectivityPip& pip : strip->pips()) {
                ConnectivityPipCell* cell = strip->pipCell(pip.id);
                if (strip->overflowed().contains(cell))
                    continue;
                EXPECT_GE(cell->width(), cell->sizeHint().width()) << pip.id.toStdString() << " " << when;
                EXPECT_TRUE(strip->rect().contains(cell->geometry())) << pip.id.toStdString() << " " << when;
            }
            EXPECT_EQ(strip->overflowed().isEmpty(), roomInTheBar) << when;
        };
        pixValue = QStringLiteral("53535 idle");
        strip->refreshLinks();
        expectWhole("with the port known");
        strip->copyLink(strip->pipCell(QStringLiteral("PIX"))->pip());
        expectWhole("with Copied! shown");
        test::processEvents();
        expectWhole("once the events were handled");
    }
}

// The running application's bottom bar shows its OSC input and follows the
// stream as it fails.
TEST(ConnectivityStrip, TheRunningApplicationsLinksReachTheStrip)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    ConnectivityStrip* strip = app.window->contentView()->connectivityStrip();
    ASSERT_NE(strip, nullptr);
    OSCManager& osc = app.managers->oscManager();
    ASSERT_NE(strip->pipCell(QStringLiteral("OSCIN")), nullptr);
    const ConnectivityPip input = strip->pipCell(QStringLiteral("OSCIN"))->pip();
    EXPECT_EQ(input.value, QString::number(osc.cueInputPort()));
    EXPECT_EQ(input.online, osc.isCueInputListening());
    EXPECT_FALSE(strip->pipCell(QStringLiteral("RTMP")));

    // No publisher is installed here: a start fails and says why.
    app.managers->rtmpStreaming().start(QStringLiteral("rtmp://127.0.0.1/live"), QStringLiteral("key"));
    ASSERT_TRUE(test::waitUntil([&] { return app.managers->rtmpStreaming().streamError().has_value(); }));
    ConnectivityPipCell* stream = strip->pipCell(QStringLiteral("RTMP"));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->pip().value, QStringLiteral("error"));
    EXPECT_EQ(stream->toolTip(), *app.managers->rtmpStreaming().streamError());
    EXPECT_TRUE(test::waitUntil([&] { return !strip->isReadingDisk(); }));
}

// A link switched on in the running application gets its indicator: here
// Companion, polling a closed port of this machine, shows offline with the
// reason; switched off, its indicator goes.
TEST(ConnectivityStrip, ALinkSwitchedOnInTheRunningApplicationShowsItsIndicator)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    ConnectivityStrip* strip = app.window->contentView()->connectivityStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->pipCell(QStringLiteral("COMP")), nullptr);
    int closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    CompanionManager& companion = app.managers->companion();
    companion.setHost(QStringLiteral("127.0.0.1"));
    companion.setPort(closedPort);
    companion.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] {
        ConnectivityPipCell* cell = strip->pipCell(QStringLiteral("COMP"));
        return cell && !companion.statusMessage().isEmpty() && cell->pip().help == companion.statusMessage();
    }));
    const ConnectivityPip pip = strip->pipCell(QStringLiteral("COMP"))->pip();
    EXPECT_EQ(pip.value, QStringLiteral("Offline"));
    EXPECT_TRUE(pip.warning);
    EXPECT_FALSE(pip.online);

    companion.setEnabled(false);
    strip->refreshLinks();
    EXPECT_EQ(strip->pipCell(QStringLiteral("COMP")), nullptr);

    // The live notes server on any free port: its indicator shows the port
    // its listener holds once it listens, and goes with the server.
    NotesServer& notes = app.managers->notesServer();
    notes.setHostAddress(QStringLiteral("127.0.0.1"));
    notes.setPort(0);
    notes.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return notes.isListening(); }));
    const QString port = QString::number(notes.boundPort());
    ASSERT_TRUE(test::waitUntil([&] {
        ConnectivityPipCell* cell = strip->pipCell(QStringLiteral("NOTES"));
        return cell && cell->pip().value == port;
    }));
    EXPECT_TRUE(strip->pipCell(QStringLiteral("NOTES"))->pip().online);
    EXPECT_EQ(strip->pipCell(QStringLiteral("NOTES"))->toolTip(), QStringLiteral("Live Notes active on port ") + port);
    notes.setEnabled(false);
    EXPECT_TRUE(test::waitUntil([&] { return strip->pipCell(QStringLiteral("NOTES")) == nullptr; }));
    EXPECT_TRUE(test::waitUntil([&] { return !strip->isReadingDisk(); }));
}

// The cloud live notes of the open show against the fake service on this
// machine: once online the indicator shows the show code, and a click copies
// the show's live notes page.
TEST(ConnectivityStrip, TheCloudIndicatorCopiesTheShowsLiveNotesLink)
{
    test::FakeCloudNotesService cloud;
    UserDefaults::standard().set(CorvalletKit::CloudService::settingsKey(), cloud.baseURL().toString());
    {
        test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
        ConnectivityStrip* strip = app.window->contentView()->connectivityStrip();
        ASSERT_NE(strip, nullptr);
        EXPECT_EQ(strip->pipCell(QStringLiteral("CLOUD")), nullptr);
        ProjectManager& project = app.managers->projectManager();
        project.setLiveNotesCloudCode(QStringLiteral("QRSTVW"));
        project.setLiveNotesCloudEnabled(true);
        NotesCloudClient& client = app.managers->notesCloudClient();
        ASSERT_TRUE(test::waitUntil([&] { return client.isOnline(); }));
        ASSERT_TRUE(test::waitUntil([&] {
            ConnectivityPipCell* cell = strip->pipCell(QStringLiteral("CLOUD"));
            return cell && cell->pip().value == QStringLiteral("QRSTVW");
        }));
        ConnectivityPipCell* cell = strip->pipCell(QStringLiteral("CLOUD"));
        const QString link = QStringLiteral("https://") + CorvalletKit::CloudService::hosts().webHost
                             + QStringLiteral("/livenotes/QRSTVW");
        EXPECT_EQ(cell->pip().copyURL, std::optional<QString>(link));
        EXPECT_TRUE(cell->pip().online);
        QTest::mouseClick(cell, Qt::LeftButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
        EXPECT_EQ(cell->valueText(), QStringLiteral("Copied!"));
        project.setLiveNotesCloudEnabled(false);
        EXPECT_TRUE(test::waitUntil([&] { return strip->pipCell(QStringLiteral("CLOUD")) == nullptr; }));
        EXPECT_TRUE(test::waitUntil([&] { return !strip->isReadingDisk(); }));
    }
    UserDefaults::standard().removeObject(CorvalletKit::CloudService::settingsKey());
}

// A click on an indicator with a link copies it and reads "Copied!" for a
// moment; a second copy does not lengthen it and another pip's copy is
// cleared by its own timer; an indicator without a link keeps the arrow.
TEST(ConnectivityStrip, CopiesAnIndicatorsLinkAndSaysSoForAMoment)
{
    ConnectivityPips::Inputs in;
    const auto withLink = [](const QString& id, const QString& url) {
        ConnectivityPip pip = linkPip(id, true);
        pip.copyURL = url;
        return pip;
    };
    in.sources[QStringLiteral("CLOUD")] = [&] { return withLink(QStringLiteral("CLOUD"), QStringLiteral("https://notes.example/livenotes/ABCD")); };
    in.sources[QStringLiteral("COMP")] = [&] { return withLink(QStringLiteral("COMP"), QStringLiteral("https://comp.example/")); };
    ConnectivityStrip strip({}, {});
    strip.setLinks([&in] { return in; });
    strip.resize(600, 24);
    strip.show();
    ConnectivityPipCell* osc = strip.pipCell(QStringLiteral("OSCIN"));
    ConnectivityPipCell* cloud = strip.pipCell(QStringLiteral("CLOUD"));
    ConnectivityPipCell* comp = strip.pipCell(QStringLiteral("COMP"));
    ASSERT_TRUE(osc && cloud && comp);
    EXPECT_EQ(cloud->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(osc->cursor().shape(), Qt::ArrowCursor);

    QTest::mouseClick(osc, Qt::LeftButton);
    EXPECT_FALSE(strip.copiedPipID());
    QTest::mouseClick(cloud, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://notes.example/livenotes/ABCD"));
    EXPECT_EQ(cloud->valueText(), QStringLiteral("Copied!"));
    EXPECT_EQ(cloud->valueTextColor(), Palette::green());
    // A rebuild of the same kinds keeps the word.
    strip.refreshLinks();
    EXPECT_EQ(strip.pipCell(QStringLiteral("CLOUD"))->valueText(), QStringLiteral("Copied!"));
    ASSERT_TRUE(test::waitUntil([&] { return !strip.copiedPipID(); }));
    EXPECT_EQ(cloud->valueText(), QStringLiteral("up"));

    // Another pip copied in between is not cleared by the first one's timer.
    strip.copyLink(cloud->pip());
    strip.copyLink(comp->pip());
    EXPECT_EQ(strip.copiedPipID(), QStringLiteral("COMP"));
    EXPECT_FALSE(cloud->isCopied());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://comp.example/"));
    ASSERT_TRUE(test::waitUntil([&] { return !strip.copiedPipID(); }));
    EXPECT_FALSE(comp->isCopied());
}

// The dot: full while offline, warning or flashing, dim while quietly
// online, alternating while viewers watch; the pulse quickens with viewers.
TEST(ConnectivityPipCell, TheDotFlashesOnActivityAndPulsesWithViewers)
{
    ConnectivityPip live = linkPip(QStringLiteral("LIVE"), true);
    EXPECT_EQ(ConnectivityPipCell::dotOpacity(live), 0.4);
    EXPECT_EQ(ConnectivityPipCell::dotOpacity(live, true), 1.0);
    live.pulseViewers = 3;
    EXPECT_EQ(ConnectivityPipCell::dotOpacity(live, false, false), 0.4);
    EXPECT_EQ(ConnectivityPipCell::dotOpacity(live, false, true), 1.0);
    EXPECT_TRUE(ConnectivityPipCell::pulses(live));
    ConnectivityPip warned = live;
    warned.warning = true;
    EXPECT_FALSE(ConnectivityPipCell::pulses(warned));
    EXPECT_EQ(ConnectivityPipCell::dotOpacity(warned), 1.0);
    const std::pair<int, int> periods[] = {{0, 1300}, {1, 1300}, {3, 1089}, {10, 350}, {12, 350}};
    for (const auto& [viewers, ms] : periods)
        EXPECT_EQ(ConnectivityPipCell::pulseHalfPeriod(viewers).count(), ms) << viewers;

    // Viewers start the pulse; a new activity time flashes the dot, which
    // then goes back to its rest.
    ConnectivityPip quiet = linkPip(QStringLiteral("LIVE"), true);
    ConnectivityPipCell cell(quiet);
    cell.show();
    EXPECT_FALSE(cell.isBright());
    cell.setPip(live);
    ASSERT_TRUE(test::waitUntil([&] { return cell.isPulseOn(); }));
    cell.setPip(quiet);
    EXPECT_FALSE(cell.isPulseOn());
    quiet.activityAt = QDateTime::currentDateTimeUtc();
    cell.setPip(quiet);
    EXPECT_TRUE(cell.isBright());
    ASSERT_TRUE(test::waitUntil([&] { return !cell.isBright(); }));
    cell.setPip(quiet);  // the same time: no flash
    EXPECT_FALSE(cell.isBright());
}

// With motion on the dot's flash fades out over 0.28 s, eased out, and a
// pulse eases between dim and full; "Copied!" and the value fade in. With
// motion off (the test default) each lands at once.
TEST(ConnectivityPipCell, TheDotAndTheCopiedTextFadeWithMotion)
{
    ConnectivityPip quiet = linkPip(QStringLiteral("LIVE"), true);
    {
        ConnectivityPipCell still(quiet);
        quiet.activityAt = QDateTime::currentDateTimeUtc();
        still.setPip(quiet);
        EXPECT_EQ(still.shownDotOpacity(), 1.0);
        ASSERT_TRUE(test::waitUntil([&] { return !still.isBright(); }));
        EXPECT_EQ(still.shownDotOpacity(), 0.4);
        EXPECT_NE(still.dotFade()->state(), QAbstractAnimation::Running);
        still.setCopied(true);
        EXPECT_EQ(still.shownValueOpacity(), 1.0);
    }

    Motion::setEnabled(true);
    ConnectivityPipCell cell(quiet);
    cell.show();
    quiet.activityAt = quiet.activityAt->addSecs(1);
    cell.setPip(quiet);
    EXPECT_EQ(cell.shownDotOpacity(), 1.0);  // bright at once
    ASSERT_TRUE(test::waitUntil([&] { return !cell.isBright(); }));
    EXPECT_EQ(cell.dotFade()->duration(), 280);
    EXPECT_EQ(cell.dotFade()->endValue().toDouble(), 0.4);
    EXPECT_EQ(cell.dotFade()->easingCurve(), Motion::easingCurve(Motion::easeOut(0.28)));
    ASSERT_TRUE(test::waitUntil([&] { return cell.shownDotOpacity() == 0.4; }));

    ConnectivityPip watched = quiet;
    watched.pulseViewers = 10;
    cell.setPip(watched);
    ASSERT_TRUE(test::waitUntil([&] { return cell.isPulseOn(); }));
    EXPECT_EQ(cell.dotFade()->duration(), 350);
    EXPECT_EQ(cell.dotFade()->easingCurve(), Motion::easingCurve(Motion::easeInOut(0.35)));
    ASSERT_TRUE(test::waitUntil([&] { return cell.shownDotOpacity() > 0.9; }));

    cell.setCopied(true);
    EXPECT_EQ(cell.valueFade()->duration(), 150);
    ASSERT_TRUE(test::waitUntil([&] { return cell.shownValueOpacity() == 1.0; }));
    cell.setCopied(false);
    EXPECT_EQ(cell.valueFade()->duration(), 300);
    ASSERT_TRUE(test::waitUntil([&] { return cell.shownValueOpacity() == 1.0; }));
    Motion::setEnabled(false);
}

}  // namespace

}  // namespace ConnectivityLinksTest_cpp
