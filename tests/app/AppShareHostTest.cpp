// The addresses the running application shows crew phones come from the
// share host: on a machine whose bridge is listed first and whose default
// route leaves through Wi-Fi, the crew guide and its code name the Wi-Fi
// address, while the address lists keep every address in name order.

#include "WiredApp.h"

#include "app/menus/AppCommands.h"
#include "app/menus/AppMenuBar.h"
#include "notesserver/NotesServer.h"
#include "platform/net/ShareHost.h"
#include "support/NamespaceRerun.h"
#include "support/TestSupport.h"
#include "ui/preferences/LiveNotesPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/stagedisplay/ConnectionGuideSheet.h"
#include "ui/stagedisplay/QRCodeView.h"

#include <QAbstractButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace AppShareHostTest_cpp {

namespace {

using namespace corvallet;

constexpr const char* kLinksVariable = "CORVALLET_SHARE_HOST_LINKS";

// docker0 (a bridge, listed first by name), eth1 (no route) and wlan0 (the
// default route) are up; virbr0 is down.
const char* const kLinks =
    "ip link set lo up"
    " && ip link add docker0 type veth peer name dockerpeer && ip addr add 172.17.0.1/16 dev docker0"
    " && ip link set dockerpeer up && ip link set docker0 up"
    " && ip link add eth1 type veth peer name ethpeer && ip addr add 10.1.0.5/24 dev eth1"
    " && ip link set ethpeer up && ip link set eth1 up"
    " && ip link add wlan0 type veth peer name wlanpeer && ip addr add 192.168.1.20/24 dev wlan0"
    " && ip link set wlanpeer up && ip link set wlan0 up && ip route add default via 192.168.1.1 dev wlan0"
    " && ip link add virbr0 type veth peer name virpeer && ip addr add 192.168.122.1/24 dev virbr0";

TEST(AppShareHostNetns, TheCrewGuideAndTheAddressListsUseTheShareHost)
{
    if (!qEnvironmentVariableIsSet(kLinksVariable)) {
        const test::NamespaceRun run = test::rerunCurrentTestInNamespace(
            QStringLiteral("-n"), QStringLiteral("ip"), QString::fromLatin1(kLinks), {}, kLinksVariable,
            QStringLiteral("1"));
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    ASSERT_EQ(preferredShareHost(QString()), QStringLiteral("192.168.1.20"));

    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    NotesServer& server = app.managers->notesServer();
    server.setPort(8899);
    ASSERT_EQ(server.hostAddress(), QString());
    const QString port = QStringLiteral("8899");

    // View > "Crew Connection Guide…": the automatic address is the default
    // route's, not the bridge listed first; its code says the same.
    QAction* guide =
        app.delegate->commands()->menuBar()->action(QStringLiteral("View"), QStringLiteral("Crew Connection Guide\u2026"));
    ASSERT_NE(guide, nullptr);
    guide->trigger();
    ConnectionGuideSheet* sheet = app.delegate->connectionGuide();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->accessURL(), QStringLiteral("http://192.168.1.20:") + port);
    EXPECT_EQ(sheet->accessCode()->content(), sheet->accessURL());
    // A picked address still wins.
    sheet->setSelectedAddress(QStringLiteral("10.1.0.5"));
    EXPECT_EQ(sheet->accessURL(), QStringLiteral("http://10.1.0.5:") + port);
    sheet->reject();
    test::processEvents();

    // The Live Notes tab lists every address in name order (down ones too)
    // and its guide button opens the same share host.
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.open(PreferencesWindow::windowID()));
    ASSERT_NE(preferences, nullptr);
    preferences->selectTab(QStringLiteral("Live Notes"));
    auto* tab = qobject_cast<LiveNotesPreferencesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(tab, nullptr);
    LiveNotesLocalSubTab* form = tab->localSubTab();
    EXPECT_EQ(form->accessURLs(), (QStringList{QStringLiteral("http://172.17.0.1:") + port,
                                               QStringLiteral("http://10.1.0.5:") + port,
                                               QStringLiteral("http://192.168.122.1:") + port,
                                               QStringLiteral("http://192.168.1.20:") + port}));
    auto* guideButton = form->findChild<QAbstractButton*>(QStringLiteral("liveNotesGuide"));
    ASSERT_NE(guideButton, nullptr);
    guideButton->click();
    ConnectionGuideSheet* tabSheet = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (tabSheet = preferences->findChild<ConnectionGuideSheet*>()) != nullptr; }));
    EXPECT_EQ(tabSheet->accessURL(), QStringLiteral("http://192.168.1.20:") + port);
    tabSheet->reject();
    test::processEvents();
}

}  // namespace

}  // namespace AppShareHostTest_cpp
