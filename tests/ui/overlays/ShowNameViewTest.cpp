// Renaming the show from the live overlay: the show-name widget's click
// target lies over the overlay in its parent, a click opens the field with
// the stored name, Return or Escape store a trimmed, non-blank draft.
#include "ui/overlays/OverlayView.h"

#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "overlays/OverlayLayoutLibrary.h"
#include "support/TestSupport.h"
#include "ui/overlays/ShowNameView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace corvallet {
namespace ShowNameViewTest_cpp {

namespace {

struct ShowNameWorld {
    QString folder = test::makeTempDir(QStringLiteral("show-name"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    OverlayWidgetConfig name = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::showName);
    QWidget host;
    OverlayView* view = nullptr;

    ShowNameWorld()
    {
        name.id = QUuid::createUuid();
        name.frame = {0.25, 0.1, 0.5, 0.1};
        name.fontScale = 1;
        usePreset({name});
        state.setShowName(QStringLiteral("Macbeth"));
        host.resize(1000, 620);
        view = new OverlayView(state, &host);
        view->setGeometry(20, 30, 960, 540);
        host.show();
        test::processEvents();
    }
    // The show's rename is `renames`' record, then the state's store.
    void renameThrough(QStringList& renames)
    {
        view->setShowRename([this, &renames](const QString& name) {
            renames << name;
            state.setShowName(name);
        });
    }
    void usePreset(const QList<OverlayWidgetConfig>& widgets)
    {
        OverlayLayoutPreset preset;
        preset.id = QUuid::createUuid();
        preset.name = QStringLiteral("Names");
        preset.widgets = widgets;
        OverlayLayoutLibrary library;
        library.presets = {preset};
        library.selectedPresetID = preset.id;
        state.setOverlayLayoutLibrary(library);
    }
};

TEST(ShowNameView, AClickOpensTheFieldAndReturnOrEscapeStoreTheTrimmedName)
{
    ShowNameWorld world;
    ShowNameView* editor = world.view->showNameView(world.name.id);
    ASSERT_NE(editor, nullptr);
    // In the overlay's parent, over the widget's rectangle (240, 54, 480, 54
    // in the overlay, which sits at 20, 30).
    EXPECT_EQ(editor->parentWidget(), &world.host);
    EXPECT_EQ(editor->geometry(), QRect(260, 84, 480, 54));
    EXPECT_EQ(editor->toolTip(), QStringLiteral("Click to rename show"));
    // The name's size: 0.032 of the picture's 540 points is under 14.
    EXPECT_EQ(editor->field()->font().pixelSize(), 17);

    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(100, 20));
    ASSERT_TRUE(editor->isEditing());
    EXPECT_TRUE(editor->field()->isVisible());
    EXPECT_EQ(editor->field()->text(), QStringLiteral("Macbeth"));
    editor->field()->setText(QStringLiteral(" \tHamlet  "));
    QTest::keyClick(editor->field(), Qt::Key_Return);
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(world.state.showName(), QStringLiteral("Hamlet"));
    EXPECT_EQ(world.defaults.stringValue(QStringLiteral("corvallet.showName")), QStringLiteral("Hamlet"));

