// The remote-control command set: address rows, words, text forms and the
// rate-limited log.

#include "osc/OSCManager.h"

#include "foundation/UserDefaults.h"
#include "model/NoteCategory.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace RemoteControlTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using A = OSCArgument;
using Cmd = OSCControlCommand;
using C = OSCControlCommand::Case;

namespace {

// Decodes as UTF-8 because the expected log lines hold an arrow outside ASCII. It stops at the
// first NUL, which is why the text-form case with a NUL character builds its string from QChar
// values instead.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// One row of the address table. An empty `expected` means the address and arguments must give no
// command at all. That differs from a command holding an empty value, such as
// setMonitorOnly(std::nullopt), which the parser must still return.
struct ParseCase {
    const char* address;
    QList<OSCArgument> arguments;
    std::optional<Cmd> expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of ParseCase. Without it a failing row would be shown as the raw bytes of the
// struct.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.address << " with " << c.arguments.size() << " argument(s)";
}

// Needs no members or set-up: the parser is a static function of OSCManager, so a row runs without
// a manager, a log or a clock.
class ParseControlCommand : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseControlCommand, GivesTheExpectedCommand)
{
    const ParseCase& c = GetParam();
    const auto command = OSCManager::parseControlCommand(s(c.address), c.arguments);
    // Has to be an ASSERT: it ends the row when just one side holds a command, so `c.expected` is
    // not dereferenced empty below. The streamed text shows which command was parsed when none was
    // wanted. When both sides are empty, the row passes here.
    ASSERT_EQ(command.has_value(), c.expected.has_value())
        << (command ? command->description().toStdString() : std::string("no command"));
    if (command) {
        // The text comparison makes a mismatch readable, as both forms are printed. The equality
        // check after it can report no more than false, but it also covers a difference that the
        // text would not show.
        EXPECT_EQ(command->description(), c.expected->description());
        EXPECT_TRUE(*command == *c.expected);
    }
}

// Makes an argument of the OSC string type, which the rows keep apart from numbers. The text "GUI"
// and the integer 0 both name an NDI source, for example, while the float 1 gives no command.
const A str(const char* t)
{
    return A::string(s(t));
}

