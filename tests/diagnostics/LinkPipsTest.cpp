// The links' indicators of the connectivity strip as snapshot tables: for
// each link state the value, colour flags, help, pulse and copy link, and
// the whole list's order and the links left out while off.
#include "diagnostics/ConnectivityPips.h"
#include "diagnostics/LinkPips.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace LinkPipsTest_cpp {

using namespace corvallet;

namespace {

// One link state: the indicator as built, then what it should hold. The last two fields have
// defaults, so rows without viewers or a link to copy leave them out.
struct Snapshot {
    const char* name;
    ConnectivityPip pip;
    const char* id;
    const char* value;
    bool online;
    bool warning;
    const char* help;
    int pulse = 0;
    const char* copyURL = nullptr;
};

// An open listener. Its status text is a marker: should it ever show up in a help text, the
// comparison fails, as the status counts only while the port isn't open.
LinkPips::Listener listening(int port)
{
    return {true, port, QStringLiteral("unused"), std::nullopt};
}

// A listener that isn't open, with the reason as its status. Empty text means that no reason is
// known, which the servers below show as starting.
LinkPips::Listener down(const char* status)
{
    return {false, 0, QString::fromUtf8(status), std::nullopt};
}

// Checks go on after a failure, so one run reports each wrong field, and the trace adds the row's
// name to the message.
void expectSnapshots(const std::vector<Snapshot>& snapshots)
{
    for (const Snapshot& s : snapshots) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.pip.id, QString::fromLatin1(s.id));
        EXPECT_EQ(s.pip.value, QString::fromUtf8(s.value));
        EXPECT_EQ(s.pip.online, s.online);
        EXPECT_EQ(s.pip.warning, s.warning);
        EXPECT_EQ(s.pip.help, QString::fromUtf8(s.help));
        EXPECT_EQ(s.pip.pulseViewers, s.pulse);
        // A null pointer in the row means that no link is offered, which is compared as an unset
        // optional and not as empty text.
        EXPECT_EQ(s.pip.copyURL, s.copyURL ? std::optional<QString>(QString::fromUtf8(s.copyURL)) : std::nullopt);
        // None of the links is marked critical, in contrast to the recording drive.
        EXPECT_FALSE(s.pip.critical);
    }
}

}  // namespace