    // Escape stores as Return does; a blank draft keeps the name.
    editor->beginEditing();
    editor->field()->setText(QStringLiteral("Lear"));
    QTest::keyClick(editor->field(), Qt::Key_Escape);
    EXPECT_EQ(world.state.showName(), QStringLiteral("Lear"));
    editor->beginEditing();
    editor->field()->setText(QStringLiteral("   "));
    QTest::keyClick(editor->field(), Qt::Key_Return);
    EXPECT_EQ(world.state.showName(), QStringLiteral("Lear"));
    EXPECT_FALSE(editor->field()->isVisible());
}

TEST(ShowNameView, FollowsTheLayoutAndTheOverlaysPlace)
{
    ShowNameWorld world;
    ASSERT_NE(world.view->showNameView(world.name.id), nullptr);
    // Moved with the overlay.
    world.view->setGeometry(0, 0, 960, 540);
    test::processEvents();
    EXPECT_EQ(world.view->showNameView(world.name.id)->geometry(), QRect(240, 54, 480, 54));
    // Hidden in the library: gone; shown again: back.
    OverlayWidgetConfig hidden = world.name;
    hidden.isVisible = false;
    world.usePreset({hidden});
    test::processEvents();
    EXPECT_EQ(world.view->showNameView(world.name.id), nullptr);
    world.usePreset({world.name});
    test::processEvents();
    EXPECT_NE(world.view->showNameView(world.name.id), nullptr);
    // The overlay hidden: no click target left over the picture.
    world.view->hide();
    test::processEvents();
    EXPECT_EQ(world.view->showNameView(world.name.id), nullptr);
}

// The window the overlay sits in hidden (as the live screen is when another
// mode's screen opens over it): the toolkit goes on through the window's
// children after the overlay's own hide, the name's editor among them, so
// the editor is hidden then and destroyed only once the hide is over.
TEST(ShowNameView, TheWindowHiddenHidesTheNameAndDestroysItOnlyAfterTheHide)
{
    ShowNameWorld world;
    QPointer<ShowNameView> editor = world.view->showNameView(world.name.id);
    ASSERT_TRUE(editor);
    world.host.hide();
    EXPECT_TRUE(editor) << "destroyed while the window's children were being hidden";
    EXPECT_TRUE(!editor || editor->isHidden());
    EXPECT_EQ(world.view->showNameView(world.name.id), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(editor);
    world.host.show();
    test::processEvents();
    ASSERT_NE(world.view->showNameView(world.name.id), nullptr);
    EXPECT_TRUE(world.view->showNameView(world.name.id)->isVisible());
}

// A name being typed when the editor goes by a person's doing (the window
// hidden as another mode's screen opens over it, the layout switched) is
// stored through the show's rename as Return stores it, never dropped
// unsaid; the overlay destroyed under it (the quit asked and stored it
// before) stores nothing.
TEST(ShowNameView, ANameBeingTypedWhenTheEditorGoesIsStored)
{
    const struct {
        const char* what;
        std::function<void(ShowNameWorld&)> drop;
        bool stored = true;
    } cases[] = {
        {"the window hidden", [](ShowNameWorld& world) { world.host.hide(); }},
        // Modes switched back and forth faster than the toolkit's turns:
        // each editor made goes once the turn is over, the typed name
        // stored by the first.
        {"the window hidden and shown again and again", [](ShowNameWorld& world) {
             for (int i = 0; i < 10; ++i) {
                 world.host.hide();
                 world.host.show();
             }
             world.host.hide();
         }},
        {"the layout switched", [](ShowNameWorld& world) {
             OverlayWidgetConfig other = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::showName);
             other.id = QUuid::createUuid();
             world.usePreset({other});
         }},
        {"the overlay destroyed", [](ShowNameWorld& world) { delete world.view; world.view = nullptr; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShowNameWorld world;
        QStringList renames;
        world.renameThrough(renames);
        QPointer<ShowNameView> editor = world.view->showNameView(world.name.id);
        ASSERT_TRUE(editor);
        QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(100, 20));
        ASSERT_TRUE(editor->isEditing());
        editor->field()->selectAll();
        QTest::keyClicks(editor->field(), QStringLiteral("Hamlet "));
        c.drop(world);
        test::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(editor);
        const QString name = c.stored ? QStringLiteral("Hamlet") : QStringLiteral("Macbeth");
        EXPECT_EQ(world.state.showName(), name);
        EXPECT_EQ(world.defaults.stringValue(QStringLiteral("corvallet.showName")), name);
        EXPECT_EQ(renames, c.stored ? QStringList{QStringLiteral("Hamlet")} : QStringList{});
    }
}


// The overlay inside a layer that lets every click through (as the live
// screen's picture layer does, over the preview): the name's click target
// lies in the first ancestor that takes clicks, over the widget's
// rectangle, right above the layer (what is stacked above the layer stays
// above it), and follows the layer's moves. A click where the name is
// reaches it; each name stored there is told to the show's rename once
// (which keeps an unchanged name from marking the show unsaved).
TEST(ShowNameView, ThroughALayerThatLetsClicksThroughTheNameTakesItsClick)
{
    ShowNameWorld world;
    auto* layer = new QWidget(&world.host);
    layer->setAttribute(Qt::WA_TransparentForMouseEvents);
    layer->setGeometry(10, 10, 980, 600);
    auto* above = new QWidget(&world.host);
    above->setGeometry(0, 600, 1000, 20);
    world.view->setParent(layer);
    world.view->setGeometry(10, 20, 960, 540);
    world.view->show();
    layer->show();
    above->show();
    test::processEvents();
    QStringList renames;
    world.renameThrough(renames);
    QPointer<ShowNameView> editor = world.view->showNameView(world.name.id);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->parentWidget(), &world.host);
    EXPECT_EQ(editor->geometry(), QRect(260, 84, 480, 54));
    const QObjectList& stack = world.host.children();
    EXPECT_EQ(stack.indexOf(editor.data()), stack.indexOf(layer) + 1);
    EXPECT_LT(stack.indexOf(editor.data()), stack.indexOf(above));
    // What stands under the point a person clicks at is the name's.
    const QPoint centre = editor->mapToGlobal(editor->rect().center());
    QWidget* under = QApplication::widgetAt(centre);
    EXPECT_TRUE(under == editor || (under && editor->isAncestorOf(under)))
        << (under ? under->metaObject()->className() : "nothing");
    // The layer moved (the overlay where it was in it): the name with it.
    layer->move(30, 10);
    test::processEvents();
    EXPECT_EQ(editor->geometry(), QRect(280, 84, 480, 54));

    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(100, 20));
    ASSERT_TRUE(editor->isEditing());
    QTest::keyClick(editor->field(), Qt::Key_Return);
    EXPECT_EQ(renames, QStringList{QStringLiteral("Macbeth")}) << "the name stored was not told to the rename";
    editor->beginEditing();
    editor->field()->setText(QStringLiteral("Hamlet"));
    QTest::keyClick(editor->field(), Qt::Key_Return);
    EXPECT_EQ(world.state.showName(), QStringLiteral("Hamlet"));
    EXPECT_EQ(renames, (QStringList{QStringLiteral("Macbeth"), QStringLiteral("Hamlet")}));
}

}  // namespace
TEST(ShowNameView, TheNamesSizeFollowsThePictureHeight)
{
    struct Case {
        double height;
        double fontScale;
        double size;
    };
    for (const Case c : {Case{1080, 1, 34.56}, Case{0, 1, 28}, Case{300, 1, 14}, Case{1080, 0.5, 17.28}})
        EXPECT_NEAR(ShowNameView::nameFontSize(c.fontScale, c.height), c.size, 1e-9) << c.height << " " << c.fontScale;
    EXPECT_EQ(ShowNameView::nameFont(std::nullopt, 1, 1080).pixelSize(), 35);
    EXPECT_EQ(ShowNameView::nameFont(std::nullopt, 1, 1080).weight(), QFont::Bold);
}


}  // namespace ShowNameViewTest_cpp
}  // namespace corvallet
