/*
 * Drives the processing status button, the session type picker and the next-session chip through a
 * toolbar fixture that supplies an application state and a scheduler the tests advance by hand.
 * The tests change the state or the scheduler's time, then read the widget's model, text, size or
 * pixels. Clicks and menu actions go the other way, and the tests check what they wrote to the
 * state. The custom session names are shared by the whole process, so tests that touch them have
 * to clear them.
 */
#include "ToolbarFixture.h"
#include "ToolbarMouse.h"

#include "model/SessionTypeNames.h"
#include "support/WidgetGrab.h"
#include "ui/kit/Palette.h"
#include "ui/mainwindow/NextSessionChip.h"
#include "ui/mainwindow/ProcessingStatusButton.h"
#include "ui/mainwindow/ProcessingStatusModel.h"
#include "ui/mainwindow/SessionTypePicker.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace ProcessingAndSessionTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

TEST(ProcessingStatusModel, RunningWordsChevronAndSnapshots)
{
    // The rows show that any one of the first three flags makes the model say "Processing", and
    // that the fourth turns the chevron down. A count of 1 takes the singular "snap", 12 the
    // plural.
    struct Case {
        ProcessingStatusModel model;
        const char* status;
        const char* chevron;
        const char* snaps;
    };
    const Case cases[] = {
        {{false, false, false, false, 0}, "Processed", "chevron.up", ""},
        {{true, false, false, false, 1}, "Processing", "chevron.up", "\u00B7 1 snap"},
        {{false, true, false, true, 12}, "Processing", "chevron.down", "\u00B7 12 snaps"},
        {{false, false, true, false, -3}, "Processing", "chevron.up", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.model.statusText(), QLatin1String(c.status));
        EXPECT_EQ(c.model.chevronSymbol(), QLatin1String(c.chevron));
        // Read as UTF-8 because the expected text holds a middle dot, which takes two bytes there;
        // read as Latin-1 it would become two characters.
        EXPECT_EQ(c.model.snapshotText(), QString::fromUtf8(c.snaps));
    }
}

TEST(ProcessingStatusButton, FollowsTheFinalisationStepsAndTogglesTheDetails)
{
    ToolbarFixture fx;
    using Kind = RecordingFinalizationTaskKind;
    using Status = RecordingFinalizationTaskStatus;
    fx.appState.setRecordingFinalizationTasks({{Kind::closeFile, Status::complete, {}},
                                               {Kind::writeMetadata, Status::pending, {}}});
    ProcessingStatusButton button(fx.appState, nullptr, nullptr);
    button.resize(button.sizeHint());
    button.show();
    processEvents();
    EXPECT_TRUE(button.model().running());
    EXPECT_TRUE(button.spinnerTurning());
    // A step that ended with a warning counts as ended, so with no step pending the button goes
    // back to "Processed" and the spinner stops.
    fx.appState.setRecordingFinalizationTasks({{Kind::closeFile, Status::complete, {}},
                                               {Kind::writeMetadata, Status::warning, {}}});
    EXPECT_FALSE(button.model().running());
    EXPECT_EQ(button.model().statusText(), "Processed");
    EXPECT_FALSE(button.spinnerTurning());
    // The words have changed, so the size is taken again before the picture. The green is looked
    // for in a strip 16 pixels wide near the left edge.
    button.resize(button.sizeHint());
    const QImage done = grabToPng(button, QStringLiteral("processing-done"), button.sizeHint());
    EXPECT_GT(pixelsNear(done, QRect(8, 0, 16, done.height()), Palette::green(), 40), 4);

    // The flag is enough by itself: the steps set above have ended, yet the model runs again.
    fx.appState.setIsFinalizingRecording(true);
    EXPECT_TRUE(button.model().running());
    EXPECT_EQ(button.toolTip(), "Show recording processing details");

    // The first toggle comes from a real press and release, the second from click(), so both ways
    // in must flip the same flag in the state, and the second must undo the first.
    const bool before = fx.appState.showRecordingFinalizationDetails();
    const QPointF at = QRectF(button.rect()).center();
    toolbarPress(button, at);
    toolbarRelease(button, at);
    EXPECT_NE(fx.appState.showRecordingFinalizationDetails(), before);
    EXPECT_EQ(button.model().chevronSymbol(), "chevron.down");
    button.click();
    EXPECT_EQ(fx.appState.showRecordingFinalizationDetails(), before);
    EXPECT_EQ(button.model().chevronSymbol(), "chevron.up");
}

