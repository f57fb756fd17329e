// The gain dial's model and the pan readout, as tables of inputs and what the
// audio views show or write for them.
#include "audio/BusSend.h"
#include "audio/GainModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace GainModelTest_cpp {

namespace {

using namespace corvallet;

TEST(GainModel, ValueTextAndDialFraction)
{
    struct Case {
        float gain;
        QString text;
        float fraction;
    };
    // The text is 20·log10(gain) to one decimal: 1.4 gives 2.92, shown as +2.9. The fraction is
    // half the gain and stops at 1, so a gain of 3 fills the dial while its text goes on to +9.5.
    const Case cases[] = {
        {1.0f, QStringLiteral("+0.0"), 0.5f},
        {0.5f, QStringLiteral("-6.0"), 0.25f},
        {2.0f, QStringLiteral("+6.0"), 1.0f},
        {1.4f, QStringLiteral("+2.9"), 0.7f},
        {0.0f, QStringLiteral("\u2013\u221E"), 0.0f},
        // Below 0.01 the text is silence while the arc keeps a sliver.
        {0.009f, QStringLiteral("\u2013\u221E"), 0.0045f},
        {3.0f, QStringLiteral("+9.5"), 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        EXPECT_EQ(gainValueText(c.gain), c.text);
        EXPECT_NEAR(gainDialFraction(c.gain), c.fraction, 1e-6);
    }
    // The text for the entry field has no plus sign and spells silence as "-inf", which
    // gainFromDBEntry reads back as 0.
    EXPECT_EQ(gainDBEntryText(1.0f), QStringLiteral("0.0"));
    EXPECT_EQ(gainDBEntryText(0.5f), QStringLiteral("-6.0"));
    EXPECT_EQ(gainDBEntryText(0.005f), QStringLiteral("-inf"));
}

TEST(GainModel, DragScrollAndSteps)
{
    // 120 points up raise the gain by 1; rightwards counts 0.35 as much.
    EXPECT_FLOAT_EQ(gainAfterDrag(1.0f, {0, -60}), 1.5f);
    EXPECT_FLOAT_EQ(gainAfterDrag(1.0f, {120, 0}), 1.35f);
    // The y axis points down, so 600 points down would take 5 off the gain; the result is held
    // between 0 and 2.
    EXPECT_FLOAT_EQ(gainAfterDrag(1.0f, {0, 600}), 0.0f);
    EXPECT_FLOAT_EQ(gainAfterDrag(1.0f, {0, -600}), 2.0f);

    struct Scroll {
        double delta;
        bool precise;
        bool fine;
        float expected;
    };
    // A precise delta counts 1/400 each, so 40 adds 0.1, and fine mode takes a quarter of that,
    // 0.025. A notch of a wheel that is not precise adds 0.015.
    const Scroll scrolls[] = {
        {40, true, false, 1.1f},
        {40, true, true, 1.025f},
        {1, false, false, 1.015f},
        {-4000, true, false, 0.0f},
    };
    for (const Scroll& s : scrolls) {
        SCOPED_TRACE(s.delta);
        const std::optional<float> next = gainAfterScroll(1.0f, s.delta, s.precise, s.fine);
        ASSERT_TRUE(next);
        EXPECT_NEAR(*next, s.expected, 1e-6);
    }
    // A purely horizontal scroll is passed on.
    EXPECT_FALSE(gainAfterScroll(1.0f, 0, true, false));

    // A step is 0.05 and is cut short at either end: 0.02 less a step is 0, not -0.03.
    EXPECT_FLOAT_EQ(gainAfterStep(1.0f, true), 1.05f);
    EXPECT_FLOAT_EQ(gainAfterStep(0.02f, false), 0.0f);
    EXPECT_FLOAT_EQ(gainAfterStep(1.99f, true), 2.0f);
}

TEST(GainModel, DecibelEntry)
{
    struct Entry {
        QString text;
        std::optional<float> gain;
    };
    // Decibels become 10^(dB/20), so -6 gives 0.50119, and 10 would give 3.16 but is held at 2.
    // Infinity of either sign and a lone minus mean silence, while a comma, "nan" or a number too
    // large for a double is refused with no value.
    const Entry entries[] = {
        {QStringLiteral("-6"), 0.50119f},
        {QStringLiteral(" +3 "), 1.41254f},
        {QStringLiteral("\t0\t"), 1.0f},
        {QStringLiteral("10"), 2.0f},
        {QStringLiteral("1e1"), 2.0f},
        {QStringLiteral("-inf"), 0.0f},
        {QStringLiteral("inf"), 0.0f},
        {QStringLiteral("+INF"), 0.0f},
        {QStringLiteral("-"), 0.0f},
        {QStringLiteral("-400"), 0.0f},
        {QStringLiteral("3,5"), std::nullopt},
        {QStringLiteral("nan"), std::nullopt},
        {QStringLiteral("abc"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("1,000"), std::nullopt},
        {QStringLiteral("1e999"), std::nullopt},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.text.toStdString());
        const std::optional<float> gain = gainFromDBEntry(e.text);
        // This has to stop the test on a mismatch, since the expected gain is dereferenced below
        // once the actual one exists.
        ASSERT_EQ(gain.has_value(), e.gain.has_value());
        if (gain) {
            EXPECT_NEAR(*gain, *e.gain, 1e-4);
            EXPECT_TRUE(std::isfinite(*gain));
        }
    }
}

TEST(GainModel, ClampHoldsEveryWrittenGainInRange)
{
    // NaN fails every comparison, so a plain clamp would let it through. Infinity also becomes
    // silence and not the top of the range, unlike the finite 5, which becomes 2.
    EXPECT_EQ(clampedDialGain(std::numeric_limits<double>::quiet_NaN()), 0.0f);
    EXPECT_EQ(clampedDialGain(std::numeric_limits<double>::infinity()), 0.0f);
    EXPECT_EQ(clampedDialGain(-1), 0.0f);
    EXPECT_EQ(clampedDialGain(5), 2.0f);
    EXPECT_FLOAT_EQ(clampedDialGain(0.7), 0.7f);
}

TEST(PanReadout, LabelsAndCentreCatch)
{
    struct Case {
        float pan;
        bool routed;
        QString label;
    };
    // The label is the side and the percentage, 0.994 giving R99, with C close to the centre. An
    // unrouted send shows a dash whatever its pan.
    const Case cases[] = {
        {-0.019f, true, QStringLiteral("C")},  {-0.5f, true, QStringLiteral("L50")},
        {0.25f, true, QStringLiteral("R25")},  {0.994f, true, QStringLiteral("R99")},
        {1.0f, true, QStringLiteral("R100")},  {0.005f, true, QStringLiteral("C")},
        {0.7f, false, QStringLiteral("\u2014")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pan);
        EXPECT_EQ(panLabel(c.pan, c.routed), c.label);
    }
    // The slider snaps to the centre below 0.06 on either side; 0.06 itself is kept.
    EXPECT_EQ(panSliderValue(0.05f), 0.0f);
    EXPECT_EQ(panSliderValue(-0.059f), 0.0f);
    EXPECT_FLOAT_EQ(panSliderValue(0.06f), 0.06f);
    EXPECT_FLOAT_EQ(panSliderValue(-0.8f), -0.8f);
}

}  // namespace

}  // namespace GainModelTest_cpp
