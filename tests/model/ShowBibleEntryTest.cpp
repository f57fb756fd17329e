/*
 * Takes a ShowBibleEntry through JSON and back in both of its date forms, and checks its cue label
 * and what happens when the cue number or the body is absent.
 */
#include "model/ShowBibleEntry.h"

#include <gtest/gtest.h>

namespace ShowBibleEntryTest_cpp {

using namespace corvallet;

namespace {

// A failed read is remembered by the reader, not by the returned entry, so the result is asked for
// only after readJson has run.
Expected<ShowBibleEntry> decode(const QJsonObject& object, ShowBibleEntry::DateForm form)
{
    JsonReader reader(object);
    ShowBibleEntry entry = ShowBibleEntry::readJson(reader, form);
    return reader.result(std::move(entry));
}

TEST(ShowBibleEntry, RoundTripInBothDateForms)
{
    // The time has whole seconds because the ISO text carries no fraction, and the round trip must
    // compare equal.
    ShowBibleEntry entry{QUuid::createUuid(), 47.0, QStringLiteral("Fly"), QStringLiteral("Check the line"),
                         QDateTime(QDate(2025, 3, 14), QTime(19, 30, 5), Qt::UTC)};
    for (auto form : {ShowBibleEntry::DateForm::secondsSince2001, ShowBibleEntry::DateForm::iso8601}) {
        const QJsonObject json = entry.toJson(form);
        EXPECT_EQ(*decode(json, form), entry);
    }
    EXPECT_TRUE(entry.toJson(ShowBibleEntry::DateForm::secondsSince2001).value(QStringLiteral("updatedAt")).isDouble());
    EXPECT_EQ(entry.toJson(ShowBibleEntry::DateForm::iso8601).value(QStringLiteral("updatedAt")).toString(),
              QStringLiteral("2025-03-14T19:30:05Z"));
    EXPECT_EQ(entry.cueLabel(), QStringLiteral("Q47"));
    entry.cueNumber = 12.5;
    EXPECT_EQ(entry.cueLabel(), QStringLiteral("Q12.5"));
    entry.cueNumber.reset();
    EXPECT_FALSE(entry.cueLabel());
    // An unset cue number leaves its key out of the JSON.
    EXPECT_FALSE(entry.toJson(ShowBibleEntry::DateForm::iso8601).contains(QStringLiteral("cueNumber")));

    QJsonObject missing = entry.toJson(ShowBibleEntry::DateForm::iso8601);
    missing.remove(QStringLiteral("body"));
    EXPECT_FALSE(decode(missing, ShowBibleEntry::DateForm::iso8601));
}

}  // namespace

}  // namespace ShowBibleEntryTest_cpp