// The rows pin rules that are easy to break. Case is ignored in addresses, so widget "Clock"
// becomes "clock", but a text argument such as "Dress" keeps its own. A word in the path beats an
// argument: /arm/toggle with "on" still toggles. Numbers may be truncated, clamped or refused:
// session number 2.9 gives 2, act -3 gives 1, stream 256 gives nothing. A path value plus an
// argument is refused for mainlist/ma3:2. GoogleTest numbers the rows by position, so a row added
// in the middle renames the tests after it.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParseControlCommand,
    ::testing::Values(
        ParseCase{"/CORVALLET/Monitor/ON", {}, Cmd::setMonitorOnly(true)},
        ParseCase{"/corvallet/monitor", {}, Cmd::setMonitorOnly(std::nullopt)},
        ParseCase{"/corvallet/monitor", {str("yes")}, Cmd::setMonitorOnly(true)},
        ParseCase{"/corvallet/monitor", {A::int32(0)}, Cmd::setMonitorOnly(false)},
        ParseCase{"/corvallet/monitor", {A::float32(0.5f)}, Cmd::setMonitorOnly(true)},
        ParseCase{"/corvallet/monitor", {A::boolean(true)}, Cmd::setMonitorOnly(std::nullopt)},
        ParseCase{"/corvallet/monitoring/off", {}, Cmd::setMonitorOnly(false)},
        ParseCase{"/arm/toggle", {str("on")}, Cmd::setOutputsArmed(std::nullopt)},
        ParseCase{"/corvallet/tctrigger/on", {}, Cmd::setTimecodeTrigger(true)},
        ParseCase{"/corvallet/tctrigger/maybe", {}, std::nullopt},
        ParseCase{"/timecode_trigger", {A::int32(1)}, Cmd::setTimecodeTrigger(true)},
        ParseCase{"/tctriggers", {}, std::nullopt},
        ParseCase{"/corvallet/ndi/source", {str("GUI")}, Cmd::setNDISource(NDIOutputSource::guiMirror)},
        ParseCase{"/ndi/source", {A::int32(0)}, Cmd::setNDISource(NDIOutputSource::corvalletLive)},
        ParseCase{"/corvallet/ndi/source", {A::float32(1)}, std::nullopt},
        ParseCase{"/lumboshow/message/set", {str("x")}, std::nullopt},
        ParseCase{"/lumboshow/play", {}, Cmd::make(C::play)},
        ParseCase{"/corvallet/message/set",
                  {str("Doors open"), str("#FF0000"), A::int32(30)},
                  Cmd::setLiveMessage(s("Doors open"), s("#FF0000"), 30.0)},
        ParseCase{"/corvallet/message/set", {str("42")}, Cmd::setLiveMessage(s("42"), std::nullopt, 42.0)},
        ParseCase{"/corvallet/message/set", {A::int32(5)}, Cmd::setLiveMessage(s("5"), std::nullopt, 5.0)},
        ParseCase{"/corvallet/message/set", {str("   ")}, std::nullopt},
        ParseCase{"/message/preset", {str(" intro ")}, Cmd::setLiveMessagePreset(s("intro"))},
        ParseCase{"/corvallet/message/clear", {}, Cmd::make(C::clearLiveMessage)},
        ParseCase{"/corvallet/quicknote/lighting", {A::int32(999)}, std::nullopt},
        ParseCase{"/corvallet/quicknote", {str("Lighting"), A::int32(1)}, std::nullopt},
        ParseCase{"/corvallet/quicknote/unknown", {A::int32(1)}, std::nullopt},
        ParseCase{"/corvallet/note/sound", {str("Check the spot")}, Cmd::recordNote(s("Check the spot"), s("sound"))},
        ParseCase{"/corvallet/note", {str("Check"), str("lx")}, Cmd::recordNote(s("Check"), s("lx"))},
        ParseCase{"/note", {str("Check")}, Cmd::recordNote(s("Check"), std::nullopt)},
        ParseCase{"/corvallet/note", {str("   ")}, std::nullopt},
        ParseCase{"/corvallet/session/type", {str("Dress")}, Cmd::setSessionType(s("Dress"))},
        ParseCase{"/corvallet/session/number", {A::float32(2.9f)}, Cmd::setSessionNumber(2)},
        ParseCase{"/corvallet/session/number", {str("0")}, std::nullopt},
        ParseCase{"/session/new", {}, Cmd::make(C::startNewSession)},
        ParseCase{"/corvallet/mainlist/ma3:2", {}, Cmd::setMainList(s("ma3:2"))},
        ParseCase{"/corvallet/mainlist/ma3:2", {A::int32(1)}, std::nullopt},
        ParseCase{"/corvallet/mainlist/a/b", {}, std::nullopt},
        ParseCase{"/corvallet/mainlist", {str("Auto")}, Cmd::setMainList(std::nullopt)},
        ParseCase{"/corvallet/mainlist", {A::float32(2.0f)}, Cmd::setMainList(s("2.000"))},
        ParseCase{"/corvallet/mainlist/auto", {}, Cmd::setMainList(std::nullopt)},
        ParseCase{"/corvallet/timewarp/layout/Side-By-Side", {}, Cmd::setTimeWarpLayout(TimeWarpLayout::side)},
        ParseCase{"/timewarp/layout", {str("picture in picture")}, Cmd::setTimeWarpLayout(TimeWarpLayout::corner)},
        ParseCase{"/timewarp/layout", {str("next")}, Cmd::setTimeWarpLayout(std::nullopt)},
        ParseCase{"/timewarp/layout", {str("wide")}, std::nullopt},
        ParseCase{"/corvallet/timecode/artnet/stream/256", {}, std::nullopt},
        ParseCase{"/corvallet/timecode/artnet/stream/7", {}, Cmd::setArtNetStream(7)},
        ParseCase{"/corvallet/timecode/artnet/stream", {str("ALL")}, Cmd::setArtNetStream(std::nullopt)},
        ParseCase{"/corvallet/timecode/artnet/stream", {str("-1")}, std::nullopt},
        ParseCase{"/corvallet/timecode/artnet/stream", {A::int32(12)}, Cmd::setArtNetStream(12)},
        ParseCase{"/corvallet/timecode/artnet/stream/any", {}, Cmd::setArtNetStream(std::nullopt)},
        ParseCase{"/corvallet/flag", {}, Cmd::dropFlag(std::nullopt)},
        ParseCase{"/flag", {str(" Check ")}, Cmd::dropFlag(s("Check"))},
        ParseCase{"/blocked/on", {}, Cmd::setLiveOutputMasked(true)},
        ParseCase{"/corvallet/mask/toggle", {}, Cmd::make(C::toggleLiveOutputMask)},
        ParseCase{"/corvallet/showstart", {str("19:30")}, Cmd::setShowStart(19, 30)},
        ParseCase{"/corvallet/showstart", {A::int32(19), A::int32(30)}, Cmd::setShowStart(19, 30)},
        ParseCase{"/corvallet/showstart", {str("7:5:0")}, std::nullopt},
        ParseCase{"/corvallet/nextshow", {}, Cmd::make(C::nextShow)},
        ParseCase{"/corvallet/showstate/act", {}, Cmd::setShowPhaseAct(1)},
        ParseCase{"/corvallet/showstate/act", {A::int32(-3)}, Cmd::setShowPhaseAct(1)},
        ParseCase{"/corvallet/showstate/interval", {A::int32(2), A::int32(900)}, Cmd::setShowPhaseInterval(2, 900.0)},
        ParseCase{"/showstate/preshow", {}, Cmd::make(C::setShowPhasePreshow)},
        ParseCase{"/corvallet/widget/clock/color", {str("ff8800")}, Cmd::setWidgetColor(s("clock"), s("#ff8800"))},
        ParseCase{"/corvallet/widget/clock/color", {str("None")}, Cmd::setWidgetColor(s("clock"), std::nullopt)},
        ParseCase{"/corvallet/widget/Clock/Show", {}, Cmd::setWidgetVisible(s("clock"), true)},
        ParseCase{"/widget/clock/toggle", {}, Cmd::toggleWidgetVisible(s("clock"))},
        ParseCase{"/corvallet/widget/clock", {}, std::nullopt},
        ParseCase{"/corvallet", {str("next cue")}, Cmd::make(C::nextCue)},
        ParseCase{"/", {str("play")}, Cmd::make(C::play)},
        ParseCase{"/foo/play", {}, std::nullopt},
        ParseCase{"/transport/play", {}, Cmd::make(C::play)},
        ParseCase{"/corvallet/transport/play", {}, std::nullopt},
        ParseCase{"/corvallet/ma3/cue", {str("Stop")}, Cmd::make(C::stop)},
        ParseCase{"/corvallet/ma3/cue", {str("2")}, std::nullopt},
        ParseCase{"play", {}, Cmd::make(C::play)},
        ParseCase{"/corvallet/", {str("record")}, Cmd::make(C::record)},
        ParseCase{"/corvallet/dvr/off", {}, Cmd::make(C::exitTimeshift)},
        ParseCase{"/dvr/off", {}, std::nullopt},
        ParseCase{"/corvallet/next_timecode_segment", {}, std::nullopt},
        ParseCase{"/corvallet/previous_timecode_segment", {}, std::nullopt},
        ParseCase{"/corvallet/toggle_loop", {}, std::nullopt},
        ParseCase{"/corvallet/next_tc_segment", {}, Cmd::make(C::nextTimecodeSegment)},
        ParseCase{"/corvallet/play/now", {}, Cmd::make(C::play)},
        ParseCase{"/control/back", {A::float32(2.5f)}, Cmd::back(2.5)}));