TEST(LinkPips, ShowControlLinksAndMediaServers)
{
    // Pixera can be reached by its API, by OSC or by both. This state has the API alone; the next
    // ones are copies with one or two changes, so each row shows what that change does.
    LinkPips::Pixera apiOnly;
    apiOnly.pollEnabled = true;
    apiOnly.apiConnected = true;
    apiOnly.timelinePlaying = true;
    LinkPips::Pixera apiIdle = apiOnly;
    apiIdle.timelinePlaying = false;
    // The playing flag is still true in this copy, but with the API down it must not give "live".
    // The open OSC port takes over: the value is 8200 with no warning, and the help names the API
    // that is missing.
    LinkPips::Pixera apiDown = apiOnly;
    apiDown.apiConnected = false;
    apiDown.osc = listening(8200);
    LinkPips::Pixera oscOnly;
    oscOnly.osc = listening(8200);
    // Neither way is open, so the OSC listener's reason becomes the help and the warning is set.
    LinkPips::Pixera nothing;
    nothing.osc = down("Port 8200 is in use");

    // Here an open port isn't enough: the link counts as online by the heartbeat, which
    // `connected` stands for. The value is then the current section, or "live" when there is none.
    LinkPips::Disguise beat;
    beat.osc = listening(7401);
    beat.connected = true;
    beat.currentSection = QStringLiteral("Act 2");
    LinkPips::Disguise beatNoSection = beat;
    beatNoSection.currentSection.clear();
    // Listening without a heartbeat is a state of its own: not online, yet no warning either,
    // since the port is open and the other side may just be silent. A port that failed to open
    // does warn.
    LinkPips::Disguise noBeat;
    noBeat.osc = listening(7401);
    LinkPips::Disguise deaf;
    deaf.osc = down("Could not listen on 7401");

    // A link that is down shows an ellipsis or Offline and its reason in the help, or a standard
    // sentence where no reason is given. Values left from before don't show through: QLab offline
    // still holds the name Hamlet, and Companion offline still counts 3 variables, but neither
    // appears. The two connected Companion rows pin the singular and the plural.
    expectSnapshots({
        {"QLab with a workspace", LinkPips::qlab({true, QStringLiteral("Hamlet"), QStringLiteral("full access"), {}}),
         "QLAB", "Hamlet", true, false, "QLab · Hamlet · full access"},
        {"QLab, no workspace name", LinkPips::qlab({true, QString(), QString(), {}}), "QLAB", "Connected", true, false,
         "QLab · Connected"},
        {"QLab offline", LinkPips::qlab({false, QStringLiteral("Hamlet"), QString(), {}}), "QLAB", "Offline", false,
         true, "QLab enabled but not connected"},
        {"Millumin listening", LinkPips::millumin(listening(8000)), "MILY", "8000", true, false,
         "Millumin listening on 8000"},
        {"Millumin down", LinkPips::millumin(down("Port 8000 is in use")), "MILY", "…", false, true,
         "Port 8000 is in use"},
        {"Pixera API only, playing", LinkPips::pixera(apiOnly), "PIX", "live", true, false,
         "Pixera Native API connected"},
        {"Pixera API only, idle", LinkPips::pixera(apiIdle), "PIX", "idle", true, false, "Pixera Native API connected"},
        {"Pixera API down, OSC up", LinkPips::pixera(apiDown), "PIX", "8200", true, false,
         "Pixera API enabled but not connected"},
        {"Pixera OSC only", LinkPips::pixera(oscOnly), "PIX", "8200", true, false, "Pixera listening on 8200"},
        {"Pixera nothing", LinkPips::pixera(nothing), "PIX", "…", false, true, "Port 8200 is in use"},
        {"disguise heartbeat", LinkPips::disguise(beat), "D3", "Act 2", true, false, "disguise link live (heartbeat)"},
        {"disguise heartbeat, no section", LinkPips::disguise(beatNoSection), "D3", "live", true, false,
         "disguise link live (heartbeat)"},
        {"disguise without heartbeat", LinkPips::disguise(noBeat), "D3", "7401", false, false,
         "disguise listening on 7401 · no heartbeat"},
        {"disguise not listening", LinkPips::disguise(deaf), "D3", "…", false, true, "Could not listen on 7401"},
        {"audio console", LinkPips::audioConsole({true, QStringLiteral("Yamaha (RCP)"), {}}), "AUDIO", "Yamaha (RCP)",
         true, false, "Audio console connected"},
        {"audio console down", LinkPips::audioConsole({false, QStringLiteral("Yamaha (RCP)"), {}}), "AUDIO", "…", false,
         true, "Audio console enabled but not connected"},
        {"TheatreMix", LinkPips::theatreMix({true, {}}), "TMIX", "Online", true, false, "TheatreMix online"},
        {"TheatreMix offline", LinkPips::theatreMix({false, {}}), "TMIX", "…", false, true,
         "TheatreMix enabled but offline"},
        {"Companion", LinkPips::companion({true, 8000, 12, QString(), {}}), "COMP", "8000", true, false,
         "Companion connected · 12 variables · the dot flashes when a variable changes"},
        {"Companion, one variable", LinkPips::companion({true, 8000, 1, QString(), {}}), "COMP", "8000", true, false,
         "Companion connected · 1 variable · the dot flashes when a variable changes"},
        {"Companion offline", LinkPips::companion({false, 8000, 3, QString(), {}}), "COMP", "Offline", false, true,
         "Companion not connected"},
        {"Companion refused", LinkPips::companion({false, 8000, 0, QStringLiteral("Connection refused"), {}}), "COMP",
         "Offline", false, true, "Connection refused"},
    });
    // The heartbeat's time wins over the last message's.
    beat.lastBeat = QDateTime(QDate(2026, 12, 19), QTime(20, 0, 1));
    // The last message is one second older than the heartbeat set above, so the two can be told
    // apart in the result.
    beat.osc.activityAt = QDateTime(QDate(2026, 12, 19), QTime(20, 0, 0));
    EXPECT_EQ(LinkPips::disguise(beat).activityAt, beat.lastBeat);
    // With no heartbeat time set, the time of the last message is used.
    noBeat.osc.activityAt = beat.osc.activityAt;
    EXPECT_EQ(LinkPips::disguise(noBeat).activityAt, noBeat.osc.activityAt);
}

