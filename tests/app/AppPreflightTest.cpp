// The running application's show-ready check: the bottom bar's "Show Ready?"
// presents the panel as a window-modal sheet of 470 × 640 over the real
// managers, its last-cue list follows the cue manager's cues, and Done closes
// it and lowers the flag.
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SheetPresenter.h"
#include "ui/sessions/PreflightPanel.h"

#include <QAbstractButton>
#include <QPushButton>

#include <gtest/gtest.h>

namespace AppPreflightTest_cpp {

using namespace corvallet;

TEST(AppPreflight, ShowReadyPresentsTheCheckOverTheApplicationsManagersAndDoneClosesIt)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    AppState& state = app.managers->appState();
    auto* sheets = app.window->findChild<SheetPresenter*>(QStringLiteral("preflightSheets"));
    ASSERT_NE(sheets, nullptr);
    auto* showReady = app.window->findChild<QAbstractButton*>(QStringLiteral("showReadyShortcut"));
    ASSERT_NE(showReady, nullptr);
    showReady->click();
    test::processEvents();
    EXPECT_TRUE(state.showPreflight());
    auto* panel = qobject_cast<PreflightPanel*>(sheets->currentSheet());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->size(), QSize(470, 640));
    ASSERT_EQ(panel->shownSections().size(), 8);
    EXPECT_EQ(panel->linesOf(QStringLiteral("LAST CUE PER SOURCE"))->first().value,
              QStringLiteral("No cues recorded, start a take to capture cues"));

    // A cue reaching the cue manager shows at once (and the seconds age it).
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.source = CueSource::qlab;
    cue.cueNumber = 12;
    cue.cueLabel = QStringLiteral("Thunder");
    cue.wallClockTime = QDateTime::currentDateTime();
    app.managers->cueManager().setCues({cue});
    ASSERT_TRUE(test::waitUntil([&] {
        const preflight::Lines* lines = panel->linesOf(QStringLiteral("LAST CUE PER SOURCE"));
        return lines && lines->first().title == QStringLiteral("QLab");
    }));
    // The cue manager's change redrew the panel, not only the tick.
    EXPECT_GE(panel->changes()->refreshCount(), 1);
    // The disk reading comes from the panel's queue.
    EXPECT_TRUE(test::waitUntil([&] { return panel->diskProbe()->lastReading().has_value(); }));

    panel->doneButton()->click();
    test::processEvents();
    EXPECT_FALSE(state.showPreflight());
    EXPECT_FALSE(sheets->isPresented());
}

}  // namespace AppPreflightTest_cpp