// Input for the word parser alone: the words arrive already split, with no address or prefix. An
// empty `expected` again means no command.
struct WordsCase {
    QStringList words;
    QList<OSCArgument> arguments;
    std::optional<Cmd> expected;
};

// Calls fromWords directly, past the address handling, so the words must already be in lower case:
// "NEXT_CUE" gives nothing here. For back and forward, a value that does not read as seconds is
// passed over for the next one: "x" with the argument "7" gives 7, and an infinite float followed
// by 3 gives 3. When none reads, back falls to 5.
TEST(OSCControlWords, Table)
{
    const QList<WordsCase> cases{
        {{"next", "cue"}, {}, Cmd::make(C::nextCue)},
        {{"next"}, {}, std::nullopt},
        {{"next", "show"}, {}, std::nullopt},
        {{"prev", "note"}, {}, Cmd::make(C::previousNote)},
        {{"latest", "recording", "play"}, {}, Cmd::latestRecording(true)},
        {{"latest", "recording", "stop"}, {}, Cmd::latestRecording(false)},
        {{"latest"}, {}, std::nullopt},
        {{"dvr"}, {}, Cmd::make(C::enterTimeshift)},
        {{"dvr", "off"}, {}, Cmd::make(C::exitTimeshift)},
        {{"timewarp", "on"}, {}, Cmd::make(C::enterTimeshift)},
        {{"loop"}, {}, Cmd::make(C::toggleLoop)},
        {{"loop", "toggle"}, {}, Cmd::make(C::toggleLoop)},
        {{"loop", "start"}, {}, Cmd::make(C::enableLoop)},
        {{"mask", "show"}, {}, Cmd::setLiveOutputMasked(true)},
        {{"mask", "hide"}, {}, Cmd::setLiveOutputMasked(false)},
        {{"blocked"}, {}, Cmd::make(C::toggleLiveOutputMask)},
        {{"zoom"}, {}, std::nullopt},
        {{"zoom", "+"}, {}, Cmd::make(C::zoomIn)},
        {{"back"}, {}, Cmd::back(5)},
        {{"back", "10"}, {}, Cmd::back(10)},
        {{"forward"}, {A::float32(2.5f)}, Cmd::forward(2.5)},
        {{"fwd", "x"}, {str("7")}, Cmd::forward(7)},
        {{"back", "x"}, {A::int32(2)}, Cmd::back(2)},
        // Non-finite seconds never reach the handler: they do not read.
        {{"back", "inf"}, {}, Cmd::back(5)},
        {{"forward", "nan"}, {A::float32(std::numeric_limits<float>::infinity()), A::int32(3)}, Cmd::forward(3)},
        {{"go", "loop-in"}, {}, Cmd::make(C::goLoopIn)},
        {{"set", "out"}, {}, Cmd::make(C::setLoopOut)},
        {{"goto_loop_out"}, {}, Cmd::make(C::goLoopOut)},
        {{"unmask"}, {}, Cmd::setLiveOutputMasked(false)},
        {{"next_timecode_segment"}, {}, std::nullopt},
        {{"previous_timecode_segment"}, {}, std::nullopt},
        {{"toggle_loop"}, {}, std::nullopt},
        {{"nextnote"}, {}, std::nullopt},
        {{"transport"}, {}, std::nullopt},
        {{"next_tc_segment"}, {}, Cmd::make(C::nextTimecodeSegment)},
        {{"NEXT_CUE"}, {}, std::nullopt},
        {{}, {}, std::nullopt},
    };
    // All cases share one test body, so the joined words are streamed into the checks to tell
    // which case failed.
    for (const auto& c : cases) {
        const auto got = Cmd::fromWords(c.words, c.arguments);
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.words.join(u' ').toStdString();
        // The check above is an EXPECT and lets the loop go on after a mismatch, so both sides are
        // tested again before they are dereferenced.
        if (got && c.expected) {
            EXPECT_EQ(got->description(), c.expected->description()) << c.words.join(u' ').toStdString();
        }
    }
}

