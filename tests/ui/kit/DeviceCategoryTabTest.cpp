#include "ui/kit/DeviceCategoryTab.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

namespace DeviceCategoryTabTest_cpp {

namespace {

using namespace corvallet;

QWidget* deviceTabContent(const QString& key, QWidget* parent)
{
    auto* label = new QLabel(key, parent);
    label->setObjectName(QStringLiteral("content"));
    return label;
}

QString deviceTabShown(const DeviceCategoryTab& tab)
{
    auto* label = qobject_cast<QLabel*>(tab.content());
    return label ? label->text() : QStringLiteral("<none>");
}

// The tab keeps its own selection from the first key; pressing a tab shows
// its content; the content of the open tab is kept while it stays open.
TEST(DeviceCategoryTab, KeepsItsOwnSelectionAndShowsThePressedTab)
{
    DeviceCategoryTab tab({QStringLiteral("Yamaha"), QStringLiteral("TheatreMix")}, {}, deviceTabContent);
    EXPECT_EQ(tab.resolvedKey(), QStringLiteral("Yamaha"));
    EXPECT_EQ(deviceTabShown(tab), QStringLiteral("Yamaha"));
    QWidget* first = tab.content();
    tab.refresh();
    EXPECT_EQ(tab.content(), first);
    tab.tabButton(QStringLiteral("TheatreMix"))->click();
    EXPECT_EQ(tab.resolvedKey(), QStringLiteral("TheatreMix"));
    EXPECT_EQ(deviceTabShown(tab), QStringLiteral("TheatreMix"));
    EXPECT_EQ(tab.tabTitles(), (QStringList{QStringLiteral("Yamaha"), QStringLiteral("TheatreMix")}));
}

// A caller's selection that is not a tab shows the first tab without being
// rewritten; tabs going away fall back the same way; titles come from the caller.
TEST(DeviceCategoryTab, AStoredKeyThatIsNoTabShowsTheFirstAndStaysStored)
{
    QString stored = QStringLiteral("Gone");
    auto* trailing = new QPushButton(QStringLiteral("Add"));
    DeviceCategoryTab tab({QStringLiteral("A"), QStringLiteral("B")}, [](const QString& key) { return key + QStringLiteral("!"); },
                          deviceTabContent, trailing,
                          {[&stored] { return stored; }, [&stored](const QString& key) { stored = key; }});
    EXPECT_EQ(tab.resolvedKey(), QStringLiteral("A"));
    EXPECT_EQ(stored, QStringLiteral("Gone"));
    EXPECT_EQ(tab.tabTitles(), (QStringList{QStringLiteral("A!"), QStringLiteral("B!")}));
    EXPECT_EQ(trailing->parentWidget()->parentWidget(), &tab);
    tab.select(QStringLiteral("B"));
    EXPECT_EQ(stored, QStringLiteral("B"));
    EXPECT_EQ(deviceTabShown(tab), QStringLiteral("B"));
    tab.setTabs({QStringLiteral("A")});
    EXPECT_EQ(tab.resolvedKey(), QStringLiteral("A"));
    EXPECT_EQ(deviceTabShown(tab), QStringLiteral("A"));
    EXPECT_EQ(stored, QStringLiteral("B"));
    tab.setTabs({});
    EXPECT_EQ(tab.resolvedKey(), QString());
    EXPECT_EQ(deviceTabShown(tab), QString());
    EXPECT_TRUE(tab.tabTitles().isEmpty());
}

}  // namespace

}  // namespace DeviceCategoryTabTest_cpp
