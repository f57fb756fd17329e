// The launcher as a person sees it, at its least size and at its default,
// and as the application opens it at launch with its menus: every text
// whole, nothing overlapping, the recent list's heading inset.
#include "WiredApp.h"

#include "support/PrivateXServer.h"
#include "support/TestProgramRerun.h"
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"
#include "ui/launcher/LauncherView.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace LauncherLookTest_cpp {

using namespace corvallet;

namespace {

// Each shown label's lines, drawn as the label wraps them with its font,
// with the lowest reach of their glyphs below the last baseline: inside the
// label, and the label inside every widget above it up to the view.
QStringList clippedLines(const QWidget& root)
{
    QStringList clipped;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->text().isEmpty() || !label->pixmap().isNull())
            continue;
        const QRect room = label->contentsRect();
        const QFontMetrics metrics(label->font());
        const int flags = label->wordWrap() ? int(Qt::TextWordWrap) : 0;
        const QRect lines = metrics.boundingRect(QRect(0, 0, room.width(), 100000), flags, label->text());
        int lowest = 0;
        for (const QString& word : label->text().split(u' '))
            lowest = std::max(lowest, metrics.tightBoundingRect(word).bottom() + 1);
        const int needs = lines.height() - metrics.descent() + std::max(metrics.descent(), lowest);
        if (room.height() < needs)
            clipped << QStringLiteral("\"%1\": %2 high, its lines reach %3").arg(label->text()).arg(room.height()).arg(needs);
        for (const QWidget* inner = label; inner != &root && inner->parentWidget(); inner = inner->parentWidget()) {
            const QRect within = label->rect().translated(label->mapTo(inner->parentWidget(), QPoint(0, 0)));
            if (!inner->parentWidget()->rect().contains(within))
                clipped << QStringLiteral("\"%1\": cut by its parent %2").arg(label->text(), inner->parentWidget()->objectName());
        }
    }
    return clipped;
}

TEST(LauncherLook, EveryTextShowsWholeAndTheRecentHeadingIsInset)
{
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        QSize size;
        bool recents;
    };
    const Case cases[] = {{QSize(760, 660), false}, {QSize(820, 660), true}, {QSize(760, 660), true}};
    for (const Case& c : cases) {
        LauncherView view(LauncherView::Actions{}, QStringLiteral("1.0"));
        if (c.recents)
            view.setRecentProjects({{QUrl::fromLocalFile(QStringLiteral("/home/sm/Shows/Much Ado.qvshow")), now.addSecs(-3600), {}},
                                    {QUrl::fromLocalFile(QStringLiteral("/home/sm/Shows/Hamlet.qvshow")), {}, now.addDays(-3)}},
                                   QStringLiteral("/home/sm"), now);
        const QString name = QStringLiteral("launcher-%1x%2%3")
                                 .arg(c.size.width())
                                 .arg(c.size.height())
                                 .arg(c.recents ? QStringLiteral("-recents") : QString());
        test::grabToPng(view, name, c.size);
        { const QStringList faults = test::cutLabels(view); EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString(); }
        { const QStringList faults = test::overlappingWidgets(view); EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString(); }
        { const QStringList faults = clippedLines(view); EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << " on " << QGuiApplication::platformName().toStdString() << ":\n" << faults.join(u'\n').toStdString(); }
        { const QStringList faults = test::unreachableWidgets(view); EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString(); }

        // "Recent Projects" keeps its room from the column's edges.
        QLabel* heading = nullptr;
        for (QLabel* label : view.findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Recent Projects"))
                heading = label;
        ASSERT_NE(heading, nullptr);
        QWidget* column = heading->parentWidget();
        const QRect text = heading->contentsRect().translated(heading->mapTo(column, QPoint(0, 0)));
        EXPECT_GE(text.left(), 20) << name.toStdString();
        EXPECT_GE(text.top(), 16) << name.toStdString();
    }
}

// The launcher the application opens at launch, at the size it opens at,
// with the main window's menus in a bar above its columns.
TEST(LauncherLook, TheLauncherAtLaunchShowsEveryTextWholeUnderItsMenus)
{
    test::WiredApp app({}, test::WiredApp::Windows::launchedBehindGate);
    LauncherView* launcher = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        launcher = qobject_cast<LauncherView*>(app.registry.window(QStringLiteral("welcome")));
        return launcher && launcher->isVisible();
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher, 60000));
    const QMenuBar* menus = launcher->findChild<QMenuBar*>(QStringLiteral("launcherMenuBar"));
    ASSERT_NE(menus, nullptr);
    EXPECT_FALSE(menus->actions().isEmpty());
    // The room the layout asks for is the window manager's to give: its
    // resize reaches the window when it answers.
    test::waitUntil([&] { return launcher->height() >= launcher->layout()->totalHeightForWidth(launcher->width()); },
                    std::chrono::seconds(60));
    test::processEvents(10);
    const QString name = QStringLiteral("launcher-at-launch-%1x%2").arg(launcher->width()).arg(launcher->height());
    const std::string where = name.toStdString() + " on " + QGuiApplication::platformName().toStdString();
    { const QStringList faults = clippedLines(*launcher); EXPECT_TRUE(faults.isEmpty()) << where << ":\n" << faults.join(u'\n').toStdString(); }
    { const QStringList faults = test::cutLabels(*launcher); EXPECT_TRUE(faults.isEmpty()) << where << ":\n" << faults.join(u'\n').toStdString(); }
    { const QStringList faults = test::overlappingWidgets(*launcher); EXPECT_TRUE(faults.isEmpty()) << where << ":\n" << faults.join(u'\n').toStdString(); }
    // The window is no shorter than what its columns and menus need.
    EXPECT_GE(launcher->height(), launcher->layout()->totalHeightForWidth(launcher->width())) << where;
}

// The same look on an X display of the test's own, with the fonts a person
// sees there.
TEST(LauncherLookX11, EveryTextShowsWholeOnARealDisplay)
{
    test::expectPassOnPrivateXDisplay(QStringLiteral("LauncherLook.*"), QStringLiteral("CORVALLET_LAUNCHER_ON_X11"));
}

// And on a desktop's display, its windows managed (framed, placed) by a
// window manager as the journey's are.
TEST(LauncherLookX11, EveryTextShowsWholeUnderAWindowManager)
{
    test::expectPassOnPrivateXDisplay(QStringLiteral("LauncherLook.*"), QStringLiteral("CORVALLET_LAUNCHER_ON_X11"),
                                      test::WindowManager::openbox);
}

}  // namespace

}  // namespace LauncherLookTest_cpp