// The control log writes this text after its arrow, so a change here changes the log as well. An
// optional parameter is shown wrapped or as nil, a plain one bare: compare
// setMonitorOnly(Optional(true)) with setLiveOutputMasked(true). Whole seconds keep a decimal, 5
// becoming 5.0. Quotes, backslashes and control characters are escaped, so a tab or newline in a
// text cannot break the line.
TEST(OSCControlCommandText, TextForms)
{
    const QList<std::pair<Cmd, const char*>> cases{
        {Cmd::make(C::play), "play"},
        {Cmd::forward(5), "forward(seconds: 5.0)"},
        {Cmd::back(2.5), "back(seconds: 2.5)"},
        {Cmd::setShowPhaseInterval(2, std::nullopt), "setShowPhaseInterval(number: 2, duration: nil)"},
        {Cmd::setSessionNumber(3), "setSessionNumber(3)"},
        {Cmd::setLiveOutputMasked(true), "setLiveOutputMasked(true)"},
        {Cmd::setMonitorOnly(true), "setMonitorOnly(Optional(true))"},
        {Cmd::setArtNetStream(12), "setArtNetStream(Optional(12))"},
        {Cmd::setNDISource(NDIOutputSource::guiMirror), "setNDISource(Corvallet.NDIOutputSource.guiMirror)"},
        {Cmd::setTimeWarpLayout(TimeWarpLayout::side), "setTimeWarpLayout(Optional(Corvallet.TimeWarpLayout.side))"},
        {Cmd::recordNote(s("Check the spot"), s("sound")),
         "recordNote(text: \"Check the spot\", department: Optional(\"sound\"))"},
        {Cmd::setSessionType(QStringLiteral("a\"b\\c'd\te\nf") + QChar(1) + QChar(0)),
         "setSessionType(\"a\\\"b\\\\c\\'d\\te\\nf\\u{01}\\0\")"},
        {Cmd::setLiveMessage(s("Hi"), std::nullopt, 30.0),
         "setLiveMessage(text: \"Hi\", colorHex: nil, duration: Optional(30.0))"},
    };
    for (const auto& [command, text] : cases)
        EXPECT_EQ(command.description(), s(text));
}

