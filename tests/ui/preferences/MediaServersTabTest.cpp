/*
 * Works the media-server page through its widgets and checks what reaches the link manager, the
 * UDP port and the stored settings. A rig builds the manager from its own defaults file,
 * scheduler, audit log and port hub, and an Environment carries a plain pointer to that manager
 * into the page. The tests find the link's card by object name, then type or click and read both
 * the manager and the card's status back. Opening a port is waited for, while switching off is
 * checked at once.
 */
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "links/MilluminManager.h"
#include "log/OutputAuditLog.h"
#include "platform/net/UdpPortHub.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/LinkSettingsCard.h"
#include "ui/kit/DeviceCategoryTab.h"
#include "ui/preferences/DevicePreferencesPages.h"
#include "ui/preferences/StatusDot.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace MediaServersTabTest_cpp {

using namespace corvallet;

namespace {

struct MediaServersRig {
    QString folder = test::makeTempDir(QStringLiteral("mediaserverstab"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    UdpPortHub hub;
    OutputAuditLog audit;
    // Declared last so that it is destroyed first: the manager is given the addresses of members
    // above.
    std::unique_ptr<MilluminManager> millumin;
    MediaServersRig()
    {
        audit.setLogHandler([](const QString&, const QString&) {});
        millumin = std::make_unique<MilluminManager>(MilluminManager::Environment{&defaults, &scheduler, &audit, &hub});
    }
};

// Typing ends with the field's editing finished, as leaving it does.
void enterInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    // setText does not emit editingFinished, so the signal is sent by hand; that also works on a
    // page that is never shown, where focus may not really move.
    field->setText(text);
    emit field->editingFinished();
    field->clearFocus();
}

}  // namespace

// The page is there only with a media-server link, with a tab for each.
TEST(MediaServersTab, ShowsACardForEachLinkTheApplicationHas)
{
    MediaServersRig rig;
    Environment none;
    EXPECT_FALSE(MediaServersTab::hasLinks(none));
    Environment env;
    env.millumin = rig.millumin.get();
    ASSERT_TRUE(MediaServersTab::hasLinks(env));
    MediaServersTab media(env);
    EXPECT_EQ(media.tabKeys(), QStringList{QStringLiteral("Millumin")});
    // Every link starts off.
    LinkSettingsCard* card = media.tabs()->content()->findChild<LinkSettingsCard*>(QStringLiteral("Millumin"));
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->toggle()->isChecked());
    EXPECT_EQ(card->statusText()->text(), QStringLiteral("Off"));
    EXPECT_EQ(card->statusDot()->color(), Palette::gray());
    // The test has stored no port, so this is the one used by default.
    EXPECT_EQ(card->field(QStringLiteral("Listen port"))->text(), QStringLiteral("5005"));
}

// The card writes a setting when its field is left and has the link apply it:
// switched on it listens, a port held elsewhere shows in red, a text that is
// no port changes nothing, and switched off it stops.
TEST(MediaServersTab, AMediaLinkCardAppliesWhatIsEntered)
{
    MediaServersRig rig;
    Environment env;
    env.millumin = rig.millumin.get();
    MediaServersTab media(env);
    LinkSettingsCard* card = media.tabs()->content()->findChild<LinkSettingsCard*>(QStringLiteral("Millumin"));
    ASSERT_NE(card, nullptr);
    MilluminManager& millumin = *rig.millumin;
    quint16 free = 0;
    {
        // The probe only finds a port number; its block ends at once so that it no longer holds
        // the port when the link is switched on.
        test::UdpTestSocket probe("0.0.0.0");
        free = probe.port();
    }
    QLineEdit* port = card->field(QStringLiteral("Listen port"));
    enterInto(port, QString::number(free));
    EXPECT_EQ(millumin.listenPort(), free);
    EXPECT_FALSE(millumin.isListening());  // still off

    card->toggle()->click();
    EXPECT_TRUE(millumin.enabled());
    ASSERT_TRUE(test::waitUntil([&] { return millumin.isListening(); })) << millumin.statusMessage().toStdString();
    EXPECT_EQ(card->statusText()->text(), QStringLiteral("Listening on :%1").arg(free));
    EXPECT_EQ(card->statusDot()->color(), Palette::green());

    // This socket lives to the end of the test, so its port stays taken when the running link is
    // moved to it.
    test::UdpTestSocket holder("0.0.0.0");
    enterInto(port, QString::number(holder.port()));
    ASSERT_TRUE(test::waitUntil([&] { return card->statusDot()->color() == Palette::red(); }))
        << card->statusText()->text().toStdString();
    EXPECT_TRUE(card->statusText()->text().startsWith(QStringLiteral("Port %1 in use").arg(holder.port())));

    // The refused text is replaced by the last accepted port, which is the one held elsewhere:
    // failing to open it did not undo the setting.
    enterInto(port, QStringLiteral("seventy"));
    EXPECT_EQ(port->text(), QString::number(holder.port()));
    EXPECT_EQ(millumin.listenPort(), holder.port());

    enterInto(card->field(QStringLiteral("Host")), QStringLiteral("  10.0.0.9 "));
    EXPECT_EQ(millumin.host(), QStringLiteral("10.0.0.9"));

    card->toggle()->click();
    EXPECT_FALSE(millumin.enabled());
    EXPECT_FALSE(millumin.isListening());
    EXPECT_EQ(card->statusText()->text(), QStringLiteral("Off"));
    // The settings outlive the page.
    EXPECT_EQ(rig.defaults.doubleValue(QStringLiteral("corvallet.millumin.port")), double(holder.port()));
}

}  // namespace MediaServersTabTest_cpp
