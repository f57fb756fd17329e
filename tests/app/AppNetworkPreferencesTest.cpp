// The running application's Network tab: the rows of its listeners and
// targets, following the managers in place, and the cue input's row under
// liblo's oscsend.

#include "WiredApp.h"

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "links/QLabManager.h"
#include "osc/OSCManager.h"
#include "support/TakeTools.h"
#include "support/TestSupport.h"
#include "ui/kit/Palette.h"
#include "ui/preferences/NetworkPreferencesTab.h"
#include "ui/preferences/PreferencesView.h"
#include "ui/preferences/PreferencesWindow.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>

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

// The colour a row's status dot is painted in, read from its centre.
QColor dotColour(QWidget* row)
{
    auto* dot = row->findChild<QWidget*>(QStringLiteral("networkRowDot"));
    if (!dot)
        return {};
    const QImage picture = dot->grab().toImage();
    return picture.pixelColor(picture.width() / 2, picture.height() / 2);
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

// The application's OSC manager listening on a free port of 127.0.0.1: its
// row waits in orange until a console speaks; a cue from oscsend turns it
// green, "Receiving cues", with the message's time as its activity.
TEST(AppNetworkPreferencesPeer, ACueFromOscsendTurnsTheCueInputRowGreen)
{
    if (QStandardPaths::findExecutable(QStringLiteral("oscsend")).isEmpty())
        CORVALLET_MISSING() << "liblo's oscsend is needed";
    const int cuePort = test::freeUdpPort();
    test::WiredApp app(
        [&](UserDefaults& d) {
            d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
            d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort);
        },
        test::WiredApp::Windows::mainWindow);
    OSCManager& osc = app.managers->oscManager();
    ASSERT_TRUE(test::waitUntil([&] { return osc.isCueInputListening(); })) << osc.cueInputStatusMessage().toStdString();
    app.managers->appState().setPreferencesTab(QStringLiteral("Network"));
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.open(PreferencesWindow::windowID()));
    ASSERT_NE(preferences, nullptr);
    auto* tab = qobject_cast<NetworkPreferencesTab*>(preferences->view()->shownPage());
    ASSERT_NE(tab, nullptr);
    ASSERT_FALSE(tab->inbound().isEmpty());
    ASSERT_FALSE(tab->rowWidgets(QStringLiteral("inbound")).isEmpty());
    QWidget* row = tab->rowWidgets(QStringLiteral("inbound")).first();
    const auto cueRow = [&] { return tab->inbound().first(); };
    EXPECT_EQ(cueRow().name, QStringLiteral("OSC Cue Input"));
    EXPECT_EQ(cueRow().endpoint, QStringLiteral(":%1").arg(cuePort));
    EXPECT_EQ(cueRow().status, NetStatus::pending);
    EXPECT_EQ(cueRow().detail, QStringLiteral("Listening, no cues yet"));
    EXPECT_EQ(dotColour(row), Palette::orange());

    ASSERT_TRUE(test::oscsendText(cuePort, QStringLiteral("/eos/out/event/cue/1/7/fire"), QStringLiteral("7 Blackout")));
    ASSERT_TRUE(test::waitUntil([&] { return cueRow().status == NetStatus::live; }))
        << cueRow().detail.toStdString() << " / " << osc.lastCueMessage().toStdString();
    EXPECT_EQ(cueRow().detail, QStringLiteral("Receiving cues"));
    EXPECT_TRUE(cueRow().lastActivity.has_value());
    EXPECT_TRUE(osc.lastCueMessage().startsWith(QStringLiteral("/eos/out/event/cue/1/7/fire"))) << osc.lastCueMessage().toStdString();
    // The row's widget is the same one, its dot now green.
    EXPECT_EQ(tab->rowWidgets(QStringLiteral("inbound")).first(), row);
    ASSERT_TRUE(test::waitUntil([&] { return dotColour(row) == Palette::green(); })) << dotColour(row).name().toStdString();
}

}  // namespace AppNetworkPreferencesTest_cpp
