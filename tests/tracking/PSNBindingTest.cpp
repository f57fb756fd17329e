/*
 * Checks how PSN trackers are bound to MVR objects, with plain values and no network or scene. A
 * binding's target is written as text and read back, bindings are grouped by tracker, stored as
 * JSON, and made automatically by comparing names. The cases share no state, so their order does
 * not matter; a small helper builds the bindings that most of them start from.
 */
#include "tracking/PSNBinding.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace PSNBindingTest_cpp {

using namespace corvallet;

namespace {

// Name and `relative` keep their defaults here; the relative-tracker checks count on that default
// being true.
PSNBinding bindingOf(qint64 tracker, const QString& uuid, std::optional<int> corner = std::nullopt)
{
    PSNBinding binding;
    binding.psnTrackerID = tracker;
    binding.mvrObjectUUID = uuid;
    binding.cornerIndex = corner;
    return binding;
}

}  // namespace

TEST(PSNBindingTargets, TextsAndTheirReading)
{
    EXPECT_EQ(bindingOf(1, "U").targetText(), "U");
    EXPECT_EQ(bindingOf(1, "U", 0).targetText(), "U#c0");
    EXPECT_EQ(bindingOf(1, "U", 5).targetText(), "U#c5");
    struct Case {
        const char* text;
        const char* uuid;
        std::optional<int> corner;
    } cases[] = {{"U#c5", "U", 5}, {"U", "U", std::nullopt}, {"U#c", "U", std::nullopt},
                 {"U#cx", "U", std::nullopt}, {"U#c-1", "U", std::nullopt}, {"U#c3#c4", "U", std::nullopt}};
    // A suffix that yields no corner of zero or more is still cut from the uuid: "U#c-1" gives "U"
    // without a corner, and so does the doubled "U#c3#c4".
    for (const Case& c : cases) {
        const auto [uuid, corner] = PSNBinding::parseTarget(QString::fromUtf8(c.text));
        EXPECT_EQ(uuid, c.uuid) << c.text;
        EXPECT_EQ(corner, c.corner) << c.text;
    }
    // Tracker 2 has an empty uuid and so gets no key at all, while tracker 1 keeps both targets in
    // list order.
    const auto map = PSNBinding::targetsByTracker({bindingOf(1, "U"), bindingOf(2, ""), bindingOf(1, "U", 2)});
    EXPECT_EQ(map.keys(), QList<qint64>{1});
    EXPECT_EQ(map.value(1), (QStringList{"U", "U#c2"}));

    // Trackers with any relative binding; an absolute one alone does not count.
    PSNBinding absolute = bindingOf(3, "V");
    absolute.relative = false;
    PSNBinding mixed = bindingOf(1, "W");
    mixed.relative = false;
    // Tracker 1 counts through "U" although "W" is absolute. Tracker 2 counts even without an
    // object, unlike in `targetsByTracker`.
    EXPECT_EQ(PSNBinding::relativeTrackerIDs({bindingOf(1, "U"), absolute, mixed, bindingOf(2, "")}),
              (QSet<qint64>{1, 2}));
    EXPECT_TRUE(PSNBinding::relativeTrackerIDs({}).isEmpty());
}

TEST(PSNBindingJson, DefaultsAndTheCornerKey)
{
    JsonReader reader(QJsonDocument::fromJson(R"({"psnTrackerID":4,"mvrObjectUUID":"X"})").object());
    const PSNBinding read = PSNBinding::readJson(reader);
    EXPECT_TRUE(reader.ok());
    EXPECT_FALSE(read.id.isNull());
    EXPECT_TRUE(read.psnTrackerName.isEmpty());
    EXPECT_TRUE(read.relative);
    EXPECT_FALSE(read.cornerIndex);
    EXPECT_FALSE(bindingOf(1, "U").toJson().contains("cornerIndex"));
    // The fallback of -1 tells a stored corner 0 from a missing key.
    EXPECT_EQ(bindingOf(1, "U", 0).toJson().value("cornerIndex").toInt(-1), 0);
    JsonReader missing(QJsonDocument::fromJson(R"({"psnTrackerID":4})").object());
    PSNBinding::readJson(missing);
    EXPECT_FALSE(missing.ok());
}

TEST(PSNBindingAutoMatch, BindsEachTrackerToTheFirstFreeMatchingObject)
{
    using Tracker = PSNBinding::Tracker;
    using Object = PSNBinding::SceneObject;
    const auto matched = [](const QList<Tracker>& trackers, const QList<Object>& objects,
                            const QList<PSNBinding>& current = {}) {
        // The corner is left out of these texts, so a kept binding to corner 3 of "o1" reads
        // "9>o1".
        QStringList pairs;
        for (const PSNBinding& binding : PSNBinding::autoMatch(trackers, objects, current))
            pairs.append(QString::number(binding.psnTrackerID) + QLatin1Char('>') + binding.mvrObjectUUID);
        return pairs;
    };
    EXPECT_EQ(matched({{1, " Wagon L "}}, {{"o1", "wagon l"}, {"o2", "Wagon"}}), QStringList{"1>o1"});
    // A name contained in the object's name is enough, and list order decides: "Truss DS" wins
    // over the exact "DS" after it.
    EXPECT_EQ(matched({{1, "DS"}}, {{"o1", "Truss DS"}, {"o2", "DS"}}), QStringList{"1>o1"});
    // Lower id first; the other goes on to the next match.
    EXPECT_EQ(matched({{2, "Bar"}, {1, "Bar"}}, {{"o1", "Bar"}, {"o2", "Bar 2"}}), (QStringList{"1>o1", "2>o2"}));
    // Blank names must be passed over, since an empty text is contained in every object name.
    EXPECT_EQ(matched({{1, "  "}, {2, ""}}, {{"o1", "x"}}), QStringList{});
    EXPECT_EQ(matched({{1, "Bar"}}, {{"", "Bar"}, {"o2", ""}}), QStringList{});
    // Bound trackers and objects (also by a corner) are left alone.
    EXPECT_EQ(matched({{1, "Bar"}, {2, "Bar"}}, {{"o1", "Bar"}, {"o2", "Bar"}}, {bindingOf(1, "zz"), bindingOf(9, "o1", 3)}),
              (QStringList{"1>zz", "9>o1", "2>o2"}));
    const auto made = PSNBinding::autoMatch({{3, "Lift"}}, {{"o", "lift"}}, {});
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made[0].psnTrackerName, "Lift");
    EXPECT_TRUE(made[0].relative);
    EXPECT_FALSE(made[0].cornerIndex);
}

}  // namespace PSNBindingTest_cpp
