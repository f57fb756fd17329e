// The network services rows from snapshots of the managers: the rows that
// are always there, the first rule that holds for a status and its text,
// the conflict test, the LAN address and the activity pulse.

#include "preferences/NetworkRows.h"

#include <gtest/gtest.h>

#include <functional>

namespace NetworkRowsTest_cpp {

using namespace corvallet;

namespace {

// Each test fills a NetworkSnapshot by hand, has it turned into inbound and outbound rows or an
// address text, and compares what a user would read. No manager runs and no socket is opened.
// Times are counted from this fixed moment, which is passed in as the current time, so limits such
// as 12 s and 700 ms can be tested to the millisecond.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-04-01T20:00:00Z"), Qt::ISODate);

// Searches in list order and gives the first row with that name, or null when there is none, which
// is how a hidden row is detected.
const NetRow* row(const QList<NetRow>& rows, const QString& name)
{
    for (const NetRow& candidate : rows) {
        if (candidate.name == name)
            return &candidate;
    }
    return nullptr;
}

// Keeps the order of the rows, so comparing with a list checks order as well as presence.
QStringList names(const QList<NetRow>& rows)
{
    QStringList result;
    for (const NetRow& r : rows)
        result.append(r.name);
    return result;
}

}  // namespace

TEST(NetworkRows, NothingEnabledStillListsTheOSCRows)
{
    const NetworkSnapshot nothing;
    EXPECT_EQ(names(inboundRows(nothing, kNow)), (QStringList{QStringLiteral("OSC Cue Input"), QStringLiteral("OSC Remote Control")}));
    const QList<NetRow> out = outboundRows(nothing);
    ASSERT_EQ(names(out), QStringList{QStringLiteral("OSC Console Output")});
    // An unset port is printed as 0 and does not hide the row or leave its endpoint empty.
    EXPECT_EQ(out[0].endpoint, QStringLiteral(":0"));
    EXPECT_EQ(out[0].status, NetStatus::idle);
    // A dash stands for an address that is not known.
    EXPECT_EQ(lanAddressText(nothing), QStringLiteral("\u2014"));
}

// Several cases set fields that satisfy more than one rule at once; the expected status and detail
// show which rule comes first. Changing the order of the rules should therefore fail here even if
// each rule still works alone.
TEST(NetworkRows, EachRowTakesTheFirstRuleThatHolds)
{
    using Edit = std::function<void(NetworkSnapshot&)>;
    // Fields a case does not set keep their defaults. The cue window excludes its end: 11900 ms
    // ago is live, 12000 ms ago is pending. A collision on port 0, the value of an unset port,
    // does not put the Companion row in error.
    const struct {
        const char* what;
        Edit edit;
        const char* name;
        NetStatus status;
        const char* detail;
        const char* endpoint;  // empty: not checked
    } cases[] = {
        {"console by host", [](NetworkSnapshot& s) { s.osc.detectedConsoleHost = QStringLiteral("10.0.0.5");
             // This cue is 60 s old, far past the 12 s limit, yet the row is live: a detected
             // console host is enough, and its address goes into the detail.
             s.osc.lastCueMessageTime = kNow.addSecs(-60); }, "OSC Cue Input", NetStatus::live, "Receiving cues from 10.0.0.5", ":8000"},
        {"cue 11.9 s ago", [](NetworkSnapshot& s) { s.osc.cueInputListening = true; s.osc.lastCueMessageTime = kNow.addMSecs(-11900); },
         "OSC Cue Input", NetStatus::live, "Receiving cues", ""},
        {"cue 12 s ago", [](NetworkSnapshot& s) { s.osc.cueInputListening = true; s.osc.lastCueMessageTime = kNow.addSecs(-12); },
         "OSC Cue Input", NetStatus::pending, "Listening, no cues yet", ""},
        {"cue input down", [](NetworkSnapshot& s) { s.osc.cueInputStatusMessage = QStringLiteral("Port 8000 in use"); },
         "OSC Cue Input", NetStatus::idle, "Port 8000 in use", ""},
        {"cue input conflict", [](NetworkSnapshot& s) { s.osc.detectedConsoleHost = QStringLiteral("x"); s.collisions = {8000}; },
         "OSC Cue Input", NetStatus::error, "Port conflict", ""},
        {"cue input port held by another program", [](NetworkSnapshot& s) {
             // In the "cue input down" case a status message becomes the detail of an idle row.
             // Here port 8000 is also held elsewhere, and that rule wins over the message and
             // makes the row an error.
             s.osc.cueInputStatusMessage = QStringLiteral("Port 8000 is already in use."); s.heldElsewhere = {8000}; },
         "OSC Cue Input", NetStatus::error, "Port conflict: another program holds it", ""},
        {"remote control port held by another program", [](NetworkSnapshot& s) { s.heldElsewhere = {8001}; },
         "OSC Remote Control", NetStatus::error, "Port conflict: another program holds it", ""},
        {"remote control up", [](NetworkSnapshot& s) { s.osc.remoteControlListening = true; },
         "OSC Remote Control", NetStatus::live, "Listening", ":8001"},
        {"remote control down", [](NetworkSnapshot&) {}, "OSC Remote Control", NetStatus::idle, "Not listening", ""},
        {"qlab reply waiting", [](NetworkSnapshot& s) { s.qlab.enabled = true; s.qlab.statusMessage = QStringLiteral("Looking"); },
         "QLab Reply", NetStatus::pending, "Looking", ":53001"},
        {"notes, one device", [](NetworkSnapshot& s) { s.notes.enabled = true; s.notes.port = 8888; s.notes.listening = true;
             // One client reads "1 device", zero reads "0 devices". Live Notes is live as soon as
             // it listens, while Stage Display stays pending until a viewer connects.
             s.notes.connectedClients = 1; s.notes.hostAddress = QStringLiteral("192.168.1.20"); },
         "Live Notes", NetStatus::live, "1 device connected", "192.168.1.20:8888"},
        {"notes, no device", [](NetworkSnapshot& s) { s.notes.enabled = true; s.notes.port = 8888; s.notes.listening = true; },
         "Live Notes", NetStatus::live, "0 devices connected", "\u2014:8888"},
        {"notes starting", [](NetworkSnapshot& s) { s.notes.enabled = true; s.notes.port = 8888; },
         "Live Notes", NetStatus::pending, "Starting\u2026", ""},
        {"stage display, no viewer", [](NetworkSnapshot& s) { s.stageDisplay.enabled = true; s.stageDisplay.port = 8080;
             s.stageDisplay.listening = true; s.stageDisplay.hostAddress = QStringLiteral("0.0.0.0"); },
         "Stage Display", NetStatus::pending, "Listening, no viewers yet", "\u2014:8080"},
        {"stage display, three viewers", [](NetworkSnapshot& s) { s.stageDisplay.enabled = true; s.stageDisplay.port = 8080;
             s.stageDisplay.listening = true; s.stageDisplay.connectedClients = 3; },
         "Stage Display", NetStatus::live, "3 viewers connected", ""},
        {"stage display starting", [](NetworkSnapshot& s) { s.stageDisplay.enabled = true; s.stageDisplay.port = 8080; },
         "Stage Display", NetStatus::idle, "Starting\u2026", ""},
        {"stage display conflict", [](NetworkSnapshot& s) { s.stageDisplay.enabled = true; s.stageDisplay.port = 8080;
             // Without the collision this is the snapshot of the "starting" case, which is idle.
             // Port 8080 in the collisions is all that turns it into an error.
             s.collisions = {8080}; }, "Stage Display", NetStatus::error, "Port conflict", ""},
        {"sACN error wins", [](NetworkSnapshot& s) { s.timecode.sacnEnabled = true; s.timecode.sacnReceiving = true;
             // Receiving, an error text and a collision on the row's own port all hold here. The
             // detail is the error text, so it ranks above the other two.
             s.timecode.sacnError = QStringLiteral("No interface"); s.collisions = {5568}; },
         "sACN Timecode", NetStatus::error, "No interface", ":5568"},
        {"sACN receiving", [](NetworkSnapshot& s) { s.timecode.sacnEnabled = true; s.timecode.sacnReceiving = true;
             // The universe is written without digit grouping.
             s.timecode.sacnUniverse = 63999; s.timecode.sacnTimecode = QStringLiteral("01:00:00:00"); },
         "sACN Timecode", NetStatus::live, "Universe 63999 \u00b7 01:00:00:00", ""},
        {"Art-Net listening, port claimed twice", [](NetworkSnapshot& s) { s.timecode.artnetEnabled = true;
             // A collision on the row's own port leaves Art-Net pending, unlike Stage Display,
             // where it is an error.
             s.timecode.artnetListening = true; s.collisions = {6454}; },
         "Art-Net Timecode", NetStatus::pending, "Listening", ":6454"},
        {"TheatreMix without version", [](NetworkSnapshot& s) { s.theatreMix.enabled = true; s.theatreMix.connected = true;
             // With no version the detail is just "Online", with no trailing separator.
             s.theatreMix.host = QStringLiteral("10.0.0.9"); s.theatreMix.port = 32000; },
         "TheatreMix", NetStatus::live, "Online", "10.0.0.9:32000"},
        {"TheatreMix with version", [](NetworkSnapshot& s) { s.theatreMix.enabled = true; s.theatreMix.connected = true;
             // The snapshot holds the bare number; the row adds the dot and the "v".
             s.theatreMixVersion = QStringLiteral("3.2"); }, "TheatreMix", NetStatus::live, "Online \u00b7 v3.2", ""},
        {"Companion connecting", [](NetworkSnapshot& s) { s.companion.enabled = true; s.collisions = {0}; },
         "Companion Variables", NetStatus::pending, "Connecting\u2026", ":0"},
        {"Companion feedback", [](NetworkSnapshot& s) { s.osc.companionFeedbackEnabled = true;
             // UDP sends nothing back to confirm delivery, so the row stays idle even with
             // feedback enabled and a full address.
             s.osc.companionFeedbackHost = QStringLiteral("127.0.0.1"); s.osc.companionFeedbackPort = 8002; },
         "Companion Feedback", NetStatus::idle, "Publishing /corvallet/state/* (UDP, no delivery confirmation)", "127.0.0.1:8002"},
        {"NDI selected", [](NetworkSnapshot& s) { s.ndi.selectedSourceName = QStringLiteral("CAM (Main)"); },
         "NDI Source", NetStatus::pending, "Selected, not connected", "CAM (Main)"},
    };
    for (const auto& c : cases) {
        // The same checks run for every case, so the trace tells which one failed.
        SCOPED_TRACE(c.what);
        // A fresh snapshot each time keeps one case's edits out of the next.
        NetworkSnapshot snapshot;
        c.edit(snapshot);
        // Both lists are joined so a case need not say which side its row is on.
        const QList<NetRow> rows = inboundRows(snapshot, kNow) + outboundRows(snapshot);
        const NetRow* found = row(rows, QString::fromUtf8(c.name));
        // A null here would be dereferenced below, so the test stops at once and later cases do
        // not run.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->status, c.status);
        // The expected texts hold non-ASCII characters such as the ellipsis and middle dot, so
        // they are read as UTF-8.
        EXPECT_EQ(found->detail, QString::fromUtf8(c.detail));
        // Tests the first character: an empty string starts with its terminator and skips the
        // check.
        if (*c.endpoint) {
            EXPECT_EQ(found->endpoint, QString::fromUtf8(c.endpoint));
        }
    }
}

TEST(NetworkRows, TheNDIRowReadsInAndAnEmptyNameHidesIt)
{
    NetworkSnapshot snapshot;
    // An empty source name counts as nothing selected, so no row is made.
    snapshot.ndi.selectedSourceName = QString();
    EXPECT_EQ(row(outboundRows(snapshot), QStringLiteral("NDI Source")), nullptr);
    snapshot.ndi.selectedSourceName = QStringLiteral("CAM");
    snapshot.ndi.connected = true;
    const NetRow* ndi = row(outboundRows(snapshot), QStringLiteral("NDI Source"));
    ASSERT_NE(ndi, nullptr);
    EXPECT_EQ(ndi->direction, QStringLiteral("In"));
    EXPECT_EQ(ndi->detail, QStringLiteral("Receiving"));
    snapshot.stageDisplay.hostAddress = QStringLiteral("0.0.0.0");
    snapshot.notes.hostAddress = QStringLiteral("192.168.1.20");
    EXPECT_EQ(lanAddressText(snapshot), QStringLiteral("192.168.1.20"));
    snapshot.stageDisplay.hostAddress = QStringLiteral("10.0.0.2");
    EXPECT_EQ(lanAddressText(snapshot), QStringLiteral("10.0.0.2"));
}

TEST(NetworkRows, ADotPulsesForSevenTenthsOfASecondAfterActivity)
{
    // A row that has never had activity does not pulse.
    NetRow row;
    EXPECT_FALSE(netRowPulses(row, kNow));
    const struct {
        qint64 agoMs;
        bool pulses;
    } cases[] = {{0, true}, {699, true}, {700, false}, {-1, false}};
    for (const auto& c : cases) {
        // The pulse covers 0 to 699 ms and stops at exactly 700. An age of -1 puts the activity 1
        // ms after kNow, and a time in the future does not pulse.
        row.lastActivity = kNow.addMSecs(-c.agoMs);
        EXPECT_EQ(netRowPulses(row, kNow), c.pulses) << c.agoMs;
    }
    EXPECT_EQ(netStatusLegend(NetStatus::pending), QStringLiteral("Enabled, unconfirmed"));
}

}  // namespace NetworkRowsTest_cpp
