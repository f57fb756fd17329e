// Every tab of the running application's settings window at the window's
// default size: its rows never overlap, every text shows whole, and what does
// not fit scrolls into view.
#include "WiredApp.h"
#include "preferences/PreferencesNavigation.h"
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"
#include "ui/preferences/PreferencesView.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QStackedWidget>

#include <gtest/gtest.h>

namespace PreferencesTabsFitTest_cpp {

using namespace corvallet;

namespace {

TEST(PreferencesTabsFit, EveryTabAtTheDefaultSizeShowsItsRowsApartWholeAndWithinReach)
{
    test::WiredApp app{{}, test::WiredApp::Windows::mainWindow};
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.open(PreferencesWindow::windowID()));
    ASSERT_NE(preferences, nullptr);
    preferences->setAttribute(Qt::WA_DontShowOnScreen, true);
    // The window's default size for each tab, and the layouts editor (which
    // asks for the widest window) on a 1280-point screen too, where the
    // window cannot be as wide as it asks.
    struct Shown {
        PreferencesView::NavItem item;
        QSize size;
    };
    QList<Shown> shownTabs;
    for (const PreferencesView::NavItem& item : preferences->view()->navItems()) {
        shownTabs.append({item, PreferencesNavigation::targetContentSize(item.id).toSize()});
        if (item.id == QLatin1String("CustomLayouts"))
            shownTabs.append({item, QSize(1280, 800)});
    }
    for (const auto& [item, size] : shownTabs) {
        // The Help tab is a browser view: its own tests run it under the
        // browser label.
        if (item.id == QLatin1String("Help"))
            continue;
        preferences->selectTab(item.id);
        test::processEvents();
        // The window's default size for the tab (the offscreen screen is
        // smaller than a show computer's, so it is set here as a person's
        // screen gives it).
        preferences->setMinimumSize(PreferencesNavigation::minimumContentSize(item.id).toSize().boundedTo(size));
        preferences->resize(size);
        test::processEvents();
        ASSERT_EQ(preferences->size(), size) << item.label.toStdString();
        QWidget* page = preferences->pages()->currentWidget();
        ASSERT_NE(page, nullptr) << item.label.toStdString();
        test::grabToPng(*preferences,
                        QStringLiteral("settings-%1-%2").arg(QString(item.id).replace(QLatin1Char(' '), QLatin1Char('-'))).arg(size.width()),
                        size);
        const std::string tab = item.label.toStdString() + " at " + std::to_string(size.width()) + "x" + std::to_string(size.height());
        { const QStringList faults = test::overlappingWidgets(*page); EXPECT_TRUE(faults.isEmpty()) << tab << ":\n" << faults.join(u'\n').toStdString(); }
        { const QStringList faults = test::cutLabels(*page); EXPECT_TRUE(faults.isEmpty()) << tab << ":\n" << faults.join(u'\n').toStdString(); }
        { const QStringList faults = test::unreachableWidgets(*page); EXPECT_TRUE(faults.isEmpty()) << tab << ":\n" << faults.join(u'\n').toStdString(); }
    }
}

}  // namespace

}  // namespace PreferencesTabsFitTest_cpp
