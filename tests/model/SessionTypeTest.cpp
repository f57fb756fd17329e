/*
 * Checks how session types turn into text and back: exact raw values, user-set labels, lenient
 * lookup by number or name, and words for file names. The labels sit in one shared
 * SessionTypeNames object backed by a UserDefaults store, and the free functions read them from
 * there without being handed it. Tests that set labels therefore use a fixture that swaps in a
 * temporary store and empties the labels before and after.
 */
#include "foundation/UserDefaults.h"
#include "model/ModelSettingsKeys.h"
#include "model/SessionType.h"
#include "model/SessionTypeNames.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace SessionTypeTest_cpp {

using namespace corvallet;

namespace {

class SessionTypeNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture owns the store and the shared names get only a raw pointer, so the store has
        // to outlive that link.
        m_defaults = std::make_unique<UserDefaults>(test::makeTempDir() + QStringLiteral("/defaults.json"));
        SessionTypeNames::useDefaults(m_defaults.get());
        // Emptied after the switch, so that the clearing goes to the temporary store.
        SessionTypeNames::shared().set({});
    }
    void TearDown() override
    {
        SessionTypeNames::shared().set({});
        // Detached here because m_defaults is destroyed right after TearDown, which would leave
        // the shared object with a dangling pointer.
        SessionTypeNames::useDefaults(nullptr);
    }
    std::unique_ptr<UserDefaults> m_defaults;
};

TEST(SessionType, RawValuesAreExact)
{
    EXPECT_EQ(sessionTypeFromRawValue(u"Show"), SessionType::show);
    // Raw values are case-sensitive, unlike the name lookup tested further down.
    EXPECT_FALSE(sessionTypeFromRawValue(u"show"));
    EXPECT_FALSE(sessionTypeFromRawValue(u"Matinee"));
    EXPECT_EQ(rawValue(SessionType::offVenueRehearsal), QStringLiteral("Off Venue Rehearsal"));
    // Hyphens and runs of spaces both separate words, and the double space yields no empty word.
    EXPECT_EQ(wordsOfLabel(u"Cue-to-cue  2"), (QStringList{"Cue", "to", "cue", "2"}));
    EXPECT_EQ(capitalizedWords(u"tech run-through"), QStringLiteral("TechRunThrough"));
}

TEST_F(SessionTypeNamesTest, BlankLabelsAreDroppedAndTheKeyRemoved)
{
    const QString key = QString::fromLatin1(ModelSettingsKeys::sessionTypeNamesV1);
    // Labels are trimmed and blank ones dropped: of these two entries only "Preview" stays.
    SessionTypeNames::shared().set({{QStringLiteral("Dress Rehearsal"), QStringLiteral("  Preview ")},
                                    {QStringLiteral("Show"), QStringLiteral("   ")}});
    EXPECT_EQ(SessionTypeNames::shared().names().size(), 1);
    EXPECT_EQ(customName(SessionType::dressRehearsal), QStringLiteral("Preview"));
    EXPECT_EQ(displayName(SessionType::dressRehearsal), QStringLiteral("Preview"));
    EXPECT_EQ(displayName(SessionType::show), QStringLiteral("Show"));
    EXPECT_FALSE(customName(SessionType::show));
    EXPECT_TRUE(m_defaults->dictionaryValue(key).has_value());
    // Setting replaces the whole map, so the "Preview" label goes too. With nothing left, the key
    // itself is removed.
    SessionTypeNames::shared().set({{QStringLiteral("Show"), QStringLiteral(" ")}});
    EXPECT_FALSE(m_defaults->contains(key));
}

TEST_F(SessionTypeNamesTest, FromNameAndNumber)
{
    // Numbers count from 1, so 3 is the dress rehearsal and 4 the show; a plus sign and outer
    // spaces are accepted.
    EXPECT_EQ(sessionTypeFromNumberOrName(u"3"), SessionType::dressRehearsal);
    EXPECT_EQ(sessionTypeFromNumberOrName(u"+2"), SessionType::techRehearsal);
    EXPECT_EQ(sessionTypeFromNumberOrName(u" 4 "), SessionType::show);
    for (const char* none : {"0", "5", "-1", "", "   "})
        EXPECT_FALSE(sessionTypeFromNumberOrName(QString::fromLatin1(none))) << none;
    EXPECT_EQ(sessionTypeFromName(u"TECH REHEARSAL"), SessionType::techRehearsal);
    EXPECT_EQ(sessionTypeFromName(u"tEcH"), SessionType::techRehearsal);
    EXPECT_EQ(sessionTypeFromName(u"Tech  Rehearsal"), SessionType::techRehearsal);

    SessionTypeNames::shared().set({{QStringLiteral("Dress Rehearsal"), QStringLiteral("Preview")},
                                    {QStringLiteral("Tech Rehearsal"), QStringLiteral("Show")}});
    EXPECT_EQ(sessionTypeFromName(u"preview"), SessionType::dressRehearsal);
    EXPECT_EQ(sessionTypeFromName(u"Dress"), SessionType::dressRehearsal);
    // A custom label wins over a built-in name: "Show" now finds the tech rehearsal.
    EXPECT_EQ(sessionTypeFromName(u"Show"), SessionType::techRehearsal);
}

TEST_F(SessionTypeNamesTest, FileWordsFollowTheLabels)
{
    SessionTypeNames::shared().set({{QStringLiteral("Tech Rehearsal"), QStringLiteral("tech run-through")},
                                    {QStringLiteral("Dress Rehearsal"), QStringLiteral("!!!")}});
    EXPECT_EQ(fileWord(SessionType::techRehearsal), QStringLiteral("TechRunThrough"));
    // "!!!" holds no words to build from, so the built-in name is used.
    EXPECT_EQ(fileWord(SessionType::dressRehearsal), QStringLiteral("DressRehearsal"));
    EXPECT_EQ(shortLabel(SessionType::techRehearsal), QStringLiteral("tech run-through"));
    EXPECT_EQ(shortLabel(SessionType::show), QStringLiteral("Show"));

    // The settings key ends in the capitalized words of the name, so "cue to cue" and "Cue-To-Cue"
    // share the entry CueToCue.
    setCustomTypeBehaviour(SessionType::dressRehearsal, QStringLiteral("cue to cue"), *m_defaults);
    EXPECT_EQ(m_defaults->stringValue(QStringLiteral("corvallet.customType.behaviour.CueToCue")),
              QStringLiteral("Dress Rehearsal"));
    EXPECT_EQ(customTypeBehaviour(QStringLiteral("Cue-To-Cue"), *m_defaults), SessionType::dressRehearsal);
    EXPECT_FALSE(customTypeBehaviour(QStringLiteral("Preview"), *m_defaults));
}

}  // namespace

}  // namespace SessionTypeTest_cpp
