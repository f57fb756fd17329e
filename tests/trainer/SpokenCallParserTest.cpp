/*
 * Feeds SpokenCallParser growing transcripts, as a speech recogniser would deliver them, and
 * checks the calls it reports. The parser keeps state between transcripts: how many calls of the
 * current utterance it has already reported, and the department armed by an earlier call. A final
 * transcript resets the count but leaves the department armed, so several tests pass a sequence
 * through one parser and depend on its order. The last test covers the static helpers for tokens,
 * departments and numbers.
 */
#include "trainer/SpokenCallParser.h"

#include <gtest/gtest.h>

namespace SpokenCallParserTest_cpp {

using namespace corvallet;

namespace {

// The labels of every call heard over a sequence of transcripts; the last
// transcript of each list is final.
QStringList heardLabels(SpokenCallParser& parser, const QStringList& transcripts, double now = 10)
{
    QStringList out;
    for (qsizetype i = 0; i < transcripts.size(); ++i) {
        // A partial transcript repeats the words before it, so the parser itself must keep a call
        // from coming out twice. The labels are collected over the whole sequence to show that.
        for (const auto& heard : parser.handleTranscript(transcripts[i], i + 1 == transcripts.size(), [now] { return now; }))
            out.append(heard.label);
    }
    return out;
}

}  // namespace

struct UtteranceCase {
    const char* name;
    QStringList transcripts;
    QStringList labels;
};

class SpokenCallUtteranceTest : public ::testing::TestWithParam<UtteranceCase> {};

TEST_P(SpokenCallUtteranceTest, Labels)
{
    SpokenCallParser parser;
    EXPECT_EQ(heardLabels(parser, GetParam().transcripts), GetParam().labels);
}

// Several rows fix results that look odd. In neighbourNumbersSum the second go still sees the 4 of
// the first call, so 4 + 5 gives LX 9. In commaSplits the comma separates "1" and "000", which add
// up to 1. The fuzzy rows have department words one letter away from the real one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpokenCallUtteranceTest,
    ::testing::Values(
        UtteranceCase{"simpleGo", {"LX 4 go"}, {"LX 4 GO"}},
        UtteranceCase{"partialsFireOnce", {"lx", "lx 4", "lx 4 go", "lx 4 go"}, {"LX 4 GO"}},
        UtteranceCase{"standbyThenGo", {"standby lx 5 go"}, {"LX 5 STBY", "LX 5 GO"}},
        UtteranceCase{"standBy", {"stand by fly twelve"}, {"Fly 12 STBY"}},
        // What a recogniser reports on the way to "standby fly twelve".
        UtteranceCase{"standbyWaitsForItsNumber",
                      {"standby", "standby go", "standby fly", "standby fly two", "standby fly twelve"},
                      {"Fly 12 STBY"}},
        UtteranceCase{"standbyWithAWholeWindow", {"standby lx 5 house lights", "standby lx 5 house lights"},
                      {"LX 5 STBY"}},
        UtteranceCase{"trailingStand", {"lx 4 stand"}, {}},
        UtteranceCase{"warnQ", {"warn q twenty one"}, {"Media 21 STBY"}},
        UtteranceCase{"bareGo", {"go", "go"}, {}},
        UtteranceCase{"fuzzyLx", {"lax 3 go"}, {"LX 3 GO"}},
        UtteranceCase{"fuzzyFly", {"flu 9 standby"}, {"Fly 9 STBY"}},
        UtteranceCase{"fuzzyMedia", {"medic 2 go"}, {"Media 2 GO"}},
        UtteranceCase{"neighbourNumbersSum", {"lx 4 go", "lx 4 go lx 5", "lx 4 go lx 5 go"}, {"LX 4 GO", "LX 9 GO"}},
        UtteranceCase{"decimal", {"lx 4.5 go"}, {"LX 4.5 GO"}},
        UtteranceCase{"commaSplits", {"lx 1,000 go"}, {"LX 1 GO"}},
        UtteranceCase{"hundred", {"lx hundred go"}, {"LX 100 GO"}},
        UtteranceCase{"oneHundred", {"lx one hundred go"}, {"LX 100 GO"}},
        UtteranceCase{"goBeforeDepartment", {"go lights twelve"}, {"LX 12 GO"}},
        UtteranceCase{"lettersFromRecogniser", {"l x four go"}, {"LX 4 GO"}}),
    [](const ::testing::TestParamInfo<UtteranceCase>& info) { return std::string(info.param.name); });

