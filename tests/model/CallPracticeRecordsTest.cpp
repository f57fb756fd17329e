/*
 * Covers the path from recorded cue events to stored practice attempts. The first tests check
 * which events become practice cues, under which call type and in what order. The rest check the
 * JSON of scorecards, scored calls and attempts: which keys may be absent, which are required, and
 * that a full attempt survives a trip through text. The rejection cases and the final well-formed
 * case share macro fragments, so they differ only in the part under test.
 */
#include "model/CallAttempt.h"
#include "model/RecordedCue.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace CallPracticeRecordsTest_cpp {

using namespace corvallet;

namespace {

// Each event gets a fresh id, which lets the sorting test tell cues apart. The cue number text
// stays unset, so tests that need it assign it themselves.
CueEvent practiceCue(CueSource source, double time, double number = 1)
{
    CueEvent event;
    event.id = QUuid::createUuid();
    event.source = source;
    event.videoTimestamp = time;
    event.cueNumber = number;
    event.ltcTimecode = QStringLiteral("01:00:00:00");
    return event;
}

QJsonObject practiceObject(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

}  // namespace

// An empty type means that events from this source produce no practice cue at all.
struct SourceCase {
    CueSource source;
    std::optional<CallType> type;
};

class RecordedCueSourceTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(RecordedCueSourceTest, SourceGivesDepartment)
{
    // The event at 5 lies well past the minimum of 1.0, so only its source can cause it to be
    // dropped.
    const auto [source, type] = GetParam();
    const QList<RecordedCue> cues = recordedCues({practiceCue(source, 5)}, 1.0);
    if (!type) {
        EXPECT_TRUE(cues.isEmpty());
        return;
    }
    ASSERT_EQ(cues.size(), 1);
    EXPECT_EQ(cues[0].type, *type);
}

// Several sources share a call type, and an unknown source counts as lx instead of being dropped.
// Only the two audio sources listed last give no cue.
INSTANTIATE_TEST_SUITE_P(
    AllSources, RecordedCueSourceTest,
    ::testing::Values(SourceCase{CueSource::grandMA3, CallType::lx}, SourceCase{CueSource::grandMA2, CallType::lx},
                      SourceCase{CueSource::eos, CallType::lx}, SourceCase{CueSource::unknown, CallType::lx},
                      SourceCase{CueSource::qlab, CallType::qlab}, SourceCase{CueSource::millumin, CallType::millumin},
                      SourceCase{CueSource::pixera, CallType::media}, SourceCase{CueSource::disguise, CallType::media},
                      SourceCase{CueSource::mediaServer, CallType::media},
                      SourceCase{CueSource::automation, CallType::fly}, SourceCase{CueSource::psn, CallType::fly},
                      SourceCase{CueSource::audioConsole, std::nullopt},
                      SourceCase{CueSource::theatreMix, std::nullopt}));

TEST(RecordedCues, MinimumTimeIsInclusiveAndSortIsStable)
{
    CueEvent early = practiceCue(CueSource::eos, 0.5, 1);
    CueEvent atMinimum = practiceCue(CueSource::eos, 1.0, 2);
    // This cue and the next share time 7.0, so their input order must decide. Different sources
    // make sure the tie is not broken by department.
    CueEvent laterFirst = practiceCue(CueSource::qlab, 7.0, 3);
    CueEvent laterSecond = practiceCue(CueSource::eos, 7.0, 4);
    CueEvent middle = practiceCue(CueSource::psn, 3.0, 5);
    laterSecond.cueNumberText = QStringLiteral("4");
    // With minimum 1.0, the cue at 0.5 goes and the one at exactly 1.0 stays. Input numbers 1, 3,
    // 2, 4, 5 come out as 2, 5, 3, 4.
    const QList<RecordedCue> cues = recordedCues({early, laterFirst, atMinimum, laterSecond, middle}, 1.0);
    ASSERT_EQ(cues.size(), 4);
    EXPECT_EQ(cues[0].id, atMinimum.id);
    EXPECT_EQ(cues[1].id, middle.id);
    EXPECT_EQ(cues[2].id, laterFirst.id);
    EXPECT_EQ(cues[3].id, laterSecond.id);
    EXPECT_EQ(cues[3].cueNumberText, QStringLiteral("4"));
    EXPECT_EQ(cues[3].ltcTimecode, QStringLiteral("01:00:00:00"));
    EXPECT_TRUE(recordedCues({}, 1.0).isEmpty());
}

TEST(CallScorecardJson, EmptyObjectReadsAsFreshScorecard)
{
    // The reader holds the error state while readJson returns a plain card, so ok() has to be
    // checked after the read.
    JsonReader r(QJsonObject{});
    const CallScorecard card = CallScorecard::readJson(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(card, CallScorecard{});
    EXPECT_EQ(card.grade, QStringLiteral("\u2014"));

    CallScorecard filled;
    filled.totalScore = 192;
    filled.grade = QStringLiteral("A");
    filled.videoShownPct = 80;
    QJsonObject object = filled.toJson();
    // Removing one key resets only that field: 80 reads back as 0, while the total of 192 is kept.
    object.remove(QStringLiteral("videoShownPct"));
    JsonReader partial(object);
    const CallScorecard read = CallScorecard::readJson(partial);
    ASSERT_TRUE(partial.ok());
    EXPECT_EQ(read.totalScore, 192);
    EXPECT_EQ(read.videoShownPct, 0);
}

TEST(CallScorecardJson, MissedCallLeavesOutAbsentKeysAndRoundTrips)
{
    // The grade is left unset on purpose, as the check below expects a new call to be written as
    // "miss". Unset optional fields must leave their keys out entirely, not write null.
    ScoredCall missed;
    missed.id = QUuid::createUuid();
    missed.type = CallType::fly;
    missed.cueNumber = 12.5;
    missed.recordedTime = 40;
    const QJsonObject object = missed.toJson();
    EXPECT_FALSE(object.contains(QStringLiteral("goTime")));
    EXPECT_FALSE(object.contains(QStringLiteral("stbyTime")));
    EXPECT_FALSE(object.contains(QStringLiteral("deltaMs")));
    EXPECT_FALSE(object.contains(QStringLiteral("cueNumberText")));
    EXPECT_EQ(object.value(QStringLiteral("type")).toString(), QStringLiteral("fly"));
    EXPECT_EQ(object.value(QStringLiteral("grade")).toString(), QStringLiteral("miss"));

    ScoredCall answered = missed;
    // The values agree with each other: going at 40.25 for a cue at 40 is 0.25 s late, hence 250
    // ms. Nothing here computes the delta; it is only stored.
    answered.goTime = 40.25;
    answered.stbyTime = 35;
    answered.deltaMs = 250;
    answered.grade = CallGrade::onTime;
    answered.points = 110;
    answered.standbyGood = true;
    answered.cueNumberText = QStringLiteral("12.5");
    CallAttempt attempt;
    attempt.id = QUuid::createUuid();
    attempt.recordingID = QStringLiteral("Act1");
    attempt.date = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    attempt.caller = QStringLiteral("Sam");
    attempt.modifiers = {QStringLiteral("audio-only"), QStringLiteral("hints-off")};
    attempt.scorecard.calls = {missed, answered};
    attempt.scorecard.byType = {CallTypeBreakdown{CallType::fly, 2, 1, 1, 250}};
    attempt.scorecard.grade = QStringLiteral("C");
    const QJsonObject stored = attempt.toJson();
    // The date is stored in seconds, not milliseconds, and counted from a later start than the
    // Unix epoch: 1700000000 - 978307200 = 721692800.
    EXPECT_DOUBLE_EQ(stored.value(QStringLiteral("date")).toDouble(), 1'700'000'000.0 - 978'307'200.0);
    // Going through serialized text, not just the object, also covers number formatting and
    // parsing.
    const auto back = CallAttempt::fromJson(QJsonDocument::fromJson(QJsonDocument(stored).toJson()).object());
    ASSERT_TRUE(back) << back.error().message.toStdString();
    EXPECT_EQ(*back, attempt);
}

// The name becomes part of the test name, so it must be unique and hold only letters, digits or
// underscores.
struct RejectCase {
    const char* name;
    const char* json;
};

class CallAttemptRejectTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(CallAttemptRejectTest, FailsToRead)
{
    EXPECT_FALSE(CallAttempt::fromJson(practiceObject(GetParam().json)));
}

// These are macros because adjacent string literals join at compile time. Neither fragment has
// outer braces or a trailing comma, so each case supplies the braces and starts its own part with
// a comma.
#define CALL_ATTEMPT_HEAD R"("id":"0F8FAD5B-D9CB-469F-A165-70867728950E","recordingID":"r","date":1,"caller":"c")"
#define SCORED_CALL_HEAD R"("id":"0F8FAD5B-D9CB-469F-A165-70867728950E","cueNumber":1,"recordedTime":2,"points":0,"standbyGood":false)"

// Each case has one defect: no modifiers key, a call without a grade, the unlisted type "sound",
// or a total of 1.5 where a whole number is needed. The empty scorecard in the first is acceptable
// by itself, so the missing key is what fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallAttemptRejectTest,
    ::testing::Values(
        RejectCase{"noModifiers", "{" CALL_ATTEMPT_HEAD R"(,"scorecard":{}})"},
        RejectCase{"callWithoutGrade",
                   "{" CALL_ATTEMPT_HEAD R"(,"modifiers":[],"scorecard":{"calls":[{)" SCORED_CALL_HEAD
                   R"(,"type":"lx"}]}})"},
        RejectCase{"unknownType",
                   "{" CALL_ATTEMPT_HEAD R"(,"modifiers":[],"scorecard":{"calls":[{)" SCORED_CALL_HEAD
                   R"(,"type":"sound","grade":"miss"}]}})"},
        RejectCase{"fractionalPoints",
                   "{" CALL_ATTEMPT_HEAD R"(,"modifiers":[],"scorecard":{"totalScore":1.5}})"}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

// Counterpart to the rejections: the same fragments with type and grade filled in do read, so
// those failures come from their own defects and not from the shared text.
TEST(CallAttemptJson, WellFormedAttemptReads)
{
    const auto attempt = CallAttempt::fromJson(practiceObject(
        "{" CALL_ATTEMPT_HEAD R"(,"modifiers":[],"scorecard":{"calls":[{)" SCORED_CALL_HEAD
        R"(,"type":"lx","grade":"miss"}]}})"));
    ASSERT_TRUE(attempt);
    ASSERT_EQ(attempt->scorecard.calls.size(), 1);
    EXPECT_EQ(attempt->scorecard.calls[0].grade, CallGrade::miss);
    // Reading a list skips what it can't decode, so the attempt plus an empty object gives one
    // entry.
    EXPECT_EQ(readCallAttempts({attempt->toJson(), QJsonObject{}}).size(), 1);
}

#undef CALL_ATTEMPT_HEAD
#undef SCORED_CALL_HEAD

}  // namespace CallPracticeRecordsTest_cpp
