/*
 * Checks, case by case, that a text is read as a number in full or gives nullopt, so blanks,
 * doubled signs and a decimal comma never yield a partial value. The parsers differ at the edges
 * of the range: parseInteger and parseFiniteDouble refuse what does not fit, while parseDouble
 * turns it into a signed infinity or zero.
 */
#include "foundation/NumberText.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>

namespace NumberTextTest_cpp {

using namespace corvallet;

TEST(NumberText, IntegersTakeASignAndDigitsOnly)
{
    // The largest qint64 is read and one more is refused, not wrapped. The smallest comes from
    // numeric_limits because C++ reads its literal as a minus applied to a number too big for the
    // type.
    const struct {
        const char16_t* text;
        std::optional<qint64> value;
    } cases[] = {
        {u"0", 0},
        {u"42", 42},
        {u"+7", 7},
        {u"-7", -7},
        {u"007", 7},
        {u"9223372036854775807", 9223372036854775807LL},
        {u"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {u"9223372036854775808", std::nullopt},
        {u"", std::nullopt},
        {u"+", std::nullopt},
        {u"-", std::nullopt},
        {u"+-1", std::nullopt},
        {u" 1", std::nullopt},
        {u"1 ", std::nullopt},
        {u"1.0", std::nullopt},
        {u"1e3", std::nullopt},
        {u"0x10", std::nullopt},
        {u"\u0661", std::nullopt},  // Arabic-Indic digit one
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseInteger(c.text), c.value) << QString::fromUtf16(c.text).toStdString();
}

TEST(NumberText, DecimalsIgnoreTheProcessLocaleAndRefuseNonFinite)
{
    // German writes 1,5 for one and a half, so a parser that used the default locale would fail
    // both the "1.5" and the "1,5" case.
    QLocale::setDefault(QLocale(QLocale::German));
    const struct {
        const char16_t* text;
        std::optional<double> value;
    } cases[] = {
        {u"1.5", 1.5},
        {u"-2", -2.0},
        {u"+.5", 0.5},
        {u"1e3", 1000.0},
        {u"1,5", std::nullopt},
        {u"inf", std::nullopt},
        {u"nan", std::nullopt},
        {u"1e999", std::nullopt},
        {u"+-1", std::nullopt},
        {u"", std::nullopt},
        {u" 1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseFiniteDouble(c.text), c.value) << QString::fromUtf16(c.text).toStdString();
    // The default locale is process-wide and would reach later tests. A failed EXPECT does not
    // leave the test, so this line still runs.
    QLocale::setDefault(QLocale::c());
}

TEST(NumberText, DoublesReadInfinityAndOutOfRangeTheWayStrtodDoes)
{
    // In "0.00001e1000" and "1000e-1002" the digits pull against the exponent, yet the values,
    // 1e995 and 1e-999, still lie outside a double's range. Negative zero equals 0.0, so the sign
    // of an underflow is not checked.
    const struct {
        const char16_t* text;
        std::optional<double> value;
    } cases[] = {
        {u"1.5", 1.5},
        {u"+2", 2.0},
        {u"inf", HUGE_VAL},
        {u"-Infinity", -HUGE_VAL},
        {u"1e999", HUGE_VAL},
        {u"-1e999", -HUGE_VAL},
        {u"+1e999", HUGE_VAL},
        {u"0.00001e1000", HUGE_VAL},
        {u"1e-999", 0.0},
        {u"-1e-999", 0.0},
        {u"1000e-1002", 0.0},
        {u"+-1", std::nullopt},
        {u"++1", std::nullopt},
        {u"1,5", std::nullopt},
        {u" 1", std::nullopt},
        {u"", std::nullopt},
        {u"0x10", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseDouble(c.text), c.value) << QString::fromUtf16(c.text).toStdString();
    // Overflow without an exponent: four hundred digits.
    EXPECT_EQ(parseDouble(QString(400, QLatin1Char('9'))), HUGE_VAL);
    // This is 1e-401, an underflow without an exponent.
    EXPECT_EQ(parseDouble(QStringLiteral("0.") + QString(400, QLatin1Char('0')) + QLatin1Char('1')), 0.0);
    // NaN is unequal even to itself, so it cannot be a row in the table.
    const auto nan = parseDouble(u"nan");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
}

}  // namespace NumberTextTest_cpp
