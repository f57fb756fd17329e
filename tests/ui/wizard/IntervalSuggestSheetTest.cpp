// The interval suggestion sheet: every row ticked at first, the ticked rows
// saved in their order, no save with nothing ticked, "Not now" and Escape
// declining, and the texts of a row.
#include "support/TestSupport.h"
#include "ui/wizard/IntervalSuggestSheet.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace IntervalSuggestSheetTest_cpp {

using namespace corvallet;

namespace {

IntervalCandidate suggestCandidate(double startCue, double endCue, double startTime, double endTime)
{
    IntervalCandidate candidate;
    candidate.id = QUuid::createUuid();
    candidate.startCue = startCue;
    candidate.endCue = endCue;
    candidate.startTime = startTime;
    candidate.endTime = endTime;
    candidate.reason = QStringLiteral("%1 min with no lighting cues").arg(int((endTime - startTime) / 60));
    return candidate;
}

// Records what the sheet reports back. The callbacks capture this object, so it must outlive the
// sheet; the tests declare the host first so that it is destroyed last.
struct SuggestHost {
    QList<QList<IntervalCandidate>> saves;
    int dismissals = 0;
    // Built once per host, so the ids given to the sheet are the same ones the tests later look up
    // and compare.
    const QList<IntervalCandidate> three{suggestCandidate(45, 46.5, 3725.4, 4912.6),
                                         suggestCandidate(80, 81, 6000, 7000),
                                         suggestCandidate(120.25, 121, 8000, 9000)};

    std::unique_ptr<IntervalSuggestSheet> sheet()
    {
        return std::make_unique<IntervalSuggestSheet>(
            three, [this](const QList<IntervalCandidate>& kept) { saves.append(kept); }, [this] { ++dismissals; });
    }
};

}  // namespace

TEST(IntervalSuggestSheetTest, EveryRowStartsTickedAndAllAreSavedInTimeOrder)
{
    SuggestHost host;
    auto sheet = host.sheet();
    sheet->show();
    ASSERT_EQ(sheet->chosen().size(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(sheet->rowToggle(row)->isChecked()) << row;
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    sheet->saveButton()->click();
    ASSERT_EQ(host.saves.size(), 1);
    EXPECT_EQ(host.saves[0], host.three);
    EXPECT_EQ(host.dismissals, 0);
    // Answered: a second press saves nothing more.
    sheet->save();
    EXPECT_EQ(host.saves.size(), 1);
}

TEST(IntervalSuggestSheetTest, UntickingTheMiddleRowSavesTheOthersInTheirOrder)
{
    SuggestHost host;
    auto sheet = host.sheet();
    sheet->show();
    sheet->rowToggle(1)->click();
    // The sheet tracks its choice by candidate id, not by row number.
    EXPECT_FALSE(sheet->chosen().contains(host.three[1].id));
    sheet->saveButton()->click();
    ASSERT_EQ(host.saves.size(), 1);
    EXPECT_EQ(host.saves[0], (QList<IntervalCandidate>{host.three[0], host.three[2]}));
}

TEST(IntervalSuggestSheetTest, NothingTickedCannotBeSavedAndEscapeDeclines)
{
    SuggestHost host;
    auto sheet = host.sheet();
    sheet->show();
    // Rows start ticked, so one click on each clears them all.
    for (int row = 0; row < 3; ++row)
        sheet->rowToggle(row)->click();
    EXPECT_TRUE(sheet->chosen().isEmpty());
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    // Calling save directly goes past the disabled button, and Return tries the keyboard route.
    // Neither may report a save or close the sheet.
    sheet->save();
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_TRUE(host.saves.isEmpty());
    EXPECT_TRUE(sheet->isVisible());
    // Ticking one again enables saving.
    sheet->setChosen(host.three[2].id, true);
    EXPECT_TRUE(sheet->rowToggle(2)->isChecked());
    EXPECT_TRUE(sheet->saveButton()->isEnabled());

    // A row is ticked again by now, yet Escape still counts as declining and the choice is
    // dropped.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(host.dismissals, 1);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(host.saves.isEmpty());
}

TEST(IntervalSuggestSheetTest, NotNowDeclinesOnceAndSavesNothing)
{
    SuggestHost host;
    auto sheet = host.sheet();
    sheet->show();
    sheet->notNowButton()->click();
    EXPECT_EQ(host.dismissals, 1);
    EXPECT_FALSE(sheet->isVisible());
    // The host closing the sheet afterwards tells it nothing more.
    sheet->reject();
    EXPECT_EQ(host.dismissals, 1);
    EXPECT_TRUE(host.saves.isEmpty());
}

TEST(IntervalSuggestSheetTest, RowTexts)
{
    const IntervalCandidate candidate = suggestCandidate(45, 46.5, 3725.4, 4912.6);
    // A whole cue number shows no decimals, while 46.5 keeps its fraction.
    EXPECT_EQ(IntervalSuggestSheet::cueRangeText(candidate), QStringLiteral("LX 45 \u2192 LX 46.5"));
    // Times round to the nearest second: 3725.4 becomes 3725, or 1:02:05, and 4912.6 becomes 4913,
    // or 1:21:53.
    EXPECT_EQ(IntervalSuggestSheet::timeRangeText(candidate), QStringLiteral("1:02:05 \u2013 1:21:53"));
    // Rounding comes before the split into fields, so 59.5 carries over to 1:00 and 3599.5 to
    // 1:00:00. The hour field appears only from 3600 seconds on, and a negative time shows as
    // 0:00.
    const struct {
        double seconds;
        const char* text;
    } clocks[] = {{0, "0:00"},         {59.5, "1:00"},         {59.4, "0:59"},       {2467, "41:07"},
                  {3599.4, "59:59"},   {3599.5, "1:00:00"},    {3900, "1:05:00"},    {36000, "10:00:00"},
                  {-3, "0:00"}};
    for (const auto& c : clocks)
        EXPECT_EQ(IntervalSuggestSheet::clockText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

}  // namespace IntervalSuggestSheetTest_cpp
