/*
 * Checks how a text field completes "$(" references to Companion variables, first through the
 * static text helpers and then through a live field. The field takes its suggestions from the IDs
 * known to the CompanionManager, and a chosen ID ends up among the manager's wanted IDs.
 */
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "links/CompanionManager.h"
#include "support/TestSupport.h"
#include "ui/preferences/CompanionVariableField.h"

#include <gtest/gtest.h>

#include <QLineEdit>

namespace CompanionVariableFieldTest_cpp {

namespace {

using namespace corvallet;

TEST(CompanionVariableField, AnOpenReferenceOffersKnownIDsAndAChoiceCompletesIt)
{
    // The result is the text typed after an unclosed "$(". An empty string means a reference was
    // just opened, while no value means none is open, so the two must stay distinct.
    EXPECT_EQ(CompanionVariableField::openReference(QStringLiteral("Now $(at")), std::optional<QString>(QStringLiteral("at")));
    EXPECT_EQ(CompanionVariableField::openReference(QStringLiteral("$(a:b) and $(")), std::optional<QString>(QString()));
    EXPECT_FALSE(CompanionVariableField::openReference(QStringLiteral("$(a:b)")).has_value());
    EXPECT_FALSE(CompanionVariableField::openReference(QStringLiteral("plain")).has_value());
    // The partial "at" is replaced and the bracket closed; with no open reference, the whole
    // "$(osc:cue)" is appended.
    EXPECT_EQ(CompanionVariableField::chooseIn(QStringLiteral("Now $(at"), QStringLiteral("atem:pgm1_input")),
              QStringLiteral("Now $(atem:pgm1_input)"));
    EXPECT_EQ(CompanionVariableField::chooseIn(QStringLiteral("Cue "), QStringLiteral("osc:cue")), QStringLiteral("Cue $(osc:cue)"));

    const QString folder = test::makeTempDir(QStringLiteral("companionfield"));
    // The manager gets pointers to the defaults and scheduler, and the field one to the manager,
    // so this order of declaration keeps each alive long enough.
    UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
    ManualScheduler scheduler;
    CompanionManager companion(CompanionManager::Environment{&defaults, &scheduler});
    CompanionVariableField field(&companion, QStringLiteral("Text"));
    // No known IDs: an opening "$(" shows nothing.
    companion.setKnownIDs({});
    field.lineEdit()->setText(QStringLiteral("$("));
    EXPECT_TRUE(field.shownSuggestions().isEmpty());

    companion.setKnownIDs({QStringLiteral("atem:pgm1_input"), QStringLiteral("x:y")});
    // Matching ignores case: "AT" finds atem:pgm1_input but not x:y.
    field.lineEdit()->setText(QStringLiteral("Now $(AT"));
    EXPECT_EQ(field.shownSuggestions(), QStringList{QStringLiteral("atem:pgm1_input")});
    field.choose(QStringLiteral("atem:pgm1_input"));
    EXPECT_EQ(field.text(), QStringLiteral("Now $(atem:pgm1_input)"));
    EXPECT_TRUE(field.shownSuggestions().isEmpty());
    EXPECT_TRUE(companion.wantedIDs().contains(QStringLiteral("atem:pgm1_input")));
    // The closed first reference is ignored, and the empty one after it offers every known ID.
    field.lineEdit()->setText(QStringLiteral("$(a:b) and $("));
    EXPECT_EQ(field.shownSuggestions(), (QStringList{QStringLiteral("atem:pgm1_input"), QStringLiteral("x:y")}));
    field.lineEdit()->setText(QStringLiteral("$(zzz"));
    EXPECT_TRUE(field.shownSuggestions().isEmpty());
}

}  // namespace

}  // namespace CompanionVariableFieldTest_cpp
