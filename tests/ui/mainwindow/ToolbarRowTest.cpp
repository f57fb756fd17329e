// The toolbar row as the running application builds it: its order, which
// trailing group shows idle, recording and finalising, the requests and flags
// its buttons raise, the status chip slot, the full-screen presentation's way
// out, and the decisions behind it (elapsed time, group, join-request tooltip).
#include "appstate/AppState.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/WindowAspectKeeper.h"
#include "ui/mainwindow/FullScreenExitButton.h"
#include "ui/mainwindow/LTCStatusChip.h"
#include "ui/mainwindow/PlaybackTimecodeChip.h"
#include "ui/mainwindow/StatusChip.h"
#include "ui/kit/Palette.h"
#include "support/WidgetGrab.h"
#include "playback/PlayerManager.h"
#include "ui/mainwindow/StopControl.h"
#include "ui/mainwindow/ToolbarActionChoice.h"
#include "ui/mainwindow/ToolbarIconButton.h"
#include "ui/mainwindow/ToolbarMainActionGroup.h"
#include "ui/mainwindow/ToolbarPillButton.h"
#include "ui/mainwindow/ToolbarStatusSlot.h"
#include "../../app/WiredApp.h"
#include "ToolbarFixture.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/kit/WindowRegistry.h"
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ToolbarRowTest_cpp {

using namespace corvallet;

namespace {

// ---- Decisions ---------------------------------------------------------

TEST(ToolbarActionChoice, ElapsedTimeIsTruncatedToWholeSecondsAndNeverFromANonFiniteNumber)
{
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "00:00:00"},
        {59.999, "00:00:59"},
        {61, "00:01:01"},
        {3725.9, "01:02:05"},
        {86399, "23:59:59"},
        {360000, "100:00:00"},      // past 99 hours the hours grow a digit
        {1234567, "342:56:07"},
        {-3, "00:00:00"},
        {std::nan(""), "00:00:00"},
        {-std::numeric_limits<double>::infinity(), "00:00:00"},
        {std::numeric_limits<double>::infinity(), "999999:59:59"},
        {1e300, "999999:59:59"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolbarActionChoice::elapsedText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

// A take that records always has its Stop and time in the toolbar: the
// finishing of an earlier take shows beside them, never in their place.
TEST(ToolbarActionChoice, RecordingOutranksFinalisingWhichOutranksIdle)
{
    using G = ToolbarActionChoice::Group;
    struct Case {
        bool appFinalizing, recorderFinalizing, tasks, recording;
        G group;
        bool processing;  // shown, in place of idle or beside recording
    };
    const Case cases[] = {
        {false, false, false, false, G::idle, false},     {false, false, false, true, G::recording, false},
        {true, false, false, false, G::processing, true}, {false, true, false, false, G::processing, true},
        {false, false, true, false, G::processing, true}, {true, true, true, false, G::processing, true},
        {true, false, false, true, G::recording, true},   {false, true, false, true, G::recording, true},
        {false, false, true, true, G::recording, true},   {true, true, true, true, G::recording, true},
    };
    for (const Case& c : cases) {
        ToolbarActionChoice::Inputs inputs;
        inputs.isFinalizingRecording = c.appFinalizing;
        inputs.recorderFinalizing = c.recorderFinalizing;
        inputs.hasFinalizationTasks = c.tasks;
        inputs.isRecording = c.recording;
        EXPECT_EQ(ToolbarActionChoice::group(inputs), c.group)
            << c.appFinalizing << c.recorderFinalizing << c.tasks << c.recording;
        EXPECT_EQ(ToolbarActionChoice::showsProcessing(inputs), c.processing)
            << c.appFinalizing << c.recorderFinalizing << c.tasks << c.recording;
    }
}

TEST(ToolbarActionChoice, ProjectSettingsNamesWaitingJoinRequests)
{
    EXPECT_EQ(ToolbarActionChoice::projectSettingsToolTip(0), QStringLiteral("Project Settings"));
    EXPECT_EQ(ToolbarActionChoice::joinRequestBadge(0), QString());
    EXPECT_EQ(ToolbarActionChoice::projectSettingsToolTip(1), QStringLiteral("Project Settings, 1 join request(s)"));
    EXPECT_EQ(ToolbarActionChoice::joinRequestBadge(1), QStringLiteral("1"));
    EXPECT_EQ(ToolbarActionChoice::projectSettingsToolTip(12), QStringLiteral("Project Settings, 12 join request(s)"));
}

// Record raises the record request (at once, or once the window has been
// asked for) for the live screen to take up, without the last take's note.
TEST(ToolbarMainActionGroup, RecordRaisesTheRecordRequestWithAnEmptySessionNote)
{
    test::ToolbarFixture fixture;
    AppState& state = fixture.appState;
    ToolbarMainActionGroup group(fixture.environment, ToolbarRowLinks{});
    state.setSessionNote(QStringLiteral("left over"));
    ASSERT_FALSE(state.requestRecord());
    group.recordButton()->click();
    EXPECT_TRUE(state.sessionNote().isEmpty());
    EXPECT_TRUE(state.requestRecord() || state.requestRaiser().isRecordPending());
    fixture.advance(std::chrono::seconds(1));
    EXPECT_TRUE(state.requestRecord());
    EXPECT_FALSE(state.showNoteCapture());
}

// ---- The row in the running application ---------------------------------

struct ToolbarRowRig {
    test::WiredApp app{{}, test::WiredApp::Windows::mainWindow};
    ContentView& content = *app.window->contentView();
    AppState& state = app.managers->appState();
    ToolbarMainActionGroup* group = content.toolbarRow()->findChild<ToolbarMainActionGroup*>();
    ToolbarStatusSlot* slot = content.toolbarRow()->findChild<ToolbarStatusSlot*>();

    ToolbarRowRig()
    {
        app.managers->projectManager().setShowSplash(false);
        app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
        // On a show computer's full HD screen (the offscreen one is smaller,
        // and the row would move its items into its overflow there).
        content.aspectKeeper().setVisibleArea([](const QWidget&) { return QRect(0, 0, 1920, 1080); });
        app.window->resize(1600, 900);
        app.window->show();
        test::processEvents();
    }

    bool shows(QWidget* widget) const { return widget && widget->isVisibleTo(app.window.get()); }
};

TEST(ToolbarRow, ItsItemsStandInOrderAndTheTrailingGroupFollowsTheTake)
{
    ToolbarRowRig rig;
    ASSERT_NE(rig.group, nullptr);
    ASSERT_NE(rig.slot, nullptr);

    QStringList order;
    QHBoxLayout* layout = rig.content.toolbarLayout();
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget* widget = layout->itemAt(i)->widget())
            order << widget->objectName();
        else if (layout->itemAt(i)->spacerItem() && layout->stretch(i) > 0)
            order << QStringLiteral("|");
    }
    const QStringList expected{QStringLiteral("toolbarModeToggle"), QStringLiteral("toolbarTimeWarp"),
                               QStringLiteral("toolbarAudioMeters"), QStringLiteral("|"),
                               QStringLiteral("toolbarStatusSlot"), QStringLiteral("toolbarMainActionGroup")};
    // Other items may join the row; these keep their order among them.
    qsizetype at = -1;
    for (const QString& name : expected) {
        const qsizetype found = order.indexOf(name, at + 1);
        EXPECT_GT(found, at) << name.toStdString() << " in " << order.join(u',').toStdString();
        at = found;
    }

    // Idle: Record and the session controls, then the four buttons.
    EXPECT_TRUE(rig.shows(rig.group->idleGroup()));
    EXPECT_FALSE(rig.shows(rig.group->recordingGroup()));
    EXPECT_FALSE(rig.shows(rig.group->processingGroup()));
    for (QWidget* button : {static_cast<QWidget*>(rig.group->stageVisualizerButton()),
                            static_cast<QWidget*>(rig.group->preferencesButton()),
                            static_cast<QWidget*>(rig.group->projectSettingsButton()),
                            static_cast<QWidget*>(rig.group->fullScreenButton())}) {
        EXPECT_TRUE(rig.shows(button)) << button->objectName().toStdString();
        EXPECT_EQ(button->size(), QSize(30, 30));
    }
    EXPECT_EQ(rig.group->fullScreenButton()->toolTip(), QStringLiteral("Fullscreen Overlay  (Esc to exit)"));

    // Recording: the elapsed time, Note and Stop.
    rig.state.setRecording(true);
    test::processEvents();
    EXPECT_EQ(rig.group->shownGroup(), ToolbarActionChoice::Group::recording);
    EXPECT_TRUE(rig.shows(rig.group->recordingGroup()));
    EXPECT_TRUE(rig.shows(rig.group->stopControl()));
    EXPECT_FALSE(rig.shows(rig.group->idleGroup()));
    EXPECT_EQ(rig.group->elapsedLabel()->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(rig.group->addNoteButton()->toolTip(), QStringLiteral("Add Note (N)"));

    // Finishing the take: the processing button, back to idle at once after.
    rig.state.setIsFinalizingRecording(true);
    rig.state.setRecording(false);
    test::processEvents();
    EXPECT_TRUE(rig.shows(rig.group->processingGroup()));
    EXPECT_FALSE(rig.shows(rig.group->recordingGroup()));

    // The next take starts while that one is still being finished: its
    // time and Stop are in the toolbar, the finishing beside them.
    rig.state.setRecording(true);
    test::processEvents();
    EXPECT_EQ(rig.group->shownGroup(), ToolbarActionChoice::Group::recording);
    EXPECT_TRUE(rig.shows(rig.group->stopControl()));
    EXPECT_TRUE(rig.shows(rig.group->elapsedLabel()));
    EXPECT_TRUE(rig.shows(rig.group->processingGroup()));
    EXPECT_FALSE(rig.shows(rig.group->idleGroup()));
    EXPECT_LE(rig.group->processingGroup()->geometry().right(), rig.group->recordingGroup()->geometry().left());
    rig.state.setRecording(false);
    test::processEvents();
    EXPECT_TRUE(rig.shows(rig.group->processingGroup()));
    EXPECT_FALSE(rig.shows(rig.group->recordingGroup()));

    rig.state.setIsFinalizingRecording(false);
    test::processEvents();
    EXPECT_TRUE(rig.shows(rig.group->idleGroup()));
    EXPECT_FALSE(rig.shows(rig.group->processingGroup()));

    // In playback the group still follows the take; the live status slot is empty.
    rig.state.switchMode(AppMode::playback);
    test::processEvents();
    EXPECT_TRUE(rig.shows(rig.group->idleGroup()));
    EXPECT_FALSE(rig.shows(rig.slot));
}

TEST(ToolbarRow, NoteAndTheIconButtonsSetTheirFlags)
{
    ToolbarRowRig rig;
    ASSERT_NE(rig.group, nullptr);

    rig.state.setShowNoteCapture(false);
    ToolbarMainActionGroup::addNote(rig.state);
    EXPECT_TRUE(rig.state.showNoteCapture());

    ProjectManager& project = rig.app.managers->projectManager();
    project.setShowProjectSettings(false);
    // The application's opener answers the raised flag at once: it opens the
    // project settings window (a stand-in here) and lowers the flag.
    WindowRegistry& registry = rig.app.registry;
    QSignalSpy opened(&registry, &WindowRegistry::windowOpened);
    registry.registerWindow(QStringLiteral("project-settings"), [] { return new QWidget; });
    rig.group->projectSettingsButton()->click();
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.first().first().toString(), QStringLiteral("project-settings"));
    EXPECT_FALSE(project.showProjectSettings());
    registry.close(QStringLiteral("project-settings"));

    // One waiting join request: named in the tooltip and counted on the badge.
    EXPECT_EQ(rig.group->projectSettingsButton()->badge(), QString());
    JoinRequest request;
    request.id = QStringLiteral("r1");
    request.email = QStringLiteral("crew@example.org");
    rig.state.setPendingJoinRequests({request});
    EXPECT_EQ(rig.group->projectSettingsButton()->toolTip(), QStringLiteral("Project Settings, 1 join request(s)"));
    EXPECT_EQ(rig.group->projectSettingsButton()->badge(), QStringLiteral("1"));
    rig.state.setPendingJoinRequests({});
    EXPECT_EQ(rig.group->projectSettingsButton()->toolTip(), QStringLiteral("Project Settings"));
}

TEST(ToolbarRow, TheAddNoteButtonOfARunningTakeAsksForTheNoteCapture)
{
    ToolbarRowRig rig;
    ASSERT_NE(rig.group, nullptr);
    rig.state.setRecording(true);
    test::processEvents();
    rig.state.setShowNoteCapture(false);
    rig.group->addNoteButton()->click();
    EXPECT_TRUE(rig.state.showNoteCapture());
    rig.state.setRecording(false);
}

TEST(ToolbarRow, TheFullScreenPresentationHasNoToolbarAndItsExitButtonReturns)
{
    ToolbarRowRig rig;
    ASSERT_NE(rig.group, nullptr);
    auto* exit = rig.content.findChild<FullScreenExitButton*>();
    ASSERT_NE(exit, nullptr);
    EXPECT_FALSE(exit->isVisible());

    rig.group->fullScreenButton()->click();
    test::processEvents();
    EXPECT_TRUE(rig.state.isFullscreenOverlay());
    EXPECT_FALSE(rig.content.toolbarRow()->isVisible());
    ASSERT_TRUE(exit->isVisible());
    // At the top-trailing corner, 14 in.
    EXPECT_EQ(exit->geometry().top(), 14);
    EXPECT_EQ(rig.content.width() - exit->geometry().right() - 1, 14);

    exit->click();
    test::processEvents();
    EXPECT_FALSE(rig.state.isFullscreenOverlay());
    EXPECT_TRUE(rig.content.toolbarRow()->isVisible());
    EXPECT_FALSE(exit->isVisible());
}

TEST(ToolbarRow, TheStatusSlotShowsTheChipTheRuleChooses)
{
    ToolbarRowRig rig;
    ASSERT_NE(rig.slot, nullptr);
    ASSERT_FALSE(rig.content.showsLiveStatusChip());
    EXPECT_FALSE(rig.shows(rig.slot));

    rig.content.setIdleSilentSeconds(75);
    test::processEvents();
    EXPECT_TRUE(rig.shows(rig.slot));
    EXPECT_EQ(rig.slot->kind(), LiveStatusChipChoice::Kind::silentAudio);
    // Clicks pass through to the drag handle behind.
    EXPECT_TRUE(rig.slot->testAttribute(Qt::WA_TransparentForMouseEvents));

    rig.content.setIdleSilentSeconds(std::nullopt);
    test::processEvents();
    EXPECT_FALSE(rig.shows(rig.slot));
    EXPECT_EQ(rig.slot->kind(), LiveStatusChipChoice::Kind::none);
}

}  // namespace

