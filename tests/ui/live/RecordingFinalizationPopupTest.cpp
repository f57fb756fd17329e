// The finalisation popup: one row per step with its title, state and detail,
// the close button that hides the details without touching the steps, shown
// by the live screen in its bottom trailing corner only while the details are
// asked for and steps exist, and a change of what it shows animated.

#include "LiveRig.h"

#include "support/WidgetGrab.h"
#include "ui/kit/Motion.h"
#include "ui/live/RecordingFinalizationPopup.h"

#include <QToolButton>

#include <gtest/gtest.h>

namespace corvallet::test {
namespace RecordingFinalizationPopupTest_cpp {

namespace {

using Kind = RecordingFinalizationTaskKind;
using Status = RecordingFinalizationTaskStatus;

struct PopupMotionOn {
    PopupMotionOn() { Motion::setEnabled(true); }
    ~PopupMotionOn() { Motion::setEnabled(false); }
};

// A live screen with the popup following its application state, as the
// running application makes it.
struct PopupRig {
    LiveRig rig{QSize(1000, 600)};
    RecordingFinalizationPopup* popup = new RecordingFinalizationPopup;

    PopupRig()
    {
        popup->follow(*rig.appState);
        rig.view->setFinalizationPopup(popup);
        processEvents();
    }
};

TEST(RecordingFinalizationPopupWidget, ShowsOneRowPerStepWithItsStateAndDetail)
{
    PopupRig r;
    const QString longDetail = QStringLiteral(
        "The cue sidecar was written beside the movie because the movie's metadata could not be updated in place "
        "while another program held the file open, so it will be merged on the next save of the take");
    r.rig.appState->setRecordingFinalizationTasks({
        {Kind::closeFile, Status::complete, std::nullopt},
        {Kind::writeMetadata, Status::warning, longDetail},
        {Kind::generateWaveform, Status::active, std::nullopt},
        {Kind::exportSummary, Status::pending, QString()},
    });
    EXPECT_EQ(r.popup->title(), QStringLiteral("Recording Finalisation"));
    EXPECT_EQ(r.popup->closeButton()->toolTip(), QStringLiteral("Hide processing details"));
    const QList<RecordingFinalizationPopup::ShownRow> rows = r.popup->shownRows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].title, QStringLiteral("Finalising file"));
    EXPECT_EQ(rows[0].symbol, QStringLiteral("checkmark.circle.fill"));
    EXPECT_FALSE(rows[0].detail);
    EXPECT_EQ(rows[1].title, QStringLiteral("Adding metadata"));
    EXPECT_EQ(rows[1].symbol, QStringLiteral("exclamationmark.triangle.fill"));
    // A long detail shows two lines, the second cut at its end.
    ASSERT_TRUE(rows[1].detail);
    EXPECT_EQ(rows[1].detail->count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(rows[1].detail->endsWith(QChar(0x2026))) << rows[1].detail->toStdString();
    EXPECT_TRUE(rows[1].detail->startsWith(QStringLiteral("The cue sidecar")));
    EXPECT_EQ(rows[2].title, QStringLiteral("Generating waveform"));
    EXPECT_TRUE(rows[2].spinning);
    EXPECT_TRUE(rows[2].symbol.isEmpty());
    EXPECT_EQ(rows[3].title, QStringLiteral("Exporting summary"));
    EXPECT_EQ(rows[3].symbol, QStringLiteral("circle"));
    // An empty detail is no detail: one line.
    EXPECT_FALSE(rows[3].detail);

    // The state moves on: the rows follow it in place.
    r.rig.appState->setRecordingFinalizationTasks({
        {Kind::closeFile, Status::complete, std::nullopt},
        {Kind::writeMetadata, Status::failed, QStringLiteral("Disk full")},
    });
    const QList<RecordingFinalizationPopup::ShownRow> later = r.popup->shownRows();
    ASSERT_EQ(later.size(), 2);
    EXPECT_EQ(later[1].symbol, QStringLiteral("xmark.circle.fill"));
    EXPECT_EQ(later[1].detail, std::optional<QString>(QStringLiteral("Disk full")));
    // The card is 250 wide and as tall as its rows.
    EXPECT_EQ(r.popup->cardRect().width(), 250);
    EXPECT_GT(r.popup->cardRect().height(), 60);
}

TEST(RecordingFinalizationPopupWidget, ShownOnlyWhileAskedForAndStepsExistInTheBottomTrailingCorner)
{
    PopupRig r;
    AppState& state = *r.rig.appState;
    EXPECT_FALSE(r.popup->isVisible());

    // Asked for, but nothing to show.
    state.setShowRecordingFinalizationDetails(true);
    processEvents();
    EXPECT_FALSE(r.popup->isVisible());

    state.setRecordingFinalizationTasks({{Kind::closeFile, Status::active, std::nullopt}});
    processEvents();
    ASSERT_TRUE(r.popup->isVisible());
    // The card, not its shadow's room, sits 20 from the preview's corner.
    const QRect card = r.popup->cardRect().translated(r.popup->pos());
    EXPECT_EQ(card.right(), 1000 - 20 - 1);
    EXPECT_EQ(card.bottom(), 600 - 20 - 1);
    EXPECT_EQ(card.width(), 250);

    // A second row makes the card taller; it still ends 20 above the bottom.
    const int oneRow = card.height();
    state.setRecordingFinalizationTasks({{Kind::closeFile, Status::complete, std::nullopt},
                                         {Kind::writeMetadata, Status::active, std::nullopt}});
    processEvents();
    const QRect taller = r.popup->cardRect().translated(r.popup->pos());
    EXPECT_GT(taller.height(), oneRow);
    EXPECT_EQ(taller.bottom(), 600 - 20 - 1);

    // Over the black preview, the card's corner is drawn and the area
    // beside it is not.
    const QImage shot = grabToPng(*r.rig.window, QStringLiteral("finalization-popup"), r.rig.window->size());
    const QColor inside = shot.pixelColor(taller.left() + 4, taller.center().y());
    const QColor border = shot.pixelColor(taller.left(), taller.center().y());
    EXPECT_LT(qGray(inside.rgb()), 40);
    EXPECT_GT(qGray(border.rgb()), qGray(inside.rgb()));

    // The list empties: hidden although still asked for.
    state.setRecordingFinalizationTasks({});
    processEvents();
    EXPECT_FALSE(r.popup->isVisible());
}

TEST(RecordingFinalizationPopupWidget, TheCloseButtonHidesTheDetailsAndLeavesTheSteps)
{
    PopupRig r;
    AppState& state = *r.rig.appState;
    const QList<RecordingFinalizationTask> tasks = {{Kind::closeFile, Status::active, std::nullopt},
                                                    {Kind::generateWaveform, Status::pending, std::nullopt}};
    state.setRecordingFinalizationTasks(tasks);
    state.setShowRecordingFinalizationDetails(true);
    processEvents();
    ASSERT_TRUE(r.popup->isVisible());

    r.popup->closeButton()->click();
    processEvents();
    EXPECT_FALSE(state.showRecordingFinalizationDetails());
    EXPECT_EQ(state.recordingFinalizationTasks(), tasks);
    EXPECT_FALSE(r.popup->isVisible());

    // Asked for again (the toolbar), it shows the steps as they are now.
    state.setRecordingFinalizationTasks({{Kind::closeFile, Status::complete, std::nullopt},
                                         {Kind::generateWaveform, Status::active, std::nullopt}});
    state.setShowRecordingFinalizationDetails(true);
    processEvents();
    ASSERT_TRUE(r.popup->isVisible());
    EXPECT_EQ(r.popup->shownRows().at(0).symbol, QStringLiteral("checkmark.circle.fill"));
    EXPECT_TRUE(r.popup->shownRows().at(1).spinning);
}

TEST(RecordingFinalizationPopupWidget, SignatureIsKindStatusAndDetailPerStepInOrder)
{
    RecordingFinalizationPopup popup;
    EXPECT_TRUE(popup.signature().isEmpty());
    popup.setTasks({{Kind::exportSummary, Status::failed, QStringLiteral("No folder: /a:b")},
                    {Kind::closeFile, Status::complete, std::nullopt},
                    {Kind::generateWaveform, Status::warning, QString()}});
    EXPECT_EQ(popup.signature(), (QStringList{QStringLiteral("exportSummary:failed:No folder: /a:b"),
                                              QStringLiteral("closeFile:complete:"),
                                              QStringLiteral("generateWaveform:warning:")}));
}

TEST(RecordingFinalizationPopupWidget, AChangeOfSignatureIsAnimatedAndTheSameSignatureIsNot)
{
    PopupRig r;
    AppState& state = *r.rig.appState;
    state.setRecordingFinalizationTasks({{Kind::closeFile, Status::active, std::nullopt}});
    state.setShowRecordingFinalizationDetails(true);
    processEvents();
    ASSERT_TRUE(r.popup->isVisible());
    const int oneRow = r.popup->cardRect().height();

    PopupMotionOn motion;
    state.setRecordingFinalizationTasks({{Kind::closeFile, Status::complete, std::nullopt},
                                         {Kind::writeMetadata, Status::active, std::nullopt}});
    EXPECT_TRUE(r.popup->isTransitioning());
    // The card starts from its old height and ends at its new one.
    EXPECT_EQ(r.popup->cardRect().height(), oneRow);
    ASSERT_TRUE(waitUntil([&] { return !r.popup->isTransitioning(); }));
    processEvents();
    const int twoRows = r.popup->cardRect().height();
    EXPECT_GT(twoRows, oneRow);
    EXPECT_EQ(r.popup->cardRect().translated(r.popup->pos()).bottom(), 600 - 20 - 1);

    // The same steps again: nothing to animate.
    state.setRecordingFinalizationTasks({{Kind::closeFile, Status::complete, std::nullopt},
                                         {Kind::writeMetadata, Status::active, std::nullopt}});
    EXPECT_FALSE(r.popup->isTransitioning());
    EXPECT_EQ(r.popup->cardRect().height(), twoRows);
}

}  // namespace

}  // namespace RecordingFinalizationPopupTest_cpp
}  // namespace corvallet::test
