// The running application's Network tab: the rows of its listeners and
// targets, following the managers in place.

#include "WiredApp.h"

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "links/QLabManager.h"
#include "ui/preferences/NetworkPreferencesTab.h"
#include "ui/preferences/PreferencesView.h"
#include "ui/preferences/PreferencesWindow.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

namespace AppNetworkPreferencesTest_cpp {

using namespace corvallet;

namespace {

QStringList names(const QList<NetRow>& rows)
{
    QStringList result;
    for (const NetRow& row : rows)
        result.append(row.name);
    return result;
}

}  // namespace

TEST(AppNetworkPreferences, TheTabListsTheServicesAndFollowsTheirManagers)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    app.managers->appState().setPreferencesTab(QStringLiteral("Network"));
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.open(PreferencesWindow::windowID()));
    ASSERT_NE(preferences, nullptr);
    auto* tab = qobject_cast<NetworkPreferencesTab*>(preferences->view()->shownPage());
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(names(tab->inbound()).startsWith(QStringLiteral("OSC Cue Input")));
    EXPECT_TRUE(names(tab->inbound()).contains(QStringLiteral("OSC Remote Control")));
    EXPECT_EQ(names(tab->outbound()).first(), QStringLiteral("OSC Console Output"));
    EXPECT_FALSE(tab->lanAddressLabel()->text().isEmpty());
    ASSERT_EQ(tab->rowWidgets(QStringLiteral("inbound")).size(), tab->inbound().size());

    // QLab switched on: its reply and target rows appear after one refresh;
    // the rows already there keep their widgets.
    const bool wasOn = app.managers->qlab().enabled();
    ASSERT_FALSE(wasOn);
    QWidget* first = tab->rowWidgets(QStringLiteral("inbound")).first();
    app.managers->qlab().setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return names(tab->inbound()).contains(QStringLiteral("QLab Reply")); }));
    EXPECT_TRUE(names(tab->outbound()).contains(QStringLiteral("QLab")));
    EXPECT_EQ(tab->rowWidgets(QStringLiteral("inbound")).first(), first);
    app.managers->qlab().setEnabled(false);
    ASSERT_TRUE(test::waitUntil([&] { return !names(tab->inbound()).contains(QStringLiteral("QLab Reply")); }));

    // Check ports: busy until the lookups come back from their queue; no
    // conflict, no banner.
    ASSERT_TRUE(test::waitUntil([&] { return !tab->isCheckingOwners(); }, std::chrono::seconds(60)));
    tab->checkButton()->click();
    EXPECT_TRUE(tab->isCheckingOwners());
    EXPECT_FALSE(tab->checkButton()->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !tab->isCheckingOwners(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(tab->checkButton()->isEnabled());
    EXPECT_TRUE(tab->portOwners().contains(QLatin1String("UDP:") + QString::number(tab->inbound().first().endpoint.mid(1).toInt())));
    EXPECT_EQ(tab->ownerLines(QStringLiteral("inbound")).size(), tab->inbound().size());
    EXPECT_FALSE(tab->conflictBanner()->isVisible());
}

}  // namespace AppNetworkPreferencesTest_cpp
