#include "diagnostics/ConnectionHealth.h"

#include <gtest/gtest.h>

namespace ConnectionHealthTest_cpp {

using namespace corvallet;

TEST(ConnectionHealth, RowsRightAfterLaunchAndWhileConnected)
{
    using Row = ConnectionHealthRow;
    const QList<ConnectionHealthSection> idle = connectionHealthSections({});
    ASSERT_EQ(idle.size(), 3);
    EXPECT_EQ(idle[0], (ConnectionHealthSection{"Cloud session", {Row{"Show code", "\u2014", {}}, Row{"Cloud", "Offline", false}}}));
    EXPECT_EQ(idle[1], (ConnectionHealthSection{"Realtime socket", {Row{"Socket", "Down (polling fallback)", false}}}));
    EXPECT_EQ(idle[2], (ConnectionHealthSection{"LAN servers", {Row{"Stage Display", "Off", false}, Row{"Live Notes", "Off", false}}}));

    ConnectionHealthSnapshot busy;
    busy.showCode = QStringLiteral("");  // an empty code shows an empty value
    busy.cloudOnline = true;
    busy.status = QStringLiteral("Synced <b>3</b> notes");
    busy.secondsSinceCloudTraffic = 65.9;
    busy.socketConnected = true;
    busy.secondsSinceEvent = 0.4;
    busy.stageDisplay = {true, true, 8080};
    busy.liveNotes = {true, false, 8090};  // enabled, but its listener failed to open
    const QList<ConnectionHealthSection> sections = connectionHealthSections(busy);
    EXPECT_EQ(sections[0].rows, (QList<Row>{{"Show code", "", {}}, {"Cloud", "Online", true},
                                            {"Last cloud traffic", "65s ago", {}}, {"Status", "Synced <b>3</b> notes", {}}}));
    EXPECT_EQ(sections[1].rows, (QList<Row>{{"Socket", "Open (sub-second pokes)", true}, {"Last event", "0s ago", {}}}));
    EXPECT_EQ(sections[2].rows, (QList<Row>{{"Stage Display", "Listening on 8080", true},
                                            {"Live Notes", "Not listening on 8090", false}}));
    EXPECT_EQ(secondsAgoText(66.0), QStringLiteral("66s ago"));
}

}  // namespace ConnectionHealthTest_cpp