namespace {

TEST(PlaybackTimecodeChip, DropsTheFramesOfAFourPartTimecodeOnly)
{
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"01:02:03:04", "01:02:03"}, {"10:00:00:00", "10:00:00"},
        {"01:02:03;04", "01:02:03;04"},  // drop-frame: three colon pieces
        {"--:--:--:--", "--:--:--"},     {"", ""},
        {"01::02:03:04", "01:02:03"},    // empty pieces are dropped
        {"1:2:3:4:5", "1:2:3:4:5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaybackTimecodeChip::timecodeWithoutFrames(QString::fromLatin1(c.text)), QString::fromLatin1(c.shown))
            << c.text;
}

TEST(ToolbarRow, TheTimecodeChipShowsThePlayheadInPlaybackAndTheLiveChipElsewhere)
{
    ToolbarRowRig rig;
    auto* chip = rig.content.toolbarRow()->findChild<PlaybackTimecodeChip*>();
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->width(), 160);
    EXPECT_FALSE(chip->chip()->isRecordedVariant());
    EXPECT_FALSE(chip->isSampling());

    rig.state.switchMode(AppMode::playback);
    test::processEvents();
    EXPECT_TRUE(chip->chip()->isRecordedVariant());
    EXPECT_TRUE(chip->isSampling());
    // Whatever the player reads (no recording loaded: no timecode), the
    // chip shows it without frames.
    EXPECT_EQ(chip->chip()->timecodeText(),
              PlaybackTimecodeChip::timecodeWithoutFrames(rig.app.managers->player().currentTimecode()));

