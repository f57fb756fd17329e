// The texts the command reference copies and the answers its forms start with.
#include "CatalogueEntry.h"
#include "ui/preferences/OSCCommandLines.h"

#include <gtest/gtest.h>

namespace corvallet {
namespace OSCCommandLinesTest_cpp {

namespace {

// Checks the text side of the command reference without a widget: from a catalogue entry and a
// list of answers to the line to copy. An answer list runs parallel to the entry's parameters,
// placeholders in the address first, then the arguments. The same answers give two shapes, a plain
// address with its arguments behind it, or a quoted SendOSC macro line with address, type letters
// and values parted by commas. The later tests cover the answers a form starts with, the messages
// for unfit ones and the search over the catalogue.
const OSCCommandEntry& entry(const QString& address)
{
    return test::catalogueEntry(address);
}

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(OSCCommandLinesTest, QuickMacroLinesAndRowTexts)
{
    const QString ma3 = s("ma3");
    EXPECT_EQ(OSCCommandLines::copyText(entry(s("/corvallet/record")), s("address"), 1), s("/corvallet/record"));
    // Any stored format other than "ma3" is the address format.
    EXPECT_EQ(OSCCommandLines::copyText(entry(s("/corvallet/note/<dept>")), s("MA3"), 1), s("/corvallet/note/<dept>"));
    // The comma after the address stays even though no argument follows it.
    EXPECT_EQ(OSCCommandLines::copyText(entry(s("/corvallet/record")), ma3, 1), s("SendOSC 1 \"/corvallet/record,\""));
    EXPECT_EQ(OSCCommandLines::copyText(entry(s("/corvallet/record")), ma3, 3), s("SendOSC 3 \"/corvallet/record,\""));
    // A choice in the address takes its first option, here "on"; an open placeholder such as <id>
    // in the next check stays as it is.
    EXPECT_EQ(OSCCommandLines::copyText(entry(s("/corvallet/monitor/<on|off|toggle>")), ma3, 1),
              s("SendOSC 1 \"/corvallet/monitor/on,\""));
    EXPECT_EQ(OSCCommandLines::copyText(entry(s("/corvallet/widget/<id>/color")), ma3, 2),
              s("SendOSC 2 \"/corvallet/widget/<id>/color,s,#RRGGBB\""));

    // Only the first argument of a note becomes an example, and an optional, defaulted or
    // bracketed one gives nothing. "s dept, i index" gives "s,dept"; "s|i list" takes the number
    // form; a bare "s" has no name to show and becomes "s,text".
    const struct {
        const char* note;
        const char* expected;
    } table[] = {
        {"", ""},
        {"  \t", ""},
        {"(or arg \"on\"/\"off\")", ""},
        {"[s label]", ""},
        {"s label (optional)", ""},
        {"i value (default 1)", ""},
        {"i actNumber", "i,1"},
        {"s|i list (number, name or key like ma3:2)", "i,2"},
        {"f level", "f,1.0"},
        {"s presetId", "s,presetId"},
        {"s \"HH:MM\" (or i hour, i minute)", "s,HH:MM"},
        {"s", "s,text"},
        {"s (\"\")", "s,text"},
        {"b blob", ""},
        {"s dept, i index", "s,dept"},
        {"|", ""},
    };
    for (const auto& row : table)
        EXPECT_EQ(OSCCommandLines::ma3ExampleArguments(s(row.note)), s(row.expected)) << row.note;
}

TEST(OSCCommandLinesTest, FilledLinesWithAnswers)
{
    const OSCCommandEntry& note = entry(s("/corvallet/note/<dept>"));
    const QStringList answers{s(" Lighting\t"), s("Check the spot on the singer")};
    // The answer is trimmed before it goes into the address.
    EXPECT_EQ(OSCCommandLines::filledAddress(note, answers), s("/corvallet/note/Lighting"));
    // The text holds spaces and is quoted; "Sound" further down goes without quotes.
    EXPECT_EQ(OSCCommandLines::oscLine(note, answers), s("/corvallet/note/Lighting \"Check the spot on the singer\""));
    // The text gets no quotes of its own here, as the whole message already stands in a pair.
    EXPECT_EQ(OSCCommandLines::ma3Line(note, 1, answers), s("SendOSC 1 \"/corvallet/note/Lighting,s,Check the spot on the singer\""));
    // Without an answer the placeholder stays.
    EXPECT_EQ(OSCCommandLines::filledAddress(note, {}), s("/corvallet/note/<dept>"));

    const OSCCommandEntry& mainlist = entry(s("/corvallet/mainlist"));
    // The OSC line carries the number as a further address part, the macro line as an integer
    // argument.
    EXPECT_EQ(OSCCommandLines::oscLine(mainlist, {s("2")}), s("/corvallet/mainlist/2"));
    EXPECT_EQ(OSCCommandLines::ma3Line(mainlist, 1, {s("2")}), s("SendOSC 1 \"/corvallet/mainlist,i,2\""));

    const OSCCommandEntry& quick = entry(s("/corvallet/quicknote"));
    EXPECT_EQ(OSCCommandLines::oscLine(quick, {s("Sound"), s("2")}), s("/corvallet/quicknote Sound 2"));
    // With two arguments the type letters are joined in one field, "si", and the values follow in
    // the same order.
    EXPECT_EQ(OSCCommandLines::ma3Line(quick, 2, {s("Sound"), s("2")}), s("SendOSC 2 \"/corvallet/quicknote,si,Sound,2\""));

    const OSCCommandEntry& monitor = entry(s("/corvallet/monitor/<on|off|toggle>"));
    EXPECT_EQ(OSCCommandLines::oscLine(monitor, {s("off")}), s("/corvallet/monitor/off"));
    // The address has used up the answer, so nothing follows the comma.
    EXPECT_EQ(OSCCommandLines::ma3Line(monitor, 1, {s("off")}), s("SendOSC 1 \"/corvallet/monitor/off,\""));

    const OSCCommandEntry& color = entry(s("/corvallet/widget/<id>/color"));
    // Answers are taken in order: the first fills <id>, the second becomes the argument.
    EXPECT_EQ(OSCCommandLines::oscLine(color, {s("clock"), s("#FF8800")}), s("/corvallet/widget/clock/color #FF8800"));
}

TEST(OSCCommandLinesTest, StartingAnswersKeepOnlyRememberedAnswersThatStillFit)
{
    const QList<OSCParameter> note = OSCCommandEntry::parameters(entry(s("/corvallet/note/<dept>")));
    // The department in the address and the text sent as argument both count as parameters.
    ASSERT_EQ(note.size(), 2);
    // The department has no default and starts empty; the text starts with its example.
    EXPECT_EQ(OSCCommandLines::startingAnswers(note, {}), (QStringList{QString(), s("Check the spot on the singer")}));
    // Taken as stored, untrimmed.
    EXPECT_EQ(OSCCommandLines::startingAnswers(note, {s(" Sound"), s("Go")}), (QStringList{s(" Sound"), s("Go")}));
    // A remembered answer no longer acceptable falls back alone ...
    EXPECT_EQ(OSCCommandLines::startingAnswers(note, {s("Sound"), s("say \"hi\"")}),
              (QStringList{s("Sound"), s("Check the spot on the singer")}));
    // ... a list of another length is ignored entirely.
    EXPECT_EQ(OSCCommandLines::startingAnswers(note, {s("Sound")}), (QStringList{QString(), s("Check the spot on the singer")}));
    // One answer too many also drops the whole list, although the first two would fit.
    EXPECT_EQ(OSCCommandLines::startingAnswers(note, {s("Sound"), s("Go"), s("x")}),
              (QStringList{QString(), s("Check the spot on the singer")}));

    const QList<OSCParameter> monitor = OSCCommandEntry::parameters(entry(s("/corvallet/monitor/<on|off|toggle>")));
    // An answer that isn't among the choices gives way to the first choice.
    EXPECT_EQ(OSCCommandLines::startingAnswers(monitor, {s("maybe")}), QStringList{s("on")});
    EXPECT_EQ(OSCCommandLines::startingAnswers(monitor, {s("toggle")}), QStringList{s("toggle")});

    // There is one message per parameter even when the answer list is shorter: the empty
    // department and the text without an answer get the same one.
    const auto messages = OSCCommandLines::messages(note, {QString()}, false);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], s("Type something."));
    EXPECT_EQ(messages[1], s("Type something."));  // no answer at all
}

TEST(OSCCommandLinesTest, FilterMatchesAnyTextCaseInsensitively)
{
    // && binds tighter than ?:, so an entry adds one only if it matches the search and, when a
    // group is given, lies in that group.
    const auto count = [](const QString& search, const QString& group = {}) {
        int n = 0;
        for (const OSCCommandEntry& e : OSCCommandEntry::catalogue())
            n += OSCCommandLines::matches(e, search) && (group.isEmpty() || e.group == group) ? 1 : 0;
        return n;
    };
    const int all = int(OSCCommandEntry::catalogue().size());
    EXPECT_EQ(count(QString()), all);
    EXPECT_EQ(count(s("LOOP")), 9);
    // The same nine with the group given: no match lies outside "Loop".
    EXPECT_EQ(count(s("LOOP"), s("Loop")), 9);
    EXPECT_EQ(count(s("mask"), s("Messaging & Mask")), 7);
    EXPECT_EQ(count(s("zzz")), 0);
    // Not trimmed: a space matches only texts holding one.
    EXPECT_LT(count(s(" ")), all + 1);
    EXPECT_GT(count(s(" ")), 0);
    EXPECT_EQ(OSCCommandLines::groups(OSCCommandEntry::catalogue()).first(), OSCCommandEntry::catalogue().first().group);
}

}  // namespace

}  // namespace OSCCommandLinesTest_cpp
}  // namespace corvallet
