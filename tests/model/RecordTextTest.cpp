/*
 * Checks the small text and number helpers behind records: frame counts from seconds, elapsed-time
 * labels, cutting text to a byte limit, number formatting, trimming and UUID recognition. The
 * tables concentrate on rounding edges, non-finite input and letters made of several code points.
 */
#include "model/RecordText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace RecordTextTest_cpp {

using namespace corvallet;

namespace {

TEST(RecordText, FramesForSeconds)
{
    struct Case {
        double seconds;
        double fps;
        std::optional<std::int64_t> frames;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Halves round away from zero: 2.5 s at 25 fps is 62.5 frames and gives 63, -2.5 s gives -63,
    // and 0.019 s is 0.475 frames and gives 0. Infinity, NaN and sizes such as 4e10 s give no
    // value, while 3.99e10 s still does.
    const Case cases[] = {
        {2.5, 25, 63},   {-2.5, 25, -63}, {0.02, 25, 1},        {0.019, 25, 0},
        {1, 29.97, 30},  {4e10, 25, std::nullopt}, {3.99e10, 25, 997500000000},
        {inf, 25, std::nullopt}, {std::nan(""), 25, std::nullopt}, {-4e10, 25, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(framesForSeconds(c.seconds, c.fps), c.frames) << c.seconds << " " << c.fps;
}

TEST(RecordText, ElapsedText)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are rounded before being split into minutes, so 59.5 becomes 60 and reads "+1m0s",
    // never "+0m60s". Minutes do not roll into hours. The plus sign stays in front of a negative
    // value, non-finite input reads as zero, and 1e20 is held to 1e15 s, which is 16666666666666
    // min 40 s.
    const Case cases[] = {
        {75.4, "+1m15s"}, {12, "+12s"}, {59.5, "+1m0s"}, {59.4, "+59s"}, {0, "+0s"}, {-3, "+-3s"},
        {3600, "+60m0s"}, {std::nan(""), "+0s"}, {std::numeric_limits<double>::infinity(), "+0s"},
        {1e20, "+16666666666666m40s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(elapsedOffsetText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

// A text cut to a byte limit keeps whole letters: never a code point split
// (a four-byte letter, a surrogate pair in the text), never a letter's accent
// left behind it, unless its first letter alone is longer than the limit.
TEST(RecordText, FittedToBytesCutsAtAWholeLetter)
{
    // The limit counts UTF-8 bytes, not QString units. The three-byte katakana fit twice into 8
    // bytes. The "e" with three accents takes 1 + 2 + 2 + 2 bytes, so within 4 only the first
    // accent stays. A four-byte letter in 3 bytes leaves nothing.
    const struct {
        QString text;
        qsizetype bytes;
        QString fitted;
    } cases[] = {
        {QStringLiteral("Hamlet"), 6, QStringLiteral("Hamlet")},
        {QStringLiteral("Hamlet"), 4, QStringLiteral("Haml")},
        {QStringLiteral("Caf\u00e9s"), 4, QStringLiteral("Caf")},                // the accented letter takes bytes 4 and 5
        {QStringLiteral("Caf\u00e9s"), 5, QStringLiteral("Caf\u00e9")},
        {QStringLiteral("ab\U0001F3AD"), 5, QStringLiteral("ab")},               // a four-byte letter
        {QStringLiteral("abe\u0301x"), 4, QStringLiteral("ab")},                  // e and its accent go together
        {QStringLiteral("\u30de\u30af\u30d9\u30b9"), 8, QStringLiteral("\u30de\u30af")},
        {QStringLiteral("e\u0301\u0302\u0303"), 4, QStringLiteral("e\u0301")},  // one letter longer than all
        {QStringLiteral("\U0001F3AD"), 3, QString()},
    };
    for (const auto& c : cases) {
        const QString fitted = fittedToBytes(c.text, c.bytes);
        EXPECT_EQ(fitted, c.fitted) << c.text.toStdString() << " in " << c.bytes;
        EXPECT_LE(fitted.toUtf8().size(), c.bytes);
        // Half a surrogate pair would not survive the trip through UTF-8, so this catches a split
        // letter whatever the row expects.
        EXPECT_EQ(QString::fromUtf8(fitted.toUtf8()), fitted) << c.text.toStdString();
    }
}

TEST(RecordText, FormatsAndTrims)
{
    // Six significant digits, as with `%g` in C: 100000 stays plain, and 1000000 turns to exponent
    // form.
    EXPECT_EQ(formatG(100000), QStringLiteral("100000"));
    EXPECT_EQ(formatG(1000000), QStringLiteral("1e+06"));
    EXPECT_EQ(formatG(0.0001), QStringLiteral("0.0001"));
    EXPECT_EQ(formatG(-2.25), QStringLiteral("-2.25"));
    // Spaces and tabs are removed at the ends, but a newline is not, so it also shields the space
    // in front of it.
    EXPECT_EQ(trimmedOfSpaces(u"\t lx 12 \n"), QStringLiteral("lx 12 \n"));
    EXPECT_TRUE(isUUIDText(u"0F8FAD5B-d9cb-469f-A165-70867728950E"));
    EXPECT_FALSE(isUUIDText(u"0F8FAD5B-d9cb-469f-A165-70867728950"));
    // This braced text is 36 characters long, the same as a valid UUID, so length alone must not
    // decide.
    EXPECT_FALSE(isUUIDText(u"{0F8FAD5B-d9cb-469f-A165-7086772895}"));
    EXPECT_EQ(substringFromOffset(2, QStringLiteral("Hamlet")), QStringLiteral("mlet"));
    EXPECT_EQ(substringFromOffset(10, QStringLiteral("Hamlet")), QString());
    // Offsets count whole letters: skipping one passes both the "e" and its combining accent. An
    // offset beyond the end gives empty text.
    EXPECT_EQ(substringFromOffset(1, QStringLiteral("e\u0301x")), QStringLiteral("x"));
}

}  // namespace

}  // namespace RecordTextTest_cpp
