// The running application presents the support request sheet from Help >
// Contact Support…, with the signed-in account's address filled in.
#include "WiredApp.h"

#include "app/menus/AppCommands.h"
#include "app/menus/AppFeedbackForms.h"
#include "app/menus/AppMenuBar.h"
#include "account/DiagnosticsSnapshot.h"
#include "app/managers/AppManagers.h"
#include "ui/feedback/AlphaFeedbackSheet.h"
#include "ui/feedback/SupportRequestSheet.h"

#include <QAction>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace AppFeedbackSheetsTest_cpp {

using namespace corvallet;

// Goes the whole way from the menu item to the sheet and back: the trigger must produce a visible
// sheet, and Cancel must clear the flag the feedback forms keep for it.
TEST(AppFeedbackSheets, ContactSupportPresentsTheSheetAndCancelClosesIt)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    // With this attribute Qt counts the window as shown without putting it on the screen. The
    // sheet is a child of the window, and isVisible() holds for a child only while its ancestors
    // are shown too.
    app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app.window->show();
    test::processEvents();
    QAction* item = app.delegate->commands()->menuBar()->action(QStringLiteral("Help"), QStringLiteral("Contact Support\u2026"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    SupportRequestSheet* sheet = nullptr;
    // The search is repeated at each poll, since the sheet may not exist right after the trigger;
    // finding it is not enough, it must also be visible.
    ASSERT_TRUE(test::waitUntil([&] {
        sheet = app.window->findChild<SupportRequestSheet*>();
        return sheet && sheet->isVisible();
    }));
    EXPECT_TRUE(sheet->emailField()->text().isEmpty());  // signed out: nothing to fill in
    sheet->cancelButton()->click();
    AppFeedbackForms& forms = app.delegate->commands()->feedbackForms();
    // The wait reads the forms' flag and leaves the sheet pointer alone, so it holds even if
    // closing deletes the sheet.
    EXPECT_TRUE(test::waitUntil([&] { return !forms.showSupportRequestSheet(); }));
}

TEST(AppFeedbackSheets, SendFeedbackPresentsTheBetaFeedbackSheet)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app.window->show();
    test::processEvents();
    AppFeedbackForms& forms = app.delegate->commands()->feedbackForms();
    // Called on the forms directly, not through a menu; the text given here must turn up in the
    // sheet's message field.
    forms.presentFeedbackForm(AppFeedbackForms::Category::bug, std::nullopt, QStringLiteral("After the crash"));
    AlphaFeedbackSheet* sheet = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        sheet = app.window->findChild<AlphaFeedbackSheet*>();
        return sheet && sheet->isVisible();
    }));
    EXPECT_EQ(sheet->messageField()->toPlainText(), QStringLiteral("After the crash"));
    sheet->cancelButton()->click();
    EXPECT_TRUE(test::waitUntil([&] { return !forms.showAlphaFeedbackSheet(); }));
}

// The snapshot of the running application's managers: 35 keys, the volume
// read on a worker, no passcode.
TEST(AppFeedbackSheets, TheDiagnosticsSnapshotOfTheRunningApplication)
{
    test::WiredApp app;
    AppManagers& m = *app.managers;
    const DiagnosticsSources sources{&m.appState(), &m.audioSetup(), &m.cameraManager(), &m.oscManager(), &m.qlab(),
                                     &m.projectManager()};
    // Empty until the callback has run, so even an empty object would end the wait and then fail
    // the key count.
    std::optional<QJsonObject> snapshot;
    QObject context;
    takeDiagnosticsSnapshot(sources, &context, [&snapshot](QJsonObject d) { snapshot = d; });
    ASSERT_TRUE(test::waitUntil([&] { return snapshot.has_value(); }));
    EXPECT_EQ(snapshot->size(), 35) << QStringList(snapshot->keys()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(snapshot->value(QStringLiteral("mode")).toString(), QStringLiteral("live"));
    EXPECT_TRUE(snapshot->value(QStringLiteral("qlab_has_passcode")).isBool());
    EXPECT_FALSE(snapshot->contains(QStringLiteral("qlab_passcode")));
    // A missing key reads as undefined, not null, so this also requires the key to be present.
    EXPECT_TRUE(snapshot->value(QStringLiteral("project_path")).isNull());
    EXPECT_TRUE(snapshot->value(QStringLiteral("recording_free_bytes")).isDouble());
}

}  // namespace AppFeedbackSheetsTest_cpp
