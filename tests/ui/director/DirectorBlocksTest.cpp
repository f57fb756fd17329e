#include "ui/director/DirectorBlocks.h"
#include "ui/director/DirectorFeedPane.h"

#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/live/LivePreview.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace DirectorBlocksTest_cpp {

using namespace corvallet;

namespace {

DirBeat beat(const QString& label, double time)
{
    return {label, QString(), time, false};
}

}  // namespace

// Current is the beat at the current index by time and label, so equal
// beats are both current; past is up to 0.05 s after the playhead; sizes
// follow the text scale.
TEST(DirectorBeatRows, CurrentPastAndTheScale)
{
    DirectorBeatRowDelegate rows;
    rows.setState({{beat(QStringLiteral("12"), 12.0), beat(QStringLiteral("12"), 12.0), beat(QStringLiteral("13"), 12.0)},
                   0, 11.96, 2.0});
    EXPECT_TRUE(rows.isCurrent(beat(QStringLiteral("12"), 12.0)));
    EXPECT_FALSE(rows.isCurrent(beat(QStringLiteral("13"), 12.0)));
    EXPECT_TRUE(rows.isPast(beat(QStringLiteral("12"), 12.0)));
    EXPECT_FALSE(rows.isPast(beat(QStringLiteral("14"), 12.02)));
    EXPECT_DOUBLE_EQ(rows.labelPointSize(), 60);
    EXPECT_DOUBLE_EQ(rows.verticalPadding(), 20);
    rows.setState({{beat(QStringLiteral("12"), 12.0)}, 4, 0, 1.0});
    EXPECT_FALSE(rows.isCurrent(beat(QStringLiteral("12"), 12.0)));

    // A row is painted (an empty label as an em dash) at the scale's height.
    QListWidget list;
    list.setItemDelegate(&rows);
    list.resize(600, 400);
    auto* item = new QListWidgetItem(&list);
    item->setData(DirectorBeatRole::label, QString());
    item->setData(DirectorBeatRole::time, 3725.5);
    item->setData(DirectorBeatRole::readout, QStringLiteral("01:02:05:12"));
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 600, 10);
    const int single = rows.sizeHint(option, list.model()->index(0, 0)).height();
    rows.setState({{}, std::nullopt, 0, 2.0});
    EXPECT_GT(rows.sizeHint(option, list.model()->index(0, 0)).height(), single * 3 / 2);
    // The current row carries the accent bar at its leading edge; a row that
    // is not current has none.
    rows.setState({{beat(QString(), 3725.5)}, 0, 0, 1.0});
    const QRect row = list.visualItemRect(item);
    QImage image(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    list.viewport()->render(&image);
    const QColor bar = image.pixelColor(row.left() + 1, row.center().y());
    EXPECT_GT(bar.blue(), 200) << bar.name().toStdString();
    rows.setState({{beat(QString(), 3725.5)}, std::nullopt, 0, 1.0});
    image.fill(Qt::black);
    list.viewport()->render(&image);
    EXPECT_LT(image.pixelColor(row.left() + 1, row.center().y()).blue(), 100);
    list.setItemDelegate(nullptr);
}

// The NEXT card's blocks: the cue's badge, title and label (none when
// empty); the note's department in capitals and its text; both scaled.
TEST(DirectorBlocks, CueAndNoteBlocksFollowTheScale)
{
    DirectorCueBlock cue;
    CueEvent event;
    event.cueNumber = 12;
    event.cueNumberText = QStringLiteral("12");
    event.source = CueSource::eos;
    event.cueLabel = QStringLiteral("<b>Blackout</b>");
    cue.setCue(event);
    cue.setScale(1.5);
    EXPECT_EQ(cue.titleText(), event.displayTitle());
    EXPECT_EQ(cue.labelText(), QStringLiteral("<b>Blackout</b>"));
    EXPECT_DOUBLE_EQ(cue.titlePointSize(), 45);
    event.cueLabel.clear();
    cue.setCue(event);
    EXPECT_TRUE(cue.labelText().isEmpty());

    DirectorNoteBlock note;
    NoteEvent text;
    text.text = QStringLiteral("Spot late on the <i>entrance</i>");
    note.setNote(text, QStringLiteral("Lighting"), QColor(255, 200, 0));
    note.setScale(1.5);
    EXPECT_EQ(note.departmentText(), QStringLiteral("LIGHTING"));
    EXPECT_EQ(note.noteText(), text.text);
    EXPECT_DOUBLE_EQ(note.notePointSize(), 25.5);
    for (QLabel* label : note.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);

    DirectorHeadingRow heading(QStringLiteral("NEXT"), Qt::blue);
    EXPECT_TRUE(heading.detail().isEmpty());
    heading.setDetail(QStringLiteral("in 0:42"));
    EXPECT_EQ(heading.detail(), QStringLiteral("in 0:42"));
    heading.setDetail(std::nullopt);
    EXPECT_TRUE(heading.detail().isEmpty());
}

// The feed pane: any layout's labels; NDI wins over a running camera; with
// neither the placeholder stands in the live frame.
TEST(DirectorFeedPane, LayoutsLabelsAndTheLivePicture)
{
    const QString folder = test::makeTempDir(QStringLiteral("director-feed"));
    UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
    ManualScheduler scheduler;
    AppState state(defaults, scheduler);
    DirectorFeedPane pane({nullptr, &state, nullptr, nullptr});
    pane.resize(400, 250);
    pane.show();
    EXPECT_TRUE(pane.recordedFrame()->isVisible());
    EXPECT_FALSE(pane.liveFrame()->isVisible());
    EXPECT_TRUE(pane.recordedCornerLabel().isEmpty());
    pane.setFeedLayout(DirectorFeedPane::Layout::live);
    EXPECT_FALSE(pane.recordedFrame()->isVisible());
    EXPECT_EQ(pane.liveCornerLabel(), QStringLiteral("LIVE"));
    EXPECT_EQ(pane.livePicture(), DirectorFeedPane::LivePicture::placeholder);
    EXPECT_TRUE(pane.startCameraButton()->isVisible());
    pane.startCameraButton()->click();  // no camera: nothing to start
    pane.setFeedLayout(DirectorFeedPane::Layout::both);
    EXPECT_EQ(pane.recordedCornerLabel(), QStringLiteral("RECORDED"));
    EXPECT_EQ(pane.liveCornerLabel(), QStringLiteral("LIVE"));
    state.setVideoSourceMode(VideoSourceMode::ndi);
    EXPECT_EQ(pane.livePicture(), DirectorFeedPane::LivePicture::ndi);
    EXPECT_TRUE(pane.ndiFeed()->isVisible());
    EXPECT_TRUE(pane.ndiFeed()->preview()->isActive());
    EXPECT_FALSE(pane.startCameraButton()->isVisible());
    // Off screen nothing taps a source.
    pane.hide();
    EXPECT_FALSE(pane.ndiFeed()->preview()->isActive());
    EXPECT_FALSE(pane.cameraPreview()->isActive());
}

}  // namespace DirectorBlocksTest_cpp
