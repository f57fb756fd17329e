// The remote-control command reference: catalogue, derived parameters and
// answer validation.

#include "osc/OSCCommandEntry.h"
#include "osc/OSCManager.h"

#include <gtest/gtest.h>

namespace OSCCommandReferenceTest_cpp {

using namespace corvallet;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Finds an entry by its exact address, case included, so placeholders must be spelled as in the
// catalogue, such as "/corvallet/note/<dept>". The result refers into the list that catalogue()
// returns, so that list has to outlive the call.
const OSCCommandEntry& entry(const char* address)
{
    for (const auto& e : OSCCommandEntry::catalogue()) {
        if (e.address == s(address))
            return e;
    }
    // ADD_FAILURE marks the test failed but carries on, since gtest's fatal checks can't be used
    // in a function that returns a value. Something must therefore still be returned.
    ADD_FAILURE() << "no entry " << address;
    // Static, so that the returned reference stays valid after the call.
    static const OSCCommandEntry none;
    return none;
}

TEST(OSCCommandReference, CatalogueShape)
{
    const auto& all = OSCCommandEntry::catalogue();
    // Adding or removing a catalogue entry means changing this number too; a mismatch ends the
    // test here, before the checks below run.
    ASSERT_EQ(all.size(), 63);
    QStringList groups;
    for (const auto& e : all) {
        // Keeps each group once, in order of first appearance, so the comparison below checks the
        // order of the groups as well as their names.
        if (!groups.contains(e.group))
            groups.append(e.group);
    }
    EXPECT_EQ(groups, (QStringList{s("Transport"), s("Navigation"), s("TimeWarp (DVR)"), s("Timeline"), s("Loop"),
                                   s("Messaging & Mask"), s("Notes"), s("Show State"), s("Widget"), s("NDI"),
                                   s("Safety"), s("Lighting")}));
    int takesValue = 0;
    for (const auto& e : all)
        takesValue += e.addressTakesValue ? 1 : 0;
    EXPECT_EQ(takesValue, 2);
    EXPECT_TRUE(entry("/corvallet/mainlist").addressTakesValue);

    // Every entry without a placeholder or value is a real command, except the
    // three documented addresses the dispatcher does not accept.
    const QStringList refused{s("/corvallet/next_timecode_segment"), s("/corvallet/previous_timecode_segment"),
                              s("/corvallet/toggle_loop")};
    for (const auto& e : all) {
        // The parser is called below with no arguments, so an entry that needs one can't be tried,
        // nor can an address that still holds a placeholder such as <id>.
        if (e.address.contains(QLatin1Char('<')) || !OSCCommandEntry::parameters(e).isEmpty())
            continue;
        const bool accepted = OSCManager::parseControlCommand(e.address, {}).has_value();
        // Checks both directions: an address outside the list must be accepted, and one in it must
        // be refused. If the dispatcher starts to accept a listed address, this fails until the
        // address is taken off the list.
        EXPECT_EQ(accepted, !refused.contains(e.address)) << e.address.toStdString();
    }
}

// Labels and places run in parallel, one element for each parameter in order.
struct ParameterCase {
    const char* address;
    QStringList labels;
    QList<QChar> places;  // the argument type, or '@' for an address placeholder
};

TEST(OSCCommandReference, ParametersFollowTheNotes)
{
    // The same question can move between argument and address: quicknote asks for its department
    // as a string argument ('s'), while quicknote/<dept> takes it from the address ('@'). Both
    // then take the index as an integer argument.
    const QList<ParameterCase> cases{
        {"/corvallet/record", {}, {}},
        {"/corvallet/flag", {}, {}},
        {"/corvallet/forward", {}, {}},
        {"/corvallet/message/set", {s("Message")}, {u's'}},
        {"/corvallet/showstart", {s("Curtain time")}, {u's'}},
        {"/corvallet/quicknote", {s("Department"), s("Index")}, {u's', u'i'}},
        {"/corvallet/quicknote/<dept>", {s("Department"), s("Index")}, {u'@', u'i'}},
        {"/corvallet/note/<dept>", {s("Department"), s("Note text")}, {u'@', u's'}},
        {"/corvallet/monitor/<on|off|toggle>", {s("Monitor")}, {u'@'}},
        {"/corvallet/tctrigger/<on|off|toggle>", {s("Tctrigger")}, {u'@'}},
        {"/corvallet/widget/<id>/color", {s("Widget ID"), s("Colour")}, {u'@', u's'}},
        {"/corvallet/showstate/act", {s("Act number")}, {u'i'}},
        {"/corvallet/showstate/interval", {s("Interval number")}, {u'i'}},
        {"/corvallet/timewarp/layout", {s("View")}, {u's'}},
        {"/corvallet/ndi/source", {s("Source")}, {u's'}},
        {"/corvallet/mainlist", {s("List")}, {u'i'}},
        {"/corvallet/timecode/artnet/stream", {s("Stream")}, {u'i'}},
        {"/corvallet/message/preset", {s("Preset ID")}, {u's'}},
    };
    for (const auto& c : cases) {
        const auto parameters = OSCCommandEntry::parameters(entry(c.address));
        QStringList labels;
        QList<QChar> places;
        for (qsizetype i = 0; i < parameters.size(); ++i) {
            // Ids count from 0 across address and argument parameters together: for
            // quicknote/<dept> the department is 0 and the index is 1.
            EXPECT_EQ(parameters[i].id, i);
            labels.append(parameters[i].label());
            places.append(parameters[i].slot.place == OSCParameter::Slot::Place::address ? QChar(u'@')
                                                                                        : parameters[i].slot.type);
        }
        EXPECT_EQ(labels, c.labels) << c.address;
        EXPECT_EQ(places, c.places) << c.address;
    }
    // std::get throws if the parameter is of another kind, so this line also checks that the
    // layout is a choice. The list comparison that follows is sensitive to order.
    const auto layout = std::get<OSCChoice>(OSCCommandEntry::parameters(entry("/corvallet/timewarp/layout"))[0].kind);
    EXPECT_EQ(layout.options, (QStringList{s("full"), s("side"), s("pip"), s("next")}));
    EXPECT_EQ(OSCChoice::optionLabel(s("pip")), s("Picture in picture"));
    EXPECT_EQ(OSCChoice::optionLabel(s("on")), s("On"));
    const auto ndi = std::get<OSCChoice>(OSCCommandEntry::parameters(entry("/corvallet/ndi/source"))[0].kind);
    EXPECT_EQ(ndi.options, (QStringList{s("corvalletlive"), s("gui")}));
    const auto stream = std::get<OSCIntegerArgument>(
        OSCCommandEntry::parameters(entry("/corvallet/timecode/artnet/stream"))[0].kind);
    EXPECT_EQ(stream.fallback, 0);
    OSCCommandEntry odd;
    odd.address = s("/x");
    // The bounds are reversed, 9 down to 3. The parameter must still be an integer, but with no
    // range and a fallback of 1.
    odd.args = s("i n (9 to 3)");
    const auto n = std::get<OSCIntegerArgument>(OSCCommandEntry::parameters(odd)[0].kind);
    EXPECT_FALSE(n.range.has_value());
    EXPECT_EQ(n.fallback, 1);
}

TEST(OSCCommandReference, AnswerValidation)
{
    // Returns the parameter by value, because the list it is taken from may be a temporary that
    // ends with this statement.
    const auto first = [](const char* address, int index = 0) {
        return OSCCommandEntry::parameters(entry(address)).at(index);
    };
    // A message of nullopt means the answer is accepted; otherwise the text must match exactly.
    // The macro flag selects the stricter rules for a macro line.
    struct Case {
        OSCParameter parameter;
        const char* answer;
        bool macro;
        std::optional<QString> message;
    };
    // Whole numbers may have outer spaces and a plus sign, so " +7 " passes, but "-1" and "7.0"
    // fail. A choice is not trimmed: "on " fails. With a range, 255 passes and 256 fails, and even
    // a word gets the message naming the bounds. A comma is refused only for a macro, a double
    // quote in both cases but with different messages. A colour with five digits fails, and so
    // does the time 24:00, one minute past the last accepted 23:59.
    const QList<Case> cases{
        {first("/corvallet/mainlist"), "ma3:2", false, s("Enter a whole number.")},
        {first("/corvallet/mainlist"), "2", false, std::nullopt},
        {first("/corvallet/mainlist"), "0", false, std::nullopt},
        {first("/corvallet/mainlist"), "-1", false, s("Enter a whole number.")},
        {first("/corvallet/mainlist"), " +7 ", false, std::nullopt},
        {first("/corvallet/mainlist"), "7.0", false, s("Enter a whole number.")},
        {first("/corvallet/mainlist"), "", false, s("Enter a whole number.")},
        {first("/corvallet/timecode/artnet/stream"), "255", false, std::nullopt},
        {first("/corvallet/timecode/artnet/stream"), "256", false, s("Enter a whole number from 0 to 255.")},
        {first("/corvallet/timecode/artnet/stream"), "any", false, s("Enter a whole number from 0 to 255.")},
        {first("/corvallet/monitor/<on|off|toggle>"), "on ", false, s("Choose one.")},
        {first("/corvallet/monitor/<on|off|toggle>"), "toggle", false, std::nullopt},
        {first("/corvallet/note"), "a, b", false, std::nullopt},
        {first("/corvallet/note"), "a, b", true, s("A macro line can't hold a comma or a double quote.")},
        {first("/corvallet/note"), "say \"hi\"", false, s("A double quote can't be used here.")},
        {first("/corvallet/note"), "say \"hi\"", true, s("A macro line can't hold a comma or a double quote.")},
        {first("/corvallet/note"), "   ", false, s("Type something.")},
        {first("/corvallet/widget/<id>/color", 1), "none", false, std::nullopt},
        {first("/corvallet/widget/<id>/color", 1), "#ff8800", false, std::nullopt},
        {first("/corvallet/widget/<id>/color", 1), "#FF880", false, s("A colour like #FF8800, or none to reset.")},
        {first("/corvallet/showstart"), "7:05", false, std::nullopt},
        {first("/corvallet/showstart"), "23:59", false, std::nullopt},
        {first("/corvallet/showstart"), "24:00", false, s("A time like 19:30.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.parameter.validate(s(c.answer), c.macro), c.message) << c.answer;
}

}  // namespace

}  // namespace OSCCommandReferenceTest_cpp