TEST(LinkPips, ServersCloudStreamsAndTracking)
{
    // The leaver's time in the cloud help is written by the default locale, so it is fixed here to
    // read 19:05 and put back at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    // Fills each part of the cloud help: the link first, then a line with those present, then one
    // for each person who left, with the time.
    LinkPips::Cloud withCode;
    withCode.online = true;
    withCode.sessionCode = QStringLiteral("LEAR-26");
    withCode.webHost = QStringLiteral("www.corvallet.app");
    withCode.presenceNames = {QStringLiteral("Ana"), QStringLiteral("Ben")};
    withCode.recentlyLeft = {{QStringLiteral("Cy"), QDateTime(QDate(2026, 12, 19), QTime(19, 5))}};
    // The link can be copied while the cloud is offline. The code holds a slash and a space, which
    // are escaped in the copied address, A%2FB%20C, but stay readable in the help. Unescaped, the
    // slash would split the code into two path parts.
    LinkPips::Cloud offlineWithCode;
    offlineWithCode.sessionCode = QStringLiteral("A/B C");
    offlineWithCode.webHost = QStringLiteral("www.corvallet.app");
    // Online without a code there is nothing to copy, so the value is the word online and the help
    // is the status message.
    LinkPips::Cloud noCode;
    noCode.online = true;
    noCode.statusMessage = QStringLiteral("Signed in, no show code");
    // Neither online nor a code nor a message, so the help falls back to naming the host it is
    // connecting to.
    LinkPips::Cloud connecting;
    connecting.webHost = QStringLiteral("www.corvallet.app");

    // The state says streaming but an error is present, and the error wins: the value is "error",
    // the link is not online and its text is the help.
    LinkPips::SRT srtError{LinkPips::SRT::State::streaming, QStringLiteral("Console went away"), 9710, 4.5e6};
    // While streaming the value is the bit rate, 4.5e6 as 4.5M; while listening it is the port,
    // 9710. Listening alone still warns, because no console is connected.
    LinkPips::SRT srtStreaming{LinkPips::SRT::State::streaming, std::nullopt, 9710, 4.5e6};
    LinkPips::SRT srtListening{LinkPips::SRT::State::listening, std::nullopt, 9710, 4.5e6};

    // The three PSN states build on one another, each a copy with one more flag: enabled, then
    // listening, then data received.
    LinkPips::Tracking psnDeaf;
    psnDeaf.psnEnabled = true;
    psnDeaf.psnPort = 56565;
    // Listening with no data yet is the one row here that is online and warns at the same time:
    // the port works, but no positions arrive.
    LinkPips::Tracking psnWaiting = psnDeaf;
    psnWaiting.psnListening = true;
    LinkPips::Tracking psnData = psnWaiting;
    psnData.hasReceived = true;
    LinkPips::Tracking rttrpOnly;
    rttrpOnly.rttrpEnabled = true;
    rttrpOnly.rttrpPort = 24220;
    rttrpOnly.rttrpListening = true;
    rttrpOnly.psnListening = true;  // PSN off: its listener does not count
    rttrpOnly.hasReceived = true;

    // The pulse follows the number of viewers, so the rows without viewers leave it at 0. Viewer
    // names go on a second help line and are left out when unknown. PSN and RTTrP share one
    // indicator: the id stays PSN, and with RTTrP alone the value is its port, 24220.
    expectSnapshots({
        {"stage display, one viewer", LinkPips::stageDisplay({listening(3100), 1, {}}), "LIVE", "3100", true, false,
         "Stage Display · 1 viewer watching", 1},
        {"stage display, two viewers", LinkPips::stageDisplay({listening(3100), 2, {}}), "LIVE", "3100", true, false,
         "Stage Display · 2 viewers watching", 2},
        {"stage display, none", LinkPips::stageDisplay({listening(3100), 0, {}}), "LIVE", "3100", true, false,
         "Stage Display active on port 3100"},
        {"stage display starting", LinkPips::stageDisplay({down(""), 0, {}}), "LIVE", "…", false, true,
         "Stage Display starting…"},
        {"stage display failed", LinkPips::stageDisplay({down("Port 3100 is in use"), 0, {}}), "LIVE", "…", false, true,
         "Port 3100 is in use"},
        {"live notes with names", LinkPips::liveNotes({listening(8080), 2, {QStringLiteral("Ana"), QStringLiteral("Ben")}}),
         "NOTES", "8080", true, false, "Live Notes · 2 viewers connected\nAna, Ben", 2},
        {"live notes, one unnamed", LinkPips::liveNotes({listening(8080), 1, {}}), "NOTES", "8080", true, false,
         "Live Notes · 1 viewer connected", 1},
        {"live notes, none", LinkPips::liveNotes({listening(8080), 0, {}}), "NOTES", "8080", true, false,
         "Live Notes active on port 8080"},
        {"live notes starting", LinkPips::liveNotes({down(""), 0, {}}), "NOTES", "…", false, true,
         "Live Notes starting…"},
        {"cloud with a code", LinkPips::cloud(withCode), "CLOUD", "LEAR-26", true, false,
         "Click to copy the Live Notes link, www.corvallet.app/livenotes/LEAR-26\nAna, Ben\nCy · until 19:05", 0,
         "https://www.corvallet.app/livenotes/LEAR-26"},
        {"cloud offline, odd code", LinkPips::cloud(offlineWithCode), "CLOUD", "…", false, true,
         "Click to copy the Live Notes link, www.corvallet.app/livenotes/A/B C", 0,
         "https://www.corvallet.app/livenotes/A%2FB%20C"},
        {"cloud online, no code", LinkPips::cloud(noCode), "CLOUD", "online", true, false, "Signed in, no show code"},
        {"cloud connecting", LinkPips::cloud(connecting), "CLOUD", "…", false, true,
         "Cloud Live Notes, connecting to www.corvallet.app…"},
        {"SRT error while streaming", *LinkPips::srt(srtError), "SRT", "error", false, true, "Console went away"},
        {"SRT streaming", *LinkPips::srt(srtStreaming), "SRT", "4.5M", true, false, "Console connected, streaming", 1},
        {"SRT listening", *LinkPips::srt(srtListening), "SRT", "9710", false, true,
         "Listening on port 9710, waiting for a console"},
        {"PSN not listening", *LinkPips::tracking(psnDeaf), "PSN", "…", false, true,
         "Position tracking is on but not listening"},
        {"PSN without data", *LinkPips::tracking(psnWaiting), "PSN", "56565", true, true,
         "Listening on port 56565, no position data yet"},
        {"PSN receiving", *LinkPips::tracking(psnData), "PSN", "56565", true, false,
         "Receiving position data on port 56565"},
        {"RTTrP only", *LinkPips::tracking(rttrpOnly), "PSN", "24220", true, false,
         "Receiving position data on port 24220"},
    });
    // An idle stream has no indicator unless an error is waiting to be read; the same state with a
    // message does give one. Tracking has none while both protocols are off.
    EXPECT_FALSE(LinkPips::srt({LinkPips::SRT::State::idle, std::nullopt, 9710, 4.5e6}));
    EXPECT_TRUE(LinkPips::srt({LinkPips::SRT::State::idle, QStringLiteral("Port in use"), 9710, 4.5e6}));
    EXPECT_FALSE(LinkPips::tracking(LinkPips::Tracking{}));
    QLocale::setDefault(QLocale::system());
}

