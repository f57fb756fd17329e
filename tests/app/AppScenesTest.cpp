// The named windows take their title, default size and resizing rule from
// their identifier, once, and stay single.
#include "app/windows/AppScenes.h"

#include "support/TestSupport.h"
#include "ui/kit/WindowRegistry.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace AppScenesTest_cpp {

using namespace corvallet;

namespace {

// Builds a bare window with neither title nor size of its own, so what the tests read later comes
// from the registry and the scene rules. The label's minimum size passes up through the layout,
// which makes it the least room the window's content needs.
QWidget* windowWithContent(QSize minimum)
{
    auto* window = new QWidget;
    auto* layout = new QVBoxLayout(window);
    auto* content = new QLabel(QStringLiteral("content"));
    content->setMinimumSize(minimum);
    layout->addWidget(content);
    return window;
}

}  // namespace

// The factories set no title and no size constraint, so both must come from opening the window by
// its identifier.
TEST(AppScenes, OpeningAWindowGivesItItsTitleSizeAndResizingOnce)
{
    WindowRegistry registry;
    AppScenes::install(registry);
    int made = 0;
    // The counter goes up on each run of the factory, which lets the second open below prove that
    // the first window was reused.
    registry.registerWindow(QStringLiteral("rack-display"), [&] { ++made; return windowWithContent(QSize(200, 100)); });
    registry.registerWindow(QStringLiteral("welcome"), [&] { return windowWithContent(QSize(900, 300)); });

    QWidget* rack = registry.open(QStringLiteral("rack-display"));
    ASSERT_NE(rack, nullptr);
    EXPECT_EQ(rack->windowTitle(), QStringLiteral("Rack Display"));
    EXPECT_EQ(rack->layout()->sizeConstraint(), QLayout::SetFixedSize);
    EXPECT_EQ(registry.open(QStringLiteral("rack-display")), rack);
    EXPECT_EQ(made, 1);

    QWidget* welcome = registry.open(QStringLiteral("welcome"));
    // Qt applies pending layout work through the event loop, so the size is read only after events
    // have run.
    test::processEvents();
    EXPECT_EQ(welcome->windowTitle(), QStringLiteral("Welcome to Corvallet"));
    EXPECT_EQ(welcome->layout()->sizeConstraint(), QLayout::SetMinimumSize);
    // 820 wide by default, but never narrower than the content.
    EXPECT_GE(welcome->width(), 900);
    // The content asks for about 300 in height, well under the default, so the default height
    // stands while the width had to grow past 820.
    EXPECT_EQ(welcome->height(), 660);
    registry.closeAll();
}

// A window that fixes its own size, larger than its content needs: the
// content-size rule keeps it rather than shrinking it to the hint.
TEST(AppScenes, AWindowThatFixesItsOwnSizeKeepsItUnderTheContentSizeRule)
{
    WindowRegistry registry;
    AppScenes::install(registry);
    registry.registerWindow(QStringLiteral("rack-display"), [] {
        QWidget* window = windowWithContent(QSize(300, 200));
        // A fixed size sets minimum and maximum alike. A layout under the fixed-size constraint
        // would otherwise pull the window to its hint, about 300 x 200 plus margins.
        window->setFixedSize(860, 660);
        return window;
    });
    QWidget* rack = registry.open(QStringLiteral("rack-display"));
    ASSERT_NE(rack, nullptr);
    test::processEvents();
    EXPECT_EQ(rack->windowTitle(), QStringLiteral("Rack Display"));
    EXPECT_EQ(rack->size(), QSize(860, 660));
    EXPECT_EQ(rack->minimumSize(), QSize(860, 660));
    registry.closeAll();
}

TEST(AppScenes, TheTableNamesEachWindowOnceWithTheMainWindowFirst)
{
    const auto& scenes = AppScenes::all();
    // Adding or removing a scene means changing this count too.
    ASSERT_EQ(scenes.size(), 14u);
    EXPECT_EQ(scenes.front().identifier, QStringLiteral("main"));
    EXPECT_EQ(scenes.front().title, QStringLiteral("Corvallet"));
    QStringList seen;
    for (const AppScene& scene : scenes) {
        EXPECT_FALSE(seen.contains(scene.identifier)) << qPrintable(scene.identifier);
        seen.append(scene.identifier);
    }
    EXPECT_EQ(AppScenes::scene(QStringLiteral("rack-display"))->defaultSize, QSize(1280, 400));
    // An identifier outside the table gives an empty result, not a default scene.
    EXPECT_FALSE(AppScenes::scene(QStringLiteral("settings")));
}

}  // namespace AppScenesTest_cpp
