/*
 * Table-driven tests pin down how timecode text is cut into fields, which fields count as numeric,
 * and what normalizing a whole text gives. The split cases share one parameterized test, which
 * compares the fields and also checks that they point into the input. The other two tests loop
 * over local tables and print the failing input. All three call NetworkTimecodeManager without an
 * object, so no case depends on state left by another.
 */
#include "timecode/NetworkTimecodeManager.h"

#include <gtest/gtest.h>

#include <limits>

namespace TimecodeFieldsTest_cpp {

using namespace corvallet;

namespace {

struct SplitCase {
    // Becomes part of the generated test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    // Owned by the case because the views returned by the split point into it and must not outlive
    // it.
    QString text;
    // Counts cuts, not fields: 2 turns "a:b:c:d" into "a", "b" and "c:d", while 0 leaves ":a:b"
    // whole, leading separator included.
    qsizetype maxSplits;
    // Also decides the fate of an empty remainder: "a:" with one split gives just "a" when true,
    // and "a" plus an empty field when false.
    bool omitEmpty;
    QStringList expected;
};

class TimecodeFieldsSplit : public ::testing::TestWithParam<SplitCase> {};

// More splits than a text can need, so the limit never ends the splitting.
constexpr qsizetype kUnlimited = std::numeric_limits<qsizetype>::max();

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Texts, TimecodeFieldsSplit,
    ::testing::Values(
        SplitCase{"colons", "01:02:03:04", kUnlimited, true, {"01", "02", "03", "04"}},
        SplitCase{"dots", "01.02.03.04", kUnlimited, true, {"01", "02", "03", "04"}},
        SplitCase{"mixed", "01:02.03:04", kUnlimited, true, {"01", "02", "03", "04"}},
        SplitCase{"doubleColonDropsEmpty", "01::02:03:04", kUnlimited, true, {"01", "02", "03", "04"}},
        SplitCase{"leadingAndTrailingDropped", ":01:02:03:04:", kUnlimited, true, {"01", "02", "03", "04"}},
        SplitCase{"emptyFieldsKept", ":01::02:", kUnlimited, false, {"", "01", "", "02", ""}},
        SplitCase{"semicolonsAreNoSeparators", "01;02;03;04", kUnlimited, true, {"01;02;03;04"}},
        SplitCase{"fiveFields", "1:2:3:4:5", kUnlimited, true, {"1", "2", "3", "4", "5"}},
        SplitCase{"oneSplit", "a:b:c", 1, true, {"a", "b:c"}},
        SplitCase{"twoSplits", "a:b:c:d", 2, true, {"a", "b", "c:d"}},
        // Only fields that were kept count against the limit.
        SplitCase{"emptyFieldsDoNotCount", "::a:b:c", 1, true, {"a", "b:c"}},
        SplitCase{"restAfterLimitEmptyDropped", "a:", 1, true, {"a"}},
        SplitCase{"restAfterLimitEmptyKept", "a:", 1, false, {"a", ""}},
        SplitCase{"noSplitsWholeText", ":a:b", 0, true, {":a:b"}},
        SplitCase{"emptyTextDropped", "", kUnlimited, true, {}},
        SplitCase{"emptyTextKept", "", kUnlimited, false, {""}},
        SplitCase{"onlySeparators", ":.:", kUnlimited, true, {}},
        // ":" with a combining acute accent is one character, not a separator.
        SplitCase{"combinedSeparatorIsNotOne", QString::fromUtf8("01:\u0301" "02:03"), kUnlimited, true,
                  {QString::fromUtf8("01:\u0301" "02"), "03"}},
        // Characters outside the basic plane are whole characters too.
        SplitCase{"astralCharacters", QString::fromUtf8("\U0001D7CE:\U0001D7CF"), kUnlimited, true,
                  {QString::fromUtf8("\U0001D7CE"), QString::fromUtf8("\U0001D7CF")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(TimecodeFieldsSplit, FieldsInTextOrder)
{
    const SplitCase& c = GetParam();
    const QList<QStringView> fields = NetworkTimecodeManager::splitTimecodeFields(c.text, c.maxSplits, c.omitEmpty);
    // Copied to strings so that one comparison covers the fields' number, order and content.
    QStringList texts;
    for (const QStringView field : fields) {
        // Slices of the text itself, not copies.
        EXPECT_TRUE(field.isEmpty() || (field.data() >= c.text.constData() &&
                                        field.data() + field.size() <= c.text.constData() + c.text.size()));
        texts.append(field.toString());
    }
    EXPECT_EQ(texts, c.expected);
}

// An empty field passes because it holds no character that fails, so four numeric fields also
// depend on empty ones being dropped. A sign, space or letter fails the whole field.
TEST(TimecodeFieldsTest, NumericMeansUnicodeNumericCharacters)
{
    const std::pair<QString, bool> cases[] = {
        {"0123456789", true},
        {"", true},
        {"0a", false},
        {"-1", false},
        {"1 ", false},
        {QString::fromUtf8("\u0661\u0662"), true},          // Arabic-Indic digits
        {QString::fromUtf8("\u096A\u096B"), true},          // Devanagari digits
        {QString::fromUtf8("\u00BD"), true},                // vulgar fraction one half
        {QString::fromUtf8("\u2163"), true},                // Roman numeral four
        {QString::fromUtf8("\u00B2"), true},                // superscript two
        {QString::fromUtf8("\U0001D7CE"), true},            // mathematical bold digit zero, outside the basic plane
        {QString::fromUtf8("1\u0301"), true},               // a digit with a mark counts by its digit
        {QString::fromUtf8("\uFF11\uFF12"), true},          // full-width digits
        {QString::fromUtf8("\u00B7"), false},
    };
    for (const auto& [field, numeric] : cases)
        EXPECT_EQ(NetworkTimecodeManager::isAllNumeric(field), numeric) << field.toStdString();
}

TEST(TimecodeFieldsTest, DisguiseTextNeedsFourNumericFields)
{
    // An expected nullopt means the text is rejected; accepted texts come back joined by colons,
    // so "01.02:03.04" becomes "01:02:03:04".
    const std::pair<QString, std::optional<QString>> cases[] = {
        {":01:02:03:04:", QStringLiteral("01:02:03:04")},
        {QString::fromUtf8("\u00A001.02:03.04\u2003"), QStringLiteral("01:02:03:04")},  // Unicode spaces trimmed
        {QString::fromUtf8("01:\u0301" "02:03:04"), std::nullopt},  // three fields
        {"1:2:3:4:5", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(NetworkTimecodeManager::normalizeTimecodeText(text), expected) << text.toStdString();
}

}  // namespace TimecodeFieldsTest_cpp
