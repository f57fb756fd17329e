// What the inputs read from a message on their own queues for its routing:
// the same text, chatter, note address and command the routing on the main
// thread worked out from the message itself.

#include "osc/OSCControlParser.h"
#include "osc/OSCRoutedMessage.h"

#include <gtest/gtest.h>

namespace OSCRoutedMessageTest_cpp {

using namespace corvallet;
using A = OSCArgument;

namespace {

// For a chatter case the text, note and command fields are not compared, so their values there
// have no effect.
struct Case {
    const char* name;
    OSCPacket message;
    const char* text;
    bool chatter;
    bool note;
    bool command;
};

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class RoutedMessage : public ::testing::TestWithParam<Case> {};

TEST_P(RoutedMessage, CarriesWhatItsRoutingReadsFromIt)
{
    const Case& c = GetParam();
    const OSCRoutedMessage routed(c.message);
    EXPECT_EQ(routed.packet, c.message);
    EXPECT_EQ(routed.faderChatter, c.chatter);
    // Chatter is checked up to here; the fields below are compared for other messages.
    if (c.chatter)
        return;
    EXPECT_EQ(routed.text, s(c.text));
    // The text keeps the sender's capitals while this is lowered: "/Corvallet/Note" gives
    // "/corvallet/note".
    EXPECT_EQ(routed.lowerAddress, c.message.address.toLower());
    EXPECT_EQ(routed.noteAddress, c.note);
    // Pins whether there is a command at all; the comparison with the parser alone would also pass
    // if both wrongly gave none.
    EXPECT_EQ(routed.command.has_value(), c.command);
    EXPECT_EQ(routed.command, OSCControlParser::parse(c.message.address, c.message.arguments));
}

// The text is the address, a blank and the arguments joined by blanks, so "/go" without arguments
// keeps its trailing blank. Floats get three decimals: 12.5 becomes "12.500". "/quicknote/nowhere"
// is a note address without a command, and "/notes" is no note address. Names become test names,
// so they must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Messages, RoutedMessage,
    ::testing::Values(
        Case{"anEosFire", {s("/eos/out/event/cue/1/5/fire"), {A::string(s("Scene 5"))}},
             "/eos/out/event/cue/1/5/fire Scene 5", false, false, false},
        Case{"noArguments", {s("/go"), {}}, "/go ", false, false, false},
        Case{"aStop", {s("/corvallet/stop"), {}}, "/corvallet/stop ", false, false, true},
        Case{"aNoteInCapitals", {s("/Corvallet/Note"), {A::string(s("Late"))}}, "/Corvallet/Note Late", false, true,
             true},
        Case{"aQuickNoteBelow", {s("/quicknote/nowhere"), {A::int32(1)}}, "/quicknote/nowhere 1", false, true,
             false},
        Case{"aNoteLookalike", {s("/notes"), {}}, "/notes ", false, false, false},
        Case{"faderChatter", {s("/gma3/x"), {A::string(s("FaderMaster 1"))}}, "", true, false, false},
        Case{"severalArguments", {s("/corvallet/ma3/cue"), {A::float32(12.5f), A::int32(4), A::string(s("Blackout"))}},
             "/corvallet/ma3/cue 12.500 4 Blackout", false, false, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace OSCRoutedMessageTest_cpp
