// A take of 5,000 cues keeps only the rows near the view: scrolling makes
// the rows that come into view and drops those that leave, a jump to a cue
// far down makes its row, and rows keep their keys' offsets.
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "ui/cuepanels/CueListPanel.h"
#include "ui/cuepanels/CueListRow.h"
#include "ui/cuepanels/CueListRowPool.h"
#include "ui/kit/Motion.h"

#include <QLabel>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace corvallet {
namespace CueListRowPoolTest_cpp {

namespace {

TEST(CueListRowPool, FiveThousandCuesKeepOnlyTheRowsNearTheView)
{
    Motion::setEnabled(false);
    ManualScheduler scheduler;
    CueManager manager{scheduler};
    CueListPanel panel{manager, &scheduler};
    QList<CueEvent> cues;
    for (int i = 0; i < 5000; ++i) {
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.source = CueSource::eos;
        cue.cueNumber = i + 1;
        cue.videoTimestamp = i;
        cues.append(cue);
    }
    CueListPanel::Inputs in;
    in.cues = cues;
    panel.resize(320, 600);
    panel.show();
    panel.setInputs(in);
    scheduler.runDue();
    CueListRowPool* list = panel.list();
    ASSERT_EQ(list->count(), 5000);
    // Rows of 74 points, 4 apart, 2 points of margin above and below.
    EXPECT_EQ(list->contentHeight(), 2 + 5000 * 74 + 4999 * 4 + 2);
    EXPECT_EQ(list->verticalScrollBar()->maximum(), list->contentHeight() - list->viewport()->height());
    // The view and 1,200 points either side: a few dozen rows.
    EXPECT_GT(list->madeRowCount(), 5);
    EXPECT_LT(list->madeRowCount(), 40);
    const QString first = list->keys().first();
    ASSERT_NE(list->row(first), nullptr);

    // Scrolled to the middle: the rows there, not the first ones.
    const QString middle = list->keys().at(2500);
    list->verticalScrollBar()->setValue(*list->rowTop(middle));
    EXPECT_LT(list->madeRowCount(), 40);
    QWidget* row = list->row(middle);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->y(), 2 + 2500 * 78);
    EXPECT_EQ(list->row(first), nullptr);
    EXPECT_EQ(static_cast<CueListRow*>(row)->inputs().cue.id.toString(QUuid::WithoutBraces), middle);

    // A jump target far down: scrolled to and made.
    in.scrollTargetID = cues.at(4900).id;
    panel.setInputs(in);
    scheduler.runDue();
    ASSERT_NE(panel.rowFor(cues.at(4900).id), nullptr);
    EXPECT_EQ(list->verticalScrollBar()->value(), std::min(*list->rowTop(list->keys().at(list->indexOf(
                                                      cues.at(4900).id.toString(QUuid::WithoutBraces)))),
                                                  list->verticalScrollBar()->maximum()));

    // A search narrows the list; the rows follow without a stale one left.
    panel.setSearchText(QStringLiteral("4999"));
    scheduler.runDue();
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(list->madeRowCount(), 1);
    Motion::setEnabled(true);
}

}  // namespace

}  // namespace CueListRowPoolTest_cpp
}  // namespace corvallet