// The groups are narrower than their names suggest: clearing the loop counts as playback, while
// stop and record do not.
TEST(OSCControlCommand, PlaybackAndSessionCommands)
{
    EXPECT_TRUE(Cmd::latestRecording(true).isPlaybackCommand());
    EXPECT_TRUE(Cmd::make(C::clearLoop).isPlaybackCommand());
    EXPECT_FALSE(Cmd::make(C::stop).isPlaybackCommand());
    EXPECT_FALSE(Cmd::make(C::record).isPlaybackCommand());
    EXPECT_TRUE(Cmd::make(C::startNewSession).isSessionCommand());
    EXPECT_TRUE(Cmd::setSessionNumber(2).isSessionCommand());
    EXPECT_FALSE(Cmd::setMonitorOnly(true).isSessionCommand());
}

// The scheduler, the defaults and the ports are declared before the manager because its options
// hold pointers to them. Members are destroyed in reverse order, so these three outlive the
// manager.
struct ControlFixture : ::testing::Test {
    ManualScheduler scheduler;
    // The log's window runs on the scheduler's clock; moving only the clock
    // leaves the window's scheduled summary to the next line.
    ManualClock& clock = scheduler.manualClock();
    // Settings go to a file in a temporary directory, which keeps the tests off the user's own
    // settings.
    UserDefaults defaults{test::makeTempDir() + QStringLiteral("/defaults.json")};
    PortRegistry ports;
    std::unique_ptr<OSCManager> manager;
    QStringList lines;
    QList<Cmd> commands;

