// A scroll area's accessible children as a screen reader walks them while the
// area's scroll bars come and go.
#include "ui/kit/ScrollAreaAccessible.h"

#include "support/TestSupport.h"

#include <QAccessible>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace ScrollAreaAccessibleTest_cpp {

using namespace corvallet;

namespace {

// A framework class of its own (item views and text edits are Qt's).
class ProductScrollArea : public QScrollArea {
    Q_OBJECT
public:
    using QScrollArea::QScrollArea;
};

}  // namespace

// The children follow the scroll bar on show; an index a screen reader
// still holds from before the bar went (a Settings page rebuilt meanwhile)
// is no child, never a read past the list.
TEST(ScrollAreaAccessible, AChildPastTheAreasChildrenIsNothing)
{
    ScrollAreaAccessible::install();
    for (const bool subclass : {false, true}) {
        std::unique_ptr<QScrollArea> area(subclass ? new ProductScrollArea : new QScrollArea);
        const char* name = subclass ? "a scroll area of the product's own class" : "a plain scroll area";
        auto* content = new QWidget;
        content->setFixedSize(150, 2000);
        area->setWidget(content);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area->resize(200, 120);
        area->show();
        test::processEvents();
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(area.get());
        ASSERT_TRUE(shown) << name;
        EXPECT_EQ(shown->role(), QAccessible::Client) << name;
        ASSERT_EQ(shown->childCount(), 2) << name;
        QAccessibleInterface* viewport = shown->child(0);
        QAccessibleInterface* bar = shown->child(1);
        ASSERT_TRUE(viewport && bar) << name;
        EXPECT_EQ(viewport->object(), area->viewport()) << name;
        EXPECT_EQ(shown->indexOfChild(bar), 1) << name;

        // The bar goes; the reader still asks for the second child.
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        test::processEvents();
        ASSERT_FALSE(area->verticalScrollBar()->isVisible()) << name;
        EXPECT_EQ(shown->childCount(), 1) << name;
        EXPECT_EQ(shown->child(1), nullptr) << name;
        EXPECT_EQ(shown->child(2), nullptr) << name;
        EXPECT_EQ(shown->child(-1), nullptr) << name;
        EXPECT_EQ(shown->indexOfChild(bar), -1) << name;
        EXPECT_EQ(shown->child(0), viewport) << name;
    }
}

// A text edit, itself a scroll area, keeps Qt's own interface: its text.
TEST(ScrollAreaAccessible, ATextEditKeepsItsTextInterface)
{
    ScrollAreaAccessible::install();
    QPlainTextEdit edit(QStringLiteral("Spot late"));
    edit.show();
    test::processEvents();
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(&edit);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->role(), QAccessible::EditableText);
    ASSERT_TRUE(shown->textInterface());
    EXPECT_EQ(shown->textInterface()->text(0, 9), QStringLiteral("Spot late"));
}

}  // namespace ScrollAreaAccessibleTest_cpp

#include "ScrollAreaAccessibleTest.moc"
