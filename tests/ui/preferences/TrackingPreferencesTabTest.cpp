/*
 * Checks the tracking preferences tab against PSN and RTTrP managers that keep their settings in a
 * temporary folder. Each test makes a rig, passes the managers it wants through an Environment and
 * builds the tab on that. It then types into a card's fields or feeds a frame to a manager, and
 * reads the result on the other side. The tab works on the rig's objects, so the rig is declared
 * first and outlives it.
 */
#include "support/TestSupport.h"
#include "tracking/PSNManager.h"
#include "tracking/RTTrPManager.h"
#include "tracking/TrackingLinkStatus.h"
#include "tracking/TrackingSettingsKeys.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/StatusDot.h"
#include "ui/preferences/TrackingPreferencesTab.h"
#include "ui/preferences/TrackingReceiverCard.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace TrackingPreferencesTabTest_cpp {

using namespace corvallet;

namespace {

// Members are built from top to bottom: defaults needs folder, link needs clock, and both managers
// take the addresses of defaults and link. Moving a member above one it uses would hand it an
// object that is not built yet.
struct TrackingTabRig {
    QString folder = test::makeTempDir(QStringLiteral("trackingtab"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualClock clock;
    TrackingLinkStatus link{clock};
    PSNManager psn{PSNManager::Environment{&defaults, nullptr, nullptr, &link}};
    RTTrPManager rttrp{RTTrPManager::Environment{&defaults, nullptr, &link}};
};

// Clearing comes first because insert() adds at the cursor and would otherwise extend the old
// value. The signal can reach the card more than once per call, so compare the resulting value,
// not the number of changes.
void typeInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->clear();
    field->insert(text);  // emits textEdited like typing does
    emit field->textEdited(field->text());
}

}  // namespace

TEST(TrackingPreferencesTab, ShowsACardPerReceiverPresent)
{
    TrackingTabRig rig;
    Environment both;
    both.psnManager = &rig.psn;
    both.rttrpManager = &rig.rttrp;
    TrackingPreferencesTab tab(both);
    ASSERT_TRUE(tab.psnCard());
    ASSERT_TRUE(tab.rttrpCard());
    EXPECT_EQ(tab.psnCard()->title(), "PSN");
    EXPECT_EQ(tab.psnCard()->toggle()->text(), "Receive PSN (PosiStageNet)");
    EXPECT_EQ(tab.rttrpCard()->toggle()->text(), "Receive RTTrP (BlackTrax)");
    EXPECT_EQ(tab.psnCard()->groupField()->text(), "236.10.10.10");
    EXPECT_EQ(tab.psnCard()->portField()->text(), "56565");
    EXPECT_EQ(tab.rttrpCard()->portField()->text(), "24002");
    EXPECT_EQ(tab.psnCard()->statusText()->text(), "Off");
    EXPECT_EQ(tab.psnCard()->statusDot()->color(), Palette::gray());

    // A manager left null means that receiver is absent, and its card accessor then returns null.
    Environment psnOnly;
    psnOnly.psnManager = &rig.psn;
    TrackingPreferencesTab single(psnOnly);
    EXPECT_TRUE(single.psnCard());
    EXPECT_FALSE(single.rttrpCard());
}

TEST(TrackingPreferencesTab, PortFieldsTakeOnlyValidPorts)
{
    struct Case {
        const char* text;
        std::optional<quint16> port;
    } cases[] = {{"24a00", 2400}, {"0", std::nullopt}, {"70000", std::nullopt}, {"", std::nullopt},
                 {"65535", 65535}, {"١٢", std::nullopt}};
    // Letters are dropped and the remaining digits are read, so 24a00 gives 2400. Zero, empty text
    // and 70000, which is above the 16-bit limit of 65535, give no port, and neither do
    // Arabic-Indic digits.
    for (const Case& c : cases)
        EXPECT_EQ(TrackingReceiverCard::portFromText(QString::fromUtf8(c.text)), c.port) << c.text;

    TrackingTabRig rig;
    Environment env;
    env.rttrpManager = &rig.rttrp;
    TrackingPreferencesTab tab(env);
    tab.show();
    typeInto(tab.rttrpCard()->portField(), QStringLiteral("24a00"));
    EXPECT_EQ(rig.rttrp.port(), 2400);
    EXPECT_EQ(rig.defaults.integerValue(QLatin1String(TrackingSettingsKeys::rttrpPort)), 2400);
    // A refused text leaves the last good port in force, here the 2400 typed before.
    typeInto(tab.rttrpCard()->portField(), QStringLiteral("70000"));
    EXPECT_EQ(rig.rttrp.port(), 2400);
    typeInto(tab.rttrpCard()->groupField(), QStringLiteral("239.1.1.1"));
    EXPECT_EQ(rig.rttrp.group(), "239.1.1.1");
}

TEST(TrackingPreferencesTab, StatusAndSourceFollowTheReceiver)
{
    // The pair holds the dot's colour first and the text second. An error message outranks
    // reception: with both flags true it still turns the dot red.
    EXPECT_EQ(TrackingReceiverCard::status(true, false, {}).second, "Listening, nothing received yet");
    EXPECT_EQ(TrackingReceiverCard::status(true, false, {}).first, Palette::orange());
    EXPECT_EQ(TrackingReceiverCard::status(true, true, {}).second, "Receiving");
    EXPECT_EQ(TrackingReceiverCard::status(true, true, "bind() failed: x").first, Palette::red());

    TrackingTabRig rig;
    Environment env;
    env.psnManager = &rig.psn;
    TrackingPreferencesTab tab(env);
    EXPECT_TRUE(tab.psnCard()->sourceLabel()->text().isEmpty());
    PSNFrame frame;
    frame.systemName = QStringLiteral("Rig");
    PSNTracker tracker;
    tracker.id = 1;
    frame.trackers.insert(1, tracker);
    // The frame goes straight into the manager, with no socket and no start. The test does not run
    // the event loop before reading the labels, so the card has to update during this call.
    rig.psn.applyFrame(frame);
    EXPECT_EQ(tab.psnCard()->sourceLabel()->text(), "Source: Rig, 1 trackers");
    EXPECT_EQ(tab.psnCard()->statusText()->text(), "Receiving");
    EXPECT_EQ(tab.psnCard()->statusDot()->color(), Palette::green());
    rig.psn.stop();
    EXPECT_EQ(tab.psnCard()->statusText()->text(), "Off");
}

}  // namespace TrackingPreferencesTabTest_cpp