TEST(SpokenCallParser, ArmedTypeCarriesOverAndFinalResets)
{
    SpokenCallParser parser;
    EXPECT_EQ(heardLabels(parser, {"go"}), QStringList{});
    EXPECT_FALSE(parser.armedType());
    EXPECT_EQ(heardLabels(parser, {"lx 4 standby"}), QStringList{"LX 4 STBY"});
    // The count is back at 0 because that transcript was final.
    EXPECT_EQ(parser.emittedTokens(), 0);
    // The department carries over from the standby, but its number doesn't, so the label has none.
    EXPECT_EQ(heardLabels(parser, {"go"}), QStringList{"LX GO"});
    // A new utterance counts from one again.
    EXPECT_EQ(heardLabels(parser, {"lx 6 go"}), QStringList{"LX 6 GO"});
    parser.disarm();
    EXPECT_EQ(heardLabels(parser, {"go"}), QStringList{});
}

TEST(SpokenCallParser, CallFieldsAndTime)
{
    SpokenCallParser parser;
    auto heard = parser.handleTranscript(QStringLiteral("lx 4 go"), false, [] { return 10.0; });
    ASSERT_EQ(heard.size(), 1);
    // The call is dated 0.35 s before the clock: 10.0 becomes 9.65. The false marks a go, where a
    // standby has true.
    EXPECT_EQ(heard[0].call, (SpokenCall{CallType::lx, false, 4.0, 9.65}));
    // One call was reported from three words, so this counts calls and not words. It is what keeps
    // the final repeat below silent.
    EXPECT_EQ(parser.emittedTokens(), 1);
    EXPECT_TRUE(parser.handleTranscript(QStringLiteral("lx 4 go"), true, [] { return 10.5; }).isEmpty());

    // A standby at the end of a partial transcript waits for what follows it,
    // and keeps the time it was first heard.
    heard = parser.handleTranscript(QStringLiteral("fly 12.5 standby"), false, [] { return 20.0; });
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_EQ(parser.emittedTokens(), 0);
    heard = parser.handleTranscript(QStringLiteral("fly 12.5 standby media go"), true, [] { return 0.2; });
    ASSERT_EQ(heard.size(), 2);
    // 19.65 is 20.0 less 0.35, from the transcript that first held the standby, although the clock
    // now says 0.2.
    EXPECT_EQ(heard[0].call, (SpokenCall{CallType::fly, true, 12.5, 19.65}));
    EXPECT_EQ(heard[0].label, QStringLiteral("Fly 12.5 STBY"));
    // 0.2 less 0.35 would be negative, so the time stops at 0.
    EXPECT_EQ(heard[1].call.time, 0);
    EXPECT_EQ(heard[1].label, QStringLiteral("Fly 12.5 GO"));  // the first department in the window
}

TEST(SpokenCallParser, Helpers)
{
    EXPECT_EQ(SpokenCallParser::editDistance(QStringLiteral("kitten"), QStringLiteral("sitting")), 3);
    EXPECT_EQ(SpokenCallParser::editDistance(QString(), QStringLiteral("fly")), 3);
    EXPECT_EQ(SpokenCallParser::editDistance(QStringLiteral("lx"), QString()), 2);
    // An e with a combining accent is one edit away from a plain e.
    EXPECT_EQ(SpokenCallParser::editDistance(QStringLiteral("e\u0301x"), QStringLiteral("ex")), 1);
    EXPECT_EQ(SpokenCallParser::tokens(QStringLiteral(" LX,4  go ")), (QStringList{"lx", "4", "go"}));
    EXPECT_EQ(SpokenCallParser::callType(QStringLiteral("l.x.")), CallType::lx);
    EXPECT_EQ(SpokenCallParser::callType(QStringLiteral("truss")), CallType::fly);
    EXPECT_FALSE(SpokenCallParser::callType(QStringLiteral("banana")));
    // "hundred" multiplies what precedes it: 2 * 100 + 5.
    EXPECT_EQ(SpokenCallParser::parseCueNumber({"two", "hundred", "five"}), 205);
    // "point" isn't read as a decimal sign, so 4 and 5 are added.
    EXPECT_EQ(SpokenCallParser::parseCueNumber({"four", "point", "five"}), 9);
    // "for" is heard as four, which gives 4 + 5.
    EXPECT_EQ(SpokenCallParser::parseCueNumber({"standby", "for", "lx", "five"}), 9);
    // Qt's own number conversion accepts "inf" and "nan", so these words have to be turned away
    // separately.
    EXPECT_FALSE(SpokenCallParser::parseCueNumber({"lx", "go", "inf", "nan"}));
}

}  // namespace SpokenCallParserTest_cpp