    // GoogleTest builds a new fixture for each test, so the manager and its count of logged lines
    // start afresh. The log and the command handler are both attached before a test sends
    // anything.
    void SetUp() override
    {
        OSCManager::Options options;
        options.scheduler = &scheduler;
        options.defaults = &defaults;
        options.ports = &ports;
        manager = std::make_unique<OSCManager>(options);
        manager->setControlLog([this](const QString& line) { lines.append(line); });
        // Connected without a context object, the lambda runs directly inside the emit. `commands`
        // is therefore filled by the time handleControlMessage returns, and the tests need no
        // event loop.
        QObject::connect(manager.get(), &OSCManager::commandReceived, [this](const Cmd& c) {
            // The log line is written before the hand-over.
            EXPECT_FALSE(lines.isEmpty());
            commands.append(c);
        });
    }
};

// Indexes count from one, but 0 also gives the first note. With three notes, 2 gives "Focus" and 3
// gives "Colour", while 4 and -1 give no command. The department may come from the path or as the
// first argument, with the index then as text.
TEST_F(ControlFixture, QuickNotesReadTheProjectListsAndIndexFromOne)
{
    // These lists are static and shared by the whole test process, not held by the fixture, so the
    // test empties them again at its end.
    DepartmentTables::setQuickNotes({{QStringLiteral("lighting"), {s("Spot late"), s("Focus"), s("Colour")}}});
    const QList<std::tuple<const char*, QList<OSCArgument>, std::optional<QString>>> cases{
        {"/corvallet/quicknote/lighting", {A::int32(2)}, s("Focus")},
        {"/corvallet/quicknote/lighting", {A::int32(0)}, s("Spot late")},
        {"/corvallet/quicknote/lighting", {A::int32(3)}, s("Colour")},
        {"/corvallet/quicknote/lighting", {A::int32(4)}, std::nullopt},
        {"/corvallet/quicknote/lighting", {A::int32(-1)}, std::nullopt},
        {"/quicknote", {str("lighting"), str("2")}, s("Focus")},
    };
    for (const auto& [address, arguments, text] : cases) {
        const auto c = OSCManager::parseControlCommand(s(address), arguments);
        ASSERT_EQ(c.has_value(), text.has_value()) << address;
        if (c) {
            EXPECT_EQ(*c, Cmd::recordNote(*text, s("lighting")));
        }
    }
    // The built-in list when the project has none for the department.
    const auto sound = OSCManager::parseControlCommand(s("/quicknote/sound"), {str("1")});
    ASSERT_TRUE(sound);
    // Index "1" is entry 0 of the built-in list. QList::value returns an empty string for a
    // missing entry instead of reading out of range.
    EXPECT_EQ(sound->text, defaultQuickNotes(NoteCategory::sound).value(0));
    // Restores the built-in lists for the tests that run after this one in the same process.
    DepartmentTables::setQuickNotes({});
}

// The third argument is the text the log shows before the arrow, passed apart from the address and
// arguments. The last one decides whether an unrecognised message is logged; the return value
// tells whether a command was found.
TEST_F(ControlFixture, HandOverLogsTheCommandThenCallsTheHandler)
{
    EXPECT_TRUE(manager->handleControlMessage(s("/corvallet/note/sound"), {str("Check the spot")},
                                              s("/corvallet/note/sound Check the spot"), true));
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(lines, QStringList{s("control: /corvallet/note/sound Check the spot \u2192 recordNote(text: \"Check "
                                   "the spot\", department: Optional(\"sound\"))")});

    lines.clear();
    EXPECT_FALSE(manager->handleControlMessage(s("/foo/bar"), {}, s("/foo/bar "), true));
    // The text passed in ends with a space and the log adds its own before the arrow, hence the
    // two spaces.
    EXPECT_EQ(lines, QStringList{s("control: /foo/bar  \u2192 not a Corvallet command, or a value it needs (such as a "
                                   "department) was not recognised; ignored")});
    lines.clear();
    // The same message with the flag off is still refused, but leaves no line.
    EXPECT_FALSE(manager->handleControlMessage(s("/foo/bar"), {}, s("/foo/bar "), false));
    EXPECT_TRUE(lines.isEmpty());
    // Still the one command from the note: neither unrecognised message reached the handler.
    EXPECT_EQ(commands.size(), 1);
}

