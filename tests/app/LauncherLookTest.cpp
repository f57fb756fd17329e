// The launcher as a person sees it, at its least size and at its default:
// every text whole, nothing overlapping, the recent list's heading inset.
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"
#include "ui/launcher/LauncherView.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace LauncherLookTest_cpp {

using namespace corvallet;

namespace {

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

}  // namespace

}  // namespace LauncherLookTest_cpp