TEST(ProcessingStatusButton, TheSpinnerStopsWhenHiddenAndDiesWithTheButton)
{
    ToolbarFixture fx;
    fx.appState.setIsFinalizingRecording(true);
    auto button = std::make_unique<ProcessingStatusButton>(fx.appState, nullptr, nullptr);
    button->show();
    processEvents();
    EXPECT_TRUE(button->spinnerTurning());
    button->hide();
    processEvents();
    EXPECT_FALSE(button->spinnerTurning());
    button.reset();
    // A tick left behind by the destroyed button would run within this second or still be pending
    // after it.
    fx.advance(1s);
    EXPECT_EQ(fx.scheduler.pendingCount(), 0u);
}

// Clears the shared names before the test, in case an earlier one left some, and after it, so that
// none reach the next, even when an assertion ends the test early.
struct SessionRig : ToolbarFixture {
    SessionRig() { SessionTypeNames::shared().set({}); }
    ~SessionRig() { SessionTypeNames::shared().set({}); }
};

TEST(SessionTypePicker, LabelUsesTheCustomNameWhileTheMenuKeepsTheFullNames)
{
    SessionRig rig;
    SessionTypePicker picker(rig.appState);
    rig.appState.setSessionType(SessionType::techRehearsal);
    EXPECT_EQ(picker.labelText(), "Tech");
    rig.appState.setSessionType(SessionType::offVenueRehearsal);
    EXPECT_EQ(picker.labelText(), "Off Venue");
    // The names are keyed by the full session names. One made of spaces counts as not set, so Tech
    // Rehearsal falls back to its short label "Tech".
    SessionTypeNames::shared().set({{QStringLiteral("Show"), QStringLiteral("Opening Night")},
                                    {QStringLiteral("Tech Rehearsal"), QStringLiteral("   ")}});
    rig.appState.setSessionType(SessionType::show);
    EXPECT_EQ(picker.labelText(), "Opening Night");
    rig.appState.setSessionType(SessionType::techRehearsal);
    EXPECT_EQ(picker.labelText(), "Tech");

    QMenu* menu = picker.buildMenu();
    QStringList titles;
    for (QAction* action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    EXPECT_EQ(titles, (QStringList{"Off Venue Rehearsal", "Tech Rehearsal", "Dress Rehearsal", "Show", "--",
                                   QString::fromUtf8("Setup Sheet\u2026")}));
    // The current type is Tech Rehearsal at this point, and still no entry carries a check mark.
    for (QAction* action : menu->actions())
        EXPECT_FALSE(action->isChecked());
    // Actions are found by position and the separator takes one: 3 is Show, 4 the separator and 5
    // the setup sheet.
    menu->actions()[3]->trigger();
    EXPECT_EQ(rig.appState.sessionType(), SessionType::show);
    EXPECT_EQ(picker.labelText(), "Opening Night");
    EXPECT_FALSE(rig.appState.showSessionSetup());
    menu->actions()[5]->trigger();
    EXPECT_TRUE(rig.appState.showSessionSetup());
    delete menu;
}

TEST(NextSessionChip, PresentOnlyWithASummaryAndFollowsItWhileShown)
{
    ToolbarFixture fx;
    // Captured by reference: assigning to it tells the chip nothing. The chip sees a new value
    // when it next asks, here after 30 s on the scheduler or through refresh().
    std::optional<QString> summary;
    NextSessionChip chip([&] { return summary; }, fx.scheduler);
    chip.show();
    processEvents();
    EXPECT_EQ(chip.text(), std::nullopt);
    EXPECT_EQ(chip.sizeHint(), QSize(0, 0));
    summary = QStringLiteral("Next: Today 19:30, Show");
    fx.advance(30s);
    EXPECT_EQ(chip.text(), summary);
    EXPECT_GT(chip.sizeHint().width(), 100);
    // This is an optional that does hold a string, an empty one, and the chip must treat it like
    // no summary.
    summary = QString();
    chip.refresh();
    EXPECT_EQ(chip.text(), std::nullopt);
}

}  // namespace

}  // namespace ProcessingAndSessionTest_cpp
