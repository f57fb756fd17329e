/*
 * Checks the text helpers that label crew members: operator names, author lines, names derived
 * from addresses, the role picker's HTML and random show names. Blank input is a running theme,
 * since most helpers trim their arguments and fall back to something else when nothing is left.
 * The expected strings are exact, so a change in wording or markup shows up here.
 */
#include "model/CrewLabels.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace CrewLabelsTest_cpp {

using namespace corvallet;

namespace {

TEST(CrewLabels, OperatorAndAuthorLines)
{
    // A blank first name gives way to the third argument, trimmed. When both are blank the result
    // is a fixed word, not the address.
    EXPECT_EQ(operatorDisplayName(QStringLiteral("  "), QStringLiteral("sam@x.org"), QStringLiteral(" Sam Lee ")),
              QStringLiteral("Sam Lee"));
    EXPECT_EQ(operatorDisplayName({}, QStringLiteral("a@b"), QStringLiteral("\n")), QStringLiteral("Operator"));

    struct Case {
        std::optional<QString> name;
        std::optional<QString> role;
        const char* line;
    };
    // Blank and absent parts are treated alike, and a role without a name stands alone, with no
    // parentheses.
    const Case cases[] = {
        {QStringLiteral("Sam"), QStringLiteral("Sound Designer"), "Sam (Sound Designer)"},
        {QStringLiteral(" Sam "), QStringLiteral("  "), "Sam"},
        {QStringLiteral(" "), QStringLiteral(" Props "), "Props"},
        {{}, {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatAuthorAndRole(c.name, c.role), QString::fromLatin1(c.line)) << c.line;
}

TEST(CrewLabels, AuthorNamesFromAddresses)
{
    const QString address = QStringLiteral("jo.ann-smith@theatre.org");
    EXPECT_EQ(authorDisplayName(address, {}), QStringLiteral("Jo Ann Smith"));
    // The directory lookup ignores letter case, and the name found is trimmed.
    EXPECT_EQ(authorDisplayName(address, {{QStringLiteral("JO.ANN-SMITH@Theatre.org"), QStringLiteral(" Jo ")}}),
              QStringLiteral("Jo"));
    // A listed name that is itself an address is not used; the name is derived from the author's
    // address instead.
    EXPECT_EQ(authorDisplayName(address, {{address, QStringLiteral("jo@theatre.org")}}), QStringLiteral("Jo Ann Smith"));
    // The first matching entry decides, even when it has no usable name.
    EXPECT_EQ(authorDisplayName(address, {{address, std::nullopt}, {address, QStringLiteral("Later")}}),
              QStringLiteral("Jo Ann Smith"));
    // Text without an @ is only trimmed. In an address just the first letter of each word is
    // raised, so deShawn becomes DeShawn and keeps its inner capital.
    EXPECT_EQ(authorDisplayName(QStringLiteral("  mcKAY Jones "), {}), QStringLiteral("mcKAY Jones"));
    EXPECT_EQ(authorDisplayName(QStringLiteral("deShawn+notes@x.org"), {}), QStringLiteral("DeShawn Notes"));
    // With nothing before the @, the words come from the rest. When splitting leaves no words, as
    // with "..", the raw part is returned.
    EXPECT_EQ(authorDisplayName(QStringLiteral("@x.org"), {}), QStringLiteral("X Org"));
    EXPECT_EQ(authorDisplayName(QStringLiteral("..@x"), {}), QStringLiteral(".."));
    EXPECT_EQ(authorDisplayName(std::nullopt, {}), QString());
}

TEST(CrewLabels, RoleOptions)
{
    // Collects every selected value, not just the first, so marking two options would also fail
    // the comparisons.
    const auto selected = [](const QString& html) {
        static const QRegularExpression pattern(QStringLiteral("<option value='([^']*)' selected>"));
        QStringList values;
        for (auto it = pattern.globalMatch(html); it.hasNext();)
            values.append(it.next().captured(1));
        return values;
    };
    const QString none = roleOptionsHTML(std::nullopt);
    EXPECT_TRUE(none.startsWith(QStringLiteral("<option value=''>Role / department (optional)</option><option")));
    EXPECT_TRUE(selected(none).isEmpty());
    // 41 roles plus the blank placeholder; adding a role changes both this count and the one
    // below.
    EXPECT_EQ(none.count(QStringLiteral("<option")), 42);
    EXPECT_TRUE(none.contains(QStringLiteral("<option value='Pyro / SFX'>Pyro / SFX</option>")));
    EXPECT_EQ(selected(roleOptionsHTML(QStringLiteral(" Props "))), QStringList{QStringLiteral("Props")});
    // A role that is not on the list selects Other, so the stored text itself is not shown as an
    // option.
    EXPECT_EQ(selected(roleOptionsHTML(QStringLiteral("Puppetry"))), QStringList{QStringLiteral("Other")});
    EXPECT_EQ(crewRoles().size(), 41);
}

TEST(CrewLabels, SuggestedShowNames)
{
    static const QRegularExpression form(QStringLiteral("^The [A-Z][a-z]+ [A-Z][a-z]+$"));
    // Of 200 draws at least 51 must differ, so shrinking the word lists to 50 combinations or
    // fewer would fail this test.
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString name = suggestedShowName();
        EXPECT_TRUE(form.match(name).hasMatch()) << name.toStdString();
        seen.insert(name);
    }
    EXPECT_GT(seen.size(), 50);  // drawn at random, not one fixed name
}

}  // namespace

}  // namespace CrewLabelsTest_cpp
