/*
 * Compares the connection panel's sections and rows, built by `connectionHealthSections` from a
 * plain snapshot, with whole expected tables. A row holds a label, a value and an optional flag:
 * true and false are the two states of a link, unset marks a row that is only information. The
 * snapshots go from nothing in use, through a connected session, to links that are down and a
 * lighting console in several states. Since sections are compared whole, a row too many or a
 * changed order fails as well.
 */
#include "diagnostics/ConnectionHealth.h"

#include <gtest/gtest.h>

namespace ConnectionHealthTest_cpp {

using namespace corvallet;

TEST(ConnectionHealth, RowsRightAfterLaunchAndWhileConnected)
{
    using Row = ConnectionHealthRow;
    // A default snapshot gives three sections; the lighting console has none until its state is
    // known. Unused cloud links leave the flag unset, while LAN servers that are off read false.
    const QList<ConnectionHealthSection> idle = connectionHealthSections({});
    ASSERT_EQ(idle.size(), 3);
    // No cloud session: the cloud is not in use, so no red dot.
    EXPECT_EQ(idle[0], (ConnectionHealthSection{"Cloud session", {Row{"Show code", "\u2014", {}}, Row{"Cloud", "Not in use", {}}}}));
    EXPECT_EQ(idle[1], (ConnectionHealthSection{"Realtime socket", {Row{"Socket", "Not in use", {}}}}));
    EXPECT_EQ(idle[2], (ConnectionHealthSection{"LAN servers", {Row{"Stage Display", "Off", false}, Row{"Live Notes", "Off", false}}}));

    ConnectionHealthSnapshot busy;
    busy.showCode = QStringLiteral("");  // an empty code shows an empty value
    busy.cloudOnline = true;
    busy.status = QStringLiteral("Synced <b>3</b> notes");
    // Ages are cut to whole seconds, not rounded: 65.9 shows as 65s and 0.4 as 0s. The status text
    // above passes through with its tags untouched.
    busy.secondsSinceCloudTraffic = 65.9;
    busy.socketConnected = true;
    busy.secondsSinceEvent = 0.4;
    // The three values are enabled, listening and port.
    busy.stageDisplay = {true, true, 8080};
    busy.liveNotes = {true, false, 8090};  // enabled, but its listener failed to open
    const QList<ConnectionHealthSection> sections = connectionHealthSections(busy);
    // Last cloud traffic and Status appear because the snapshot has values for them; the session
    // that is down in the next test has neither and gets two rows.
    EXPECT_EQ(sections[0].rows, (QList<Row>{{"Show code", "", {}}, {"Cloud", "Online", true},
                                            {"Last cloud traffic", "65s ago", {}}, {"Status", "Synced <b>3</b> notes", {}}}));
    EXPECT_EQ(sections[1].rows, (QList<Row>{{"Socket", "Open (sub-second pokes)", true}, {"Last event", "0s ago", {}}}));
    EXPECT_EQ(sections[2].rows, (QList<Row>{{"Stage Display", "Listening on 8080", true},
                                            {"Live Notes", "Not listening on 8090", false}}));
    EXPECT_EQ(secondsAgoText(66.0), QStringLiteral("66s ago"));
}

// A session whose links are down reads red; the lighting console's cue
// input shows among the links whenever the window knows it.
TEST(ConnectionHealth, ASessionsLinksAndTheLightingConsole)
{
    using Row = ConnectionHealthRow;
    struct Case {
        const char* name;
        ConnectionHealthSnapshot snapshot;
        QList<ConnectionHealthSection> sections;
    };
    ConnectionHealthSnapshot down;
    // The show code alone makes the session count as in use, so the cloud reads Offline and the
    // socket Down instead of Not in use.
    down.showCode = QStringLiteral("ABCD");
    ConnectionHealthSnapshot listening;
    // The listener comes first, then the seconds since the last cue message: 12.7 is cut to 12s.
    listening.console = ConnectionHealthSnapshot::Console{{true, true, 8000}, 12.7};
    ConnectionHealthSnapshot quiet;
    // Enabled without an open listener reads false, and a missing age becomes None yet.
    quiet.console = ConnectionHealthSnapshot::Console{{true, false, 8000}, std::nullopt};
    ConnectionHealthSnapshot off;
    // With the input off the last cue row is left out altogether.
    off.console = ConnectionHealthSnapshot::Console{{false, false, 8000}, std::nullopt};
    // These three sections don't depend on the console, so the cases share them and differ only in
    // the part under test.
    const ConnectionHealthSection unusedCloud{"Cloud session", {Row{"Show code", "\u2014", {}}, Row{"Cloud", "Not in use", {}}}};
    const ConnectionHealthSection unusedSocket{"Realtime socket", {Row{"Socket", "Not in use", {}}}};
    const ConnectionHealthSection serversOff{"LAN servers", {Row{"Stage Display", "Off", false}, Row{"Live Notes", "Off", false}}};
    const Case cases[] = {
        {"session down", down,
         {{"Cloud session", {Row{"Show code", "ABCD", {}}, Row{"Cloud", "Offline", false}}},
          {"Realtime socket", {Row{"Socket", "Down (polling fallback)", false}}},
          serversOff}},
        {"console heard", listening,
         {unusedCloud, unusedSocket,
          {"Lighting console", {Row{"Cue input (OSC)", "Listening on 8000", true}, Row{"Last cue message", "12s ago", {}}}},
          serversOff}},
        {"console not listening", quiet,
         {unusedCloud, unusedSocket,
          {"Lighting console", {Row{"Cue input (OSC)", "Not listening on 8000", false}, Row{"Last cue message", "None yet", {}}}},
          serversOff}},
        {"console input off", off,
         {unusedCloud, unusedSocket, {"Lighting console", {Row{"Cue input (OSC)", "Off", false}}}, serversOff}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(connectionHealthSections(c.snapshot), c.sections) << c.name;
}

}  // namespace ConnectionHealthTest_cpp
