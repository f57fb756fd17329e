// Named windows of the running application as a person first sees them: the
// project settings window at its own size, and the show chat's notice naming
// the window, tab and section that really hold its switch.
#include "WiredApp.h"
#include "app/windows/AppScenes.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"
#include "ui/kit/FrameOnScreen.h"
#include "ui/projectsettings/ProjectSettingsSheet.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>

namespace AppWindowLooksTest_cpp {

using namespace corvallet;

namespace {

ProjectSettingsSheet* sheetOf(QWidget* window)
{
    auto* sheet = qobject_cast<ProjectSettingsSheet*>(window);
    return sheet ? sheet : (window ? window->findChild<ProjectSettingsSheet*>() : nullptr);
}

TEST(AppWindowLooks, TheProjectSettingsWindowOpensAtItsOwnSize)
{
    test::WiredApp app{{}, test::WiredApp::Windows::mainWindow};
    // The named windows take their scenes as main() has them do.
    AppScenes::install(app.registry);
    QWidget* window = app.registry.open(QStringLiteral("project-settings"));
    ASSERT_NE(window, nullptr);
    test::processEvents();
    ASSERT_NE(sheetOf(window), nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Project Settings"));
    // 860 x 660 where the screen's free area holds it and a title bar (40
    // points before a window manager frames it); smaller on a smaller one
    // (the offscreen screen's), its content scrolling inside.
    EXPECT_EQ(window->size(), FrameOnScreen::room(*window).boundedTo(QSize(860, 660)));
    test::grabToPng(*window, QStringLiteral("project-settings"), window->size());
}

TEST(AppWindowLooks, TheShowChatsNoticeNamesTheTabAndSectionThatTurnItOn)
{
    test::WiredApp app{{}, test::WiredApp::Windows::mainWindow};
    app.managers->projectManager().setChatEnabled(false);
    QWidget* chat = app.registry.open(QStringLiteral("show-chat"));
    ASSERT_NE(chat, nullptr);
    test::processEvents();
    auto* hint = chat->findChild<QLabel*>(QStringLiteral("chatOffHint"));
    ASSERT_NE(hint, nullptr);
    ASSERT_TRUE(hint->isVisibleTo(chat));
    // "Turn it on in Project Settings → <tab> → <section>."
    QString path = hint->text();
    ASSERT_TRUE(path.startsWith(QStringLiteral("Turn it on in "))) << path.toStdString();
    path = path.mid(QStringLiteral("Turn it on in ").size());
    path.chop(1);
    const QStringList steps = path.split(QStringLiteral(" \u2192 "));
    ASSERT_EQ(steps.size(), 3) << hint->text().toStdString();
    EXPECT_EQ(steps[0], QStringLiteral("Project Settings"));

    QWidget* window = app.registry.open(QStringLiteral("project-settings"));
    ProjectSettingsSheet* sheet = sheetOf(window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(window->windowTitle(), steps[0]);
    std::optional<ProjectSettingsSheet::SettingsTab> named;
    for (ProjectSettingsSheet::SettingsTab tab : ProjectSettingsSheet::allTabs)
        if (ProjectSettingsSheet::title(tab) == steps[1])
            named = tab;
    ASSERT_TRUE(named.has_value()) << "no tab titled " << steps[1].toStdString();
    sheet->selectTab(*named);
    test::processEvents();
    QWidget* page = sheet->tabPage(*named);
    ASSERT_NE(page, nullptr);
    bool sectionFound = false;
    for (const QLabel* label : page->findChildren<QLabel*>())
        sectionFound = sectionFound || label->text().compare(steps[2], Qt::CaseInsensitive) == 0;
    EXPECT_TRUE(sectionFound) << "no section " << steps[2].toStdString() << " on " << steps[1].toStdString();
    auto* toggle = page->findChild<QCheckBox*>(QStringLiteral("showChatEnabled"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());
}

// The windows whose body scrolls (the new show wizard, Project Settings)
// keep one button row below it, built alike: the dismissing button at the
// left, the window's one default button (Return presses it) last at the
// right.
TEST(AppWindowLooks, EveryWindowWithAScrollingBodyEndsInOneButtonRowOfOneOrder)
{
    test::WiredApp app{{}, test::WiredApp::Windows::mainWindow};
    AppScenes::install(app.registry);
    const struct {
        const char* id;
        QStringList leading;  // object names, left to right
        QString last;
    } windows[] = {{"new-show", {QStringLiteral("wizardBack")}, QStringLiteral("wizardPrimary")},
                   {"project-settings", {QStringLiteral("projectSettingsCancel")}, QStringLiteral("projectSettingsSave")}};
    for (const auto& named : windows) {
        SCOPED_TRACE(named.id);
        QWidget* window = app.registry.open(QString::fromLatin1(named.id));
        ASSERT_NE(window, nullptr);
        test::processEvents();
        const QList<QWidget*> rows = window->findChildren<QWidget*>(QStringLiteral("buttonsBelowBody"));
        ASSERT_EQ(rows.size(), 1);
        QList<QPushButton*> buttons = rows.first()->findChildren<QPushButton*>();
        std::sort(buttons.begin(), buttons.end(), [](const QPushButton* a, const QPushButton* b) {
            return a->mapTo(a->window(), QPoint()).x() < b->mapTo(b->window(), QPoint()).x();
        });
        ASSERT_GE(buttons.size(), qsizetype(named.leading.size() + 1));
        for (qsizetype i = 0; i < named.leading.size(); ++i)
            EXPECT_EQ(buttons[i]->objectName(), named.leading[i]);
        EXPECT_EQ(buttons.last()->objectName(), named.last);
        for (const QPushButton* button : window->findChildren<QPushButton*>())
            EXPECT_EQ(button->isDefault(), button == buttons.last()) << button->objectName().toStdString();
        // Below the scrolling body, whole in the window.
        const QRect row(rows.first()->mapTo(window, QPoint()), rows.first()->size());
        EXPECT_TRUE(window->rect().contains(row));
        app.registry.close(QString::fromLatin1(named.id));
        test::processEvents();
    }
}

}  // namespace

}  // namespace AppWindowLooksTest_cpp