// Every link's indicator in the strip's fixed order; a link that is off
// (its source answers none) leaves no gap, and the rack display's list
// (no drive) never holds DISK.
TEST(LinkPips, TheWholeListInItsFixedOrder)
{
    ConnectivityPips::Inputs inputs;
    // The cue input has a port but isn't listening, and its indicator is in the list all the same.
    inputs.osc.cueInputPort = 53000;
    // Wraps a finished indicator as a source. The inner lambda keeps its own copy, since it is
    // called later, when the list is built and the argument is gone.
    const auto always = [](ConnectivityPip pip) { return [pip]() -> std::optional<ConnectivityPip> { return pip; }; };
    // Sources are entered in another order than the strip shows them, COMP first here and last in
    // the result, so the order can't come from the order of entry.
    inputs.sources[QStringLiteral("COMP")] = always(LinkPips::companion({true, 8000, 2, QString(), {}}));
    inputs.sources[QStringLiteral("QLAB")] = always(LinkPips::qlab({true, QString(), QString(), {}}));
    inputs.sources[QStringLiteral("CLOUD")] = always(LinkPips::cloud({}));
    // A source that is present but answers none, as for a link that is switched off. PSN below
    // gets the same answer from the real tracking function with default input.
    inputs.sources[QStringLiteral("TMIX")] = [] { return std::optional<ConnectivityPip>(); };
    inputs.sources[QStringLiteral("PSN")] = [] { return LinkPips::tracking({}); };
    QStringList ids;
    for (const ConnectivityPip& pip : ConnectivityPips::buildPips(inputs))
        ids.append(pip.id);
    // Five sources went in and three come out, behind the cue input. The exact list also proves
    // that DISK is absent, as no drive was given.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("OSCIN"), QStringLiteral("QLAB"), QStringLiteral("CLOUD"),
                                QStringLiteral("COMP")}));
}

}  // namespace LinkPipsTest_cpp
