// The running application keeps the operator's own stage messages, offers
// them in the stage display messages window opened from the View menu, and
// the crew connection guide shows its address as a code.
#include "WiredApp.h"

#include "app/menus/AppCommands.h"
#include "app/menus/AppMenuBar.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "stagedisplay/CustomMessagePresetStore.h"
#include "stagedisplay/StageDisplaySettingsKeys.h"
#include "ui/stagedisplay/ConnectionGuideSheet.h"
#include "ui/stagedisplay/QRCodeView.h"
#include "ui/stagedisplay/StageDisplayMessagesView.h"
#include "ui/stagedisplay/StageMessageGrid.h"
#include "ui/stagedisplay/StageMessageTile.h"

#include <QAction>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace AppStageMessagesTest_cpp {

using namespace corvallet;

namespace {

// Follows one preset from the stored settings through the store and its tile to the server, then a
// new message from the window back into the settings.
TEST(AppStageMessages, TheStoredPresetsReachTheMessagesWindowAndItsButtonsTheServer)
{
    test::WiredApp app(
        [](UserDefaults& defaults) {
            // Seeded through the setup callback so that the store finds it when it loads. The
            // fixed id lets the server's preset id be compared after the click.
            defaults.set(QLatin1String(StageDisplaySettingsKeys::customMessagePresets),
                         QByteArray(R"([{"id":"custom-1","label":"Tea","text":"TEA IS UP","colorHex":"#00ff00"}])"));
        },
        test::WiredApp::Windows::mainWindow);
    CustomMessagePresetStore& store = app.managers->customMessagePresets();
    ASSERT_EQ(store.presets().size(), 1);
    EXPECT_EQ(store.presets().at(0).text, QStringLiteral("TEA IS UP"));

    AppMenuBar* menus = app.delegate->commands()->menuBar();
    QAction* open = menus->action(QStringLiteral("View"), QStringLiteral("Stage Display Messages"));
    ASSERT_NE(open, nullptr);
    open->trigger();
    test::processEvents();
    auto* window = qobject_cast<StageDisplayMessagesView*>(app.registry.window(StageDisplayMessagesView::windowID()));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The operator's presets have a grid of their own and do not add to the 28 built-in tiles.
    // Stopping on a wrong size also protects the at(0) below.
    ASSERT_EQ(window->myMessagesGrid()->tiles().size(), 1);
    EXPECT_EQ(window->builtInGrid()->tiles().size(), 28);

    // click() runs its handlers before returning, so the server can be checked at once without a
    // wait.
    window->myMessagesGrid()->tiles().at(0)->click();
    CorvalletLiveServer& server = app.managers->stageDisplay();
    EXPECT_EQ(server.operatorMessageText(), QStringLiteral("TEA IS UP"));
    EXPECT_EQ(server.operatorMessagePresetID(), QStringLiteral("custom-1"));

    // A button saved in the window is the application's store's, kept in
    // its settings.
    window->textField()->setText(QStringLiteral("Beginners to the stage"));
    window->saveAsMyMessage();
    ASSERT_EQ(store.presets().size(), 2);
    // Looks at the raw settings bytes instead of the store, so a preset held only in memory would
    // fail here.
    EXPECT_TRUE(app.defaults.dataValue(QLatin1String(StageDisplaySettingsKeys::customMessagePresets))
                    ->contains("Beginners to the stage"));
    // Opening again raises the same window.
    open->trigger();
    EXPECT_EQ(app.registry.window(StageDisplayMessagesView::windowID()), window);
}

// Checks the code twice: by the content it was given, and by the pixels it paints.
TEST(AppStageMessages, TheConnectionGuideShowsItsAddressAsACode)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    QAction* guide =
        app.delegate->commands()->menuBar()->action(QStringLiteral("View"), QStringLiteral("Crew Connection Guide\u2026"));
    ASSERT_NE(guide, nullptr);
    guide->trigger();
    ConnectionGuideSheet* sheet = app.delegate->connectionGuide();
    ASSERT_NE(sheet, nullptr);
    QRCodeView* code = sheet->accessCode();
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(code->isVisible());
    EXPECT_EQ(code->content(), sheet->accessURL());
    EXPECT_TRUE(code->hasCode());
    // Drawn: dark modules on white inside the square.
    const QImage picture = code->grab().toImage();
    int dark = 0;
    int light = 0;
    // Samples every second pixel inside an 8 pixel margin, which keeps the border out of the
    // counts. A 200 by 200 picture gives 92 * 92 = 8464 samples.
    for (int y = 8; y < picture.height() - 8; y += 2)
        for (int x = 8; x < picture.width() - 8; x += 2)
        {
            const int grey = qGray(picture.pixel(x, y));
            // Greys from 64 to 192, such as blended module edges, count as neither dark nor light.
            dark += grey < 64;
            light += grey > 192;
        }
    // Both counts are needed: a blank white square has no dark samples, and a solid dark one has
    // no light samples.
    EXPECT_GT(dark, 50);
    EXPECT_GT(light, 50);
    // Dismisses the sheet and lets the pending events run, so that it is closed before the
    // application is torn down.
    sheet->reject();
    test::processEvents();
}

}  // namespace

}  // namespace AppStageMessagesTest_cpp