// Traces the count through three windows. The clock moves by hand, so the borders are exact and
// the test does not sleep.
TEST_F(ControlFixture, LogIsLimitedTo25LinesASecondWithASummary)
{
    for (int i = 0; i < 27; ++i)
        manager->logControl(QStringLiteral("line ") + QString::number(i));
    ASSERT_EQ(lines.size(), 25);
    EXPECT_EQ(lines.last(), s("control: line 24"));

    // One millisecond short of the second, so this line is held back too and makes the count
    // three.
    clock.advance(999ms);
    manager->logControl(s("still the same window"));
    EXPECT_EQ(lines.size(), 25);

    // At exactly 1000 ms the window is over. The next line first brings out the summary of the
    // three held back (2 + 1), then itself, so 25 lines become 27.
    clock.advance(1ms);
    manager->logControl(s("next window"));
    ASSERT_EQ(lines.size(), 27);
    EXPECT_EQ(lines[25], s("control: 3 more messages in the last second were not logged (limit 25 a second)"));
    EXPECT_EQ(lines[26], s("control: next window"));

    // The summary does not count toward the new window's 25 lines.
    for (int i = 0; i < 30; ++i)
        manager->logControl(s("x"));
    // "next window" already took one of the 25 places, so 24 of these 30 lines pass and 6 are held
    // back. Had the summary been counted, 23 would pass.
    EXPECT_EQ(lines.size(), 27 + 24);

    // A quiet window has no summary.
    lines.clear();
    // The 6 lines held back are reported before "a", however long the pause was. Nothing was held
    // back between "a" and "b", so "b" comes without a summary.
    clock.advance(5s);
    manager->logControl(s("a"));
    clock.advance(5s);
    manager->logControl(s("b"));
    EXPECT_EQ(lines.size(), 3);  // the 6-line summary, then a, then b
    EXPECT_EQ(lines[0], s("control: 6 more messages in the last second were not logged (limit 25 a second)"));
}

// The limit applies to the text without its "control: " prefix, and the ellipsis comes on top: 400
// characters become 9 + 300 + 1 = 310 in the written line. A text of exactly 300 is left whole,
// with no ellipsis.
TEST_F(ControlFixture, LongLinesAreCutTo300Characters)
{
    manager->logControl(QString(400, QLatin1Char('a')));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], s("control: ") + QString(300, QLatin1Char('a')) + QStringLiteral("\u2026"));
    lines.clear();
    manager->logControl(QString(300, QLatin1Char('b')));
    EXPECT_EQ(lines[0], s("control: ") + QString(300, QLatin1Char('b')));
}

// All 40 messages arrive at one instant of the manual clock, so 15 of their log lines are dropped
// while each command is still handed over. The limit must stay inside the logging step and not
// decide whether the handler is called.
TEST_F(ControlFixture, ADroppedLogLineNeverDropsTheCommand)
{
    for (int i = 0; i < 40; ++i)
        manager->handleControlMessage(s("/corvallet/play"), {}, s("/corvallet/play "), true);
    EXPECT_EQ(lines.size(), 25);
    EXPECT_EQ(commands.size(), 40);
}

}  // namespace

}  // namespace RemoteControlTest_cpp
