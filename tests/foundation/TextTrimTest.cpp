/*
 * Compares three trimming rules on texts that mix tabs, line breaks and Unicode spaces, at the
 * ends and inside.
 */
#include "foundation/TextTrim.h"

#include <gtest/gtest.h>

namespace TextTrimTest_cpp {

using namespace corvallet;

TEST(TextTrim, EachRuleTakesOnlyItsCharactersOffTheEnds)
{
    const QString text = QStringLiteral("\t \u00a0\n a \t b\n\u3000 \t");
    EXPECT_EQ(trimSpacesAndTabs(text), QStringLiteral("\u00a0\n a \t b\n\u3000"));
    EXPECT_EQ(trimHorizontalWhitespace(text), QStringLiteral("\n a \t b\n"));
    // The second argument is a set of characters, not a sequence; the comma between x and y stays
    // because trimming stops at x.
    EXPECT_EQ(trimCharacters(u"\"[x, y]\",", u",[]\""), QStringLiteral("x, y"));
    for (const QString& empty : {QString(), QStringLiteral(" \t "), QStringLiteral("\u00a0")}) {
        EXPECT_TRUE(trimHorizontalWhitespace(empty).isEmpty());
        EXPECT_TRUE(trimCharacters(empty, u" \t\u00a0").isEmpty());
    }
    EXPECT_EQ(trimSpacesAndTabs(u"\u00a0"), QStringLiteral("\u00a0"));
}

}  // namespace TextTrimTest_cpp