    rig.state.switchMode(AppMode::live);
    test::processEvents();
    EXPECT_FALSE(chip->chip()->isRecordedVariant());
    EXPECT_FALSE(chip->isSampling());
}

}  // namespace

namespace {

// An orange chip: orange ink, and inside the capsule the 14 % orange tint
// over whatever lies behind (black here).
TEST(StatusChip, DrawsItsWordAndSymbolInItsColourOnAFaintTintOfIt)
{
    QWidget back;
    back.setAutoFillBackground(true);
    QPalette palette = back.palette();
    palette.setColor(QPalette::Window, Qt::black);
    back.setPalette(palette);
    auto* chip = new StatusChip(QStringLiteral("LIVE"), Palette::orange(), QStringLiteral("dot.radiowaves.left.and.right"),
                                &back);
    const QSize size = chip->sizeHint();
    chip->setGeometry(4, 4, size.width(), size.height());
    const QImage picture = test::grabToPng(back, QStringLiteral("status-chip-orange"), size + QSize(8, 8));
    const QRect inside = test::rectIn(back, *chip, picture).adjusted(6, 3, -6, -3);
    const QColor tint = test::composited(Palette::withOpacity(Palette::orange(), 0.14), Qt::black);
    EXPECT_GT(test::pixelsNear(picture, inside, tint, 10), inside.width() * inside.height() / 4);
    EXPECT_GT(test::pixelsNear(picture, inside, Palette::orange(), 40), 6);
    EXPECT_TRUE(chip->testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace

}  // namespace ToolbarRowTest_cpp
