/*
 * Pins down how cue labels, cue numbers, time offsets, frame counts and stored source names are
 * turned into text or values, and which cues the blank QLab filter drops. Most checks are tables
 * walked by a loop, where the streamed input names the failing row. The tests share no state and
 * can run in any order.
 */
#include "project/CueCategory.h"
#include "model/CueEvent.h"
#include "model/CueSource.h"
#include "model/RecordText.h"

#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace CueTextTest_cpp {

using namespace corvallet;

namespace {

TEST(CueText, SingleLineLabel)
{
    struct Case {
        QString in;
        QString out;
    };
    // A CR LF pair becomes one space, yet two CRs become two, so runs of breaks are not collapsed.
    // Control characters and the zero-width joiner vanish, while a no-break space inside the text
    // stays. Trimming comes after the removal: the row of three control characters leaves only
    // spaces, and so ends empty.
    const Case cases[] = {
        {QStringLiteral("  Act 1\r\nScene 2\tTop  "), QStringLiteral("Act 1 Scene 2 Top")},
        {QStringLiteral("A\r\rB"), QStringLiteral("A  B")},
        {QStringLiteral("\u0001 \u0007 \u0002"), QString()},
        {QStringLiteral("Bell\u0007 cue"), QStringLiteral("Bell cue")},
        {QStringLiteral("\U0001F468\u200D\U0001F469"), QStringLiteral("\U0001F468\U0001F469")},
        {QStringLiteral("keep\u00A0nbsp"), QStringLiteral("keep\u00A0nbsp")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(singleLineLabel(c.in), c.out) << c.in.toStdString();

    EXPECT_EQ(singleLineLabel(QString(600, QLatin1Char('x'))), QString(512, QLatin1Char('x')));
    // A flag is two scalars (four UTF-16 units) but one character.
    QString flags;
    for (int i = 0; i < 600; ++i)
        flags += QStringLiteral("\U0001F1E6\U0001F1FA");
    // Of 600 flags 512 remain, each four units long, which gives 2048. A limit counted in UTF-16
    // units would leave only 128 flags.
    const QString cut = singleLineLabel(flags);
    EXPECT_EQ(cut.size(), 512 * 4);
}

TEST(CueText, NumberHelpers)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The fraction is cut toward zero, so -3.9 gives -3, and -0.5 gives "0" without a minus sign.
    // Values beyond a thousand million either way are held at that limit, and infinity or NaN
    // reads as 0.
    const std::pair<double, const char*> whole[] = {
        {12.0, "12"}, {12.7, "12"}, {-0.5, "0"}, {-3.9, "-3"}, {5e12, "1000000000"}, {-5e12, "-1000000000"},
        {inf, "0"}, {std::nan(""), "0"}};
    for (const auto& [value, text] : whole)
        EXPECT_EQ(wholeCueNumberText(value), QString::fromLatin1(text)) << value;

    // Only leading spaces may stand before the bracket, and nothing but digits may stand inside
    // it.
    const std::pair<const char*, std::optional<QString>> bracketed[] = {
        {"[12] Top of show", QStringLiteral("12")}, {"  [7]", QStringLiteral("7")}, {"Cue [12]", std::nullopt},
        {"[ 12]", std::nullopt}, {"[]", std::nullopt}, {"[12a]", std::nullopt}};
    for (const auto& [label, digits] : bracketed)
        EXPECT_EQ(bracketedCueNumber(QString::fromLatin1(label)), digits) << label;

    EXPECT_EQ(elapsedOffsetText(0.6), QStringLiteral("+1s"));
    EXPECT_EQ(elapsedOffsetText(60), QStringLiteral("+1m0s"));
    // Rounding to whole seconds comes before the split into minutes: 119.5 becomes 120 and then
    // 2m0s, never 1m60s.
    EXPECT_EQ(elapsedOffsetText(119.5), QStringLiteral("+2m0s"));
    EXPECT_EQ(elapsedOffsetText(65.4), QStringLiteral("+1m5s"));

    EXPECT_EQ(framesForSeconds(2, 25), 50);
    EXPECT_EQ(framesForSeconds(0.5, 1), 1);
    // Halves round away from zero on both sides, so half a frame is 1 or -1.
    EXPECT_EQ(framesForSeconds(-0.5, 1), -1);
    EXPECT_EQ(framesForSeconds(1e12, 1), std::nullopt);
    // Rounds onto the limit, so refused.
    EXPECT_EQ(framesForSeconds(999999999999.6, 1), std::nullopt);
}

TEST(CueText, StoredSourcesAndCategories)
{
    // Starts from the JSON of a complete cue and swaps only the source, so a failed read can be
    // blamed on that field alone.
    const auto readWithSource = [](const QJsonValue& source) {
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.wallClockTime = QDateTime(QDate(2024, 3, 15), QTime(19, 30), QTimeZone::utc());
        QJsonObject object = cue.toJson();
        object.insert(QStringLiteral("source"), source);
        const JsonReader r(object);
        CueEvent read = CueEvent::readJson(r);
        return r.result(std::move(read));
    };
    // Matching is exact in case: "eos" is known but "Eos" reads as unknown, and the cue still
    // loads. A value that is not text, such as the 3 below, fails the whole read instead.
    const std::pair<const char*, CueSource> sources[] = {
        {"GrandMA3", CueSource::unknown}, {"Eos", CueSource::unknown}, {"psn", CueSource::psn},
        {"eos", CueSource::eos}};
    for (const auto& [text, source] : sources) {
        const auto cue = readWithSource(QString::fromLatin1(text));
        ASSERT_TRUE(cue) << text;
        EXPECT_EQ(cue->source, source) << text;
    }
    EXPECT_FALSE(readWithSource(3));

    EXPECT_EQ(cueCategoryFromRawValue(u"position"), CueCategory::position);
    EXPECT_FALSE(cueCategoryFromRawValue(u"Lighting"));
    EXPECT_EQ(cueSourceFromRawValue(u"mediaServer"), CueSource::mediaServer);
    EXPECT_FALSE(cueSourceFromRawValue(u" eos"));
}

TEST(CueText, NumberedOnlyFilter)
{
    struct Case {
        CueSource source;
        double number;
        std::optional<QString> text;
        bool kept;
    };
    const Case cases[] = {
        {CueSource::qlab, 0, QStringLiteral("  "), false},
        {CueSource::qlab, 0, QStringLiteral("0"), true},
        {CueSource::qlab, 0, std::nullopt, false},
        {CueSource::qlab, 2, std::nullopt, true},
        {CueSource::millumin, 0, std::nullopt, true},
        {CueSource::qlab, 0, QStringLiteral("\n"), true},  // only spaces and tabs count as blank
    };
    QList<CueEvent> cues;
    QList<CueEvent> expected;
    for (const Case& c : cases) {
        CueEvent cue;
        cue.source = c.source;
        cue.cueNumber = c.number;
        cue.cueNumberText = c.text;
        // The label holds the row's position, so the kept cues can be told apart in the
        // comparison.
        cue.cueLabel = QString::number(cues.size());
        cues.append(cue);
        if (c.kept)
            expected.append(cue);
    }
    EXPECT_EQ(CueEvent::withoutBlankQLabCues(cues, true), expected);
    EXPECT_EQ(CueEvent::withoutBlankQLabCues(cues, false), cues);
}

}  // namespace

}  // namespace CueTextTest_cpp
