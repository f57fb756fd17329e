/*
 * Checks two treatments of names that must stay one path component: childPathInside refuses a name
 * that could nest or climb and returns nullopt, while fileNameSafeText keeps the name and puts a
 * dash for each offending character.
 */
#include "foundation/PathNames.h"

#include <gtest/gtest.h>

namespace PathNamesTest_cpp {

using namespace corvallet;

TEST(PathNames, OutsideNamesStayInsideTheirFolder)
{
    const struct {
        const char16_t* name;
        std::optional<QString> path;
    } cases[] = {
        {u"take.mov", QStringLiteral("/shows/a/take.mov")},
        {u"..hidden", QStringLiteral("/shows/a/..hidden")},
        {u"", std::nullopt},
        {u".", std::nullopt},
        {u"..", std::nullopt},
        {u"../b", std::nullopt},
        {u"sub/take", std::nullopt},
        {u"/etc/passwd", std::nullopt},
        {u"a\\b", std::nullopt},
    };
    for (const auto& c : cases) {
        const QStringView name(c.name, static_cast<qsizetype>(std::char_traits<char16_t>::length(c.name)));
        EXPECT_EQ(childPathInside(QStringLiteral("/shows/a/"), name), c.path) << name.toString().toStdString();
    }
    // This cannot be a table row, because the length measured there stops at the first NUL and
    // would leave just "a".
    const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    EXPECT_EQ(childPathInside(QStringLiteral("/shows/a"), withNul), std::nullopt);
}

TEST(PathNames, ComposedNamesLoseSeparatorsAndControls)
{
    // Slash, backslash, newline and DEL each become one dash; the colon stays.
    EXPECT_EQ(fileNameSafeText(QStringLiteral("01:02/03\\04\n05\x7f")), QStringLiteral("01:02-03-04-05-"));
    EXPECT_EQ(fileNameSafeText(QStringLiteral("Cue 12.5")), QStringLiteral("Cue 12.5"));
}

}  // namespace PathNamesTest_cpp
