// FlowLayout: wrapping rows, the height that follows the width, and the
// adaptive cells of the notes filter grid.
#include "ui/kit/FlowLayout.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace FlowLayoutTest_cpp {

using namespace corvallet;

namespace {

struct FlowHost {
    QWidget host;
    FlowLayout* flow = new FlowLayout(&host, 6, 6);
    QList<QWidget*> items;

    void add(int count, QSize size)
    {
        for (int i = 0; i < count; ++i) {
            auto* item = new QWidget(&host);
            item->setFixedSize(size);
            flow->addWidget(item);
            items.append(item);
        }
    }
    void layOut(int width)
    {
        flow->setGeometry(QRect(0, 0, width, flow->heightForWidth(width)));
    }
};

TEST(FlowLayout, WrapsItemsOntoRowsAndItsHeightFollowsTheWidth)
{
    FlowHost h;
    h.add(5, QSize(40, 20));
    // 40 + 6 + 40 + 6 + 40 = 132: three to a row at 140, two at 100.
    EXPECT_EQ(h.flow->heightForWidth(140), 20 + 6 + 20);
    EXPECT_EQ(h.flow->heightForWidth(100), 20 + 6 + 20 + 6 + 20);
    EXPECT_EQ(h.flow->heightForWidth(1000), 20);
    h.layOut(140);
    EXPECT_EQ(h.items[0]->geometry(), QRect(0, 0, 40, 20));
    EXPECT_EQ(h.items[2]->geometry(), QRect(92, 0, 40, 20));
    EXPECT_EQ(h.items[3]->geometry(), QRect(0, 26, 40, 20));
    // An item wider than the row still gets a row of its own.
    FlowHost wide;
    wide.add(2, QSize(200, 10));
    EXPECT_EQ(wide.flow->heightForWidth(120), 10 + 6 + 10);
    // Hidden items take no place.
    h.items[1]->hide();
    h.layOut(140);
    EXPECT_EQ(h.items[2]->geometry().topLeft(), QPoint(46, 0));
}

TEST(FlowLayout, AdaptiveColumnsWidenBetweenTheirBoundsAndCentreTheChips)
{
    FlowHost h;
    h.flow->setAdaptiveColumns(28, 36);
    h.add(13, QSize(28, 24));
    const struct {
        int width, columns, cell, rows;
    } cases[] = {
        // (width + 6) / 34 columns; the cell is the even share, within 28..36.
        {28, 1, 28, 13}, {62, 2, 28, 7}, {200, 6, 28, 3}, {230, 6, 33, 3}, {300, 9, 28, 2}, {232, 7, 28, 2}, {476, 14, 28, 1},
        {1000, 29, 28, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(h.flow->columnCount(c.width), c.columns) << c.width;
        EXPECT_EQ(h.flow->columnWidth(c.width), c.cell) << c.width;
        EXPECT_EQ(h.flow->heightForWidth(c.width), c.rows * 24 + (c.rows - 1) * 6) << c.width;
    }
    h.layOut(230);
    // Cells of 33 with 6 between: chips of 28 sit 2 in from each cell's left edge.
    EXPECT_EQ(h.items[0]->geometry(), QRect(2, 0, 28, 24));
    EXPECT_EQ(h.items[1]->geometry(), QRect(33 + 6 + 2, 0, 28, 24));
    EXPECT_EQ(h.items[6]->geometry(), QRect(2, 30, 28, 24));
}

}  // namespace

}  // namespace FlowLayoutTest_cpp
