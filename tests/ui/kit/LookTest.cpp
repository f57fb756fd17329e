// Palette, Typography, Motion and Theme.
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QObject>
#include <QStyle>
#include <QWidget>

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <cmath>
#include <memory>

#include <thread>

namespace LookTest_cpp {

using namespace corvallet;

// Colours are compared as exact channel values where they are built from whole numbers, and with a
// tolerance where they come from fractions.
TEST(Palette, SharedTableHasItsValues)
{
    EXPECT_EQ(Palette::accent(), QColor(59, 110, 246));
    EXPECT_EQ(Palette::accent().name(), QStringLiteral("#3b6ef6"));
    EXPECT_EQ(Palette::accentBlue(), Palette::accent());
    EXPECT_EQ(Palette::black(), QColor(0, 0, 0));
    // 0.1 falls between two eight-bit steps: 25/255 is 0.0980 and 26/255 is 0.1020. A tolerance of
    // 0.002 accepts either rounding.
    EXPECT_NEAR(Palette::gray10().redF(), 0.1, 0.002);
    EXPECT_EQ(Palette::gray10().alpha(), 255);
    struct Case {
        QColor color;
        double alpha;
    };
    for (const Case& c : {Case{Palette::white10(), 0.10}, Case{Palette::white62(), 0.62}, Case{Palette::white92(), 0.92}}) {
        EXPECT_EQ(c.color.red(), 255);
        EXPECT_NEAR(c.color.alphaF(), c.alpha, 0.003);
    }
    // The expected alpha is a product, so the 45 variant scales the alpha that secondary already
    // has. If that alpha were 0.5, the result would have to be 0.225, not 0.45.
    EXPECT_NEAR(Palette::secondary45().alphaF(), Palette::secondary().alphaF() * 0.45, 0.003);
}

TEST(Palette, NamedColoursCoverTheBuiltInDepartmentColours)
{
    for (const char* name : {"pink", "yellow", "green", "blue", "purple", "red", "mint", "brown", "cyan", "indigo",
                             "secondary", "accentBlue", "Gray", "grey", "orange"}) {
        EXPECT_TRUE(Palette::named(QString::fromLatin1(name)).has_value()) << name;
    }
    EXPECT_EQ(*Palette::named(QStringLiteral("accentBlue")), Palette::accent());
    // An unknown name gives an empty optional, not a default colour, so the caller has to pick its
    // own fallback.
    EXPECT_FALSE(Palette::named(QStringLiteral("chartreuse")).has_value());
}

TEST(Palette, ReadFromTwoThreadsGivesOneValue)
{
    QColor a, b;
    // Each thread writes its own variable, so the accent is the only thing both of them touch. The
    // joins below must come before the comparison, or it would read a and b while they may still
    // be written.
    std::thread t1([&] { a = Palette::accent(); });
    std::thread t2([&] { b = Palette::accent(); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, QColor(59, 110, 246));
}

TEST(Typography, InterFaceRuleFollowsTheWeightTable)
{
    using W = Typography::Weight;
    // Nine weights share four faces. Medium rounds up to SemiBold, while everything lighter than
    // Regular stays on Regular.
    const std::pair<W, const char*> table[] = {
        {W::Black, "Inter-ExtraBold"}, {W::Heavy, "Inter-ExtraBold"}, {W::Bold, "Inter-Bold"},
        {W::Semibold, "Inter-SemiBold"}, {W::Medium, "Inter-SemiBold"}, {W::Regular, "Inter-Regular"},
        {W::Light, "Inter-Regular"}, {W::Thin, "Inter-Regular"}, {W::UltraLight, "Inter-Regular"},
    };
    for (const auto& [weight, face] : table)
        EXPECT_EQ(Typography::interFaceName(weight), QString::fromLatin1(face));
    const QFont bold22 = Typography::interFont(22, W::Bold);
    EXPECT_EQ(bold22.pixelSize(), 22);
    EXPECT_EQ(bold22.weight(), QFont::Bold);
    // The Inter font takes the weight of the face it ends up with, so Medium becomes DemiBold. The
    // system font has no such table and keeps Medium.
    EXPECT_EQ(Typography::interFont(13, W::Medium).weight(), QFont::DemiBold);
    EXPECT_EQ(Typography::systemFont(13, W::Medium).weight(), QFont::Medium);
}

TEST(Typography, RegistersTheInterFacesAndTheyResolve)
{
    // The result is the total of registered faces, not the number this call added. That is why the
    // repeated call and the one with a missing folder give 4 as well.
    EXPECT_EQ(Typography::registerFonts(), 4);
    EXPECT_EQ(Typography::registerFonts(), 4);  // a second call adds nothing
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Inter")));
    // QFontInfo describes the font that was really matched. QFont::family() would only repeat the
    // requested name and hide a substitution.
    const QFontInfo info(Typography::interFont(13, Typography::Weight::Bold));
    EXPECT_EQ(info.family(), QStringLiteral("Inter"));
    EXPECT_EQ(Typography::registerFonts(QStringLiteral("/nonexistent/fonts")), 4)
        << "faces already registered stay registered";
    const QFontInfo mono(Typography::monospacedFont(12));
    EXPECT_TRUE(mono.fixedPitch());
}

TEST(Typography, TextStylesUsePixelSizes)
{
    // pixelSize() returns -1 for a font sized in points, so these checks also fail if a style is
    // switched to point sizes.
    EXPECT_EQ(Typography::font(Typography::TextStyle::Body).pixelSize(), 13);
    EXPECT_EQ(Typography::font(Typography::TextStyle::Headline).weight(), QFont::DemiBold);
    EXPECT_EQ(Typography::font(Typography::TextStyle::Caption).pixelSize(), 10);
    EXPECT_EQ(Typography::font(Typography::TextStyle::LargeTitle).pixelSize(), 26);
}

TEST(Motion, NamedAnimationsAndTheSwitch)
{
    // The switch is static and outlives the test, so it is set before any duration is read and is
    // left off at the end.
    Motion::setEnabled(true);
    EXPECT_EQ(Motion::durationMs(Motion::easeInOut012()), 120);
    EXPECT_EQ(Motion::durationMs(Motion::easeIn018()), 180);
    EXPECT_EQ(Motion::spring028().response, 0.28);
    EXPECT_EQ(Motion::spring028().dampingFraction, 0.86);
    EXPECT_EQ(Motion::spring035().dampingFraction, 0.80);
    const int spring = Motion::durationMs(Motion::spring035());
    // The spring's length is bracketed rather than pinned, so the way settling is measured can
    // change as long as the result stays between 300 and 800 ms.
    EXPECT_GT(spring, 300);
    EXPECT_LT(spring, 800);
    Motion::setEnabled(false);
    EXPECT_EQ(Motion::durationMs(Motion::easeInOut020()), 0);
    EXPECT_EQ(Motion::durationMs(Motion::spring035()), 0);
    // The natural duration ignores the switch: the same spring that has just given 0 still reports
    // its real length here.
    EXPECT_GT(Motion::naturalDurationMs(Motion::spring035()), 0);
}

// The desktop's wish for less motion reaches every listener whose context
// lives, once per change, and leaves the animations' switch alone.
TEST(Motion, ReduceMotionTellsItsListenersOfEachChange)
{
    // The listener hears changes only, so the flag has to start as false. Starting from true, the
    // first call below would change nothing and the expected list would not match.
    ASSERT_FALSE(Motion::reduceMotion());
    QList<bool> heard;
    auto context = std::make_unique<QObject>();
    Motion::onReduceMotionChanged(context.get(), [&heard](bool reduce) { heard.append(reduce); });
    Motion::setReduceMotion(true);
    // Repeating the value is no change: three calls leave two entries, true and false.
    Motion::setReduceMotion(true);
    EXPECT_TRUE(Motion::reduceMotion());
    Motion::setReduceMotion(false);
    EXPECT_EQ(heard, (QList<bool>{true, false}));
    // The callback holds a reference to heard, so the context's life also limits how long that
    // reference can be used.
    context.reset();
    Motion::setReduceMotion(true);  // the listener's context is gone
    EXPECT_EQ(heard.size(), 2);
    // Reduce motion is still on here, yet the animation keeps its full 200 ms: durationMs does not
    // look at that flag.
    Motion::setEnabled(true);
    EXPECT_EQ(Motion::durationMs(Motion::easeInOut020()), 200);
    Motion::setEnabled(false);
    Motion::setReduceMotion(false);
}

TEST(Motion, CurvesStartAtZeroEndAtOneAndSpringsOvershootOnlyWhenUnderDamped)
{
    // The last two springs are critically damped and over-damped. A spring in theory only
    // approaches its target, so landing on 1 at full progress matters: without it an animated
    // value would stop short.
    for (const Motion::Animation& a : {Motion::easeInOut020(), Motion::easeIn018(), Motion::spring028(), Motion::spring035(),
                                       Motion::spring(0.4, 1.0), Motion::spring(0.4, 1.5)}) {
        const QEasingCurve c = Motion::easingCurve(a);
        EXPECT_NEAR(c.valueForProgress(0.0), 0.0, 1e-6);
        EXPECT_NEAR(c.valueForProgress(1.0), 1.0, 1e-6);
    }
    const QEasingCurve ease = Motion::easingCurve(Motion::easeInOut020());
    EXPECT_NEAR(ease.valueForProgress(0.5), 0.5, 0.01);
    EXPECT_LT(ease.valueForProgress(0.1), 0.1);  // eases in

    // Takes the largest of 201 samples, 0.005 apart. For damping 0.8 the overshoot is exp(-pi *
    // 0.8 / 0.6), about 0.015, so the peak lies near 1.015, well clear of the 1.005 limit.
    auto peak = [](const Motion::Animation& a) {
        const QEasingCurve c = Motion::easingCurve(a);
        double m = 0;
        for (int i = 0; i <= 200; ++i)
            m = std::max(m, c.valueForProgress(i / 200.0));
        return m;
    };
    EXPECT_GT(peak(Motion::spring035()), 1.005);      // damping 0.8 swings past the target
    EXPECT_LE(peak(Motion::spring(0.4, 1.0)), 1.0005); // critically damped never does
    // The closed form agrees with the textbook value at one period.
    EXPECT_NEAR(Motion::springValue(0.5, 0.0, 0.25), 2.0, 1e-9);  // undamped: half a period = full swing
}

// The platform's timing curves: ease-in (0.42, 0, 1, 1), ease-out
// (0, 0, 0.58, 1) and ease-in-out (0.42, 0, 0.58, 1), sampled.
TEST(Motion, EasedCurvesAreThePlatformsCubicBeziers)
{
    struct Case {
        Motion::Animation animation;
        double at25, at50, at75;
    };
    // Progress is the curve's x, not its parameter, so the parameter must be solved for before y
    // is read. Ease-in and ease-out mirror each other: 1 - 0.0935 = 0.9065.
    for (const Case& c : {Case{Motion::easeIn018(), 0.0935, 0.3154, 0.6219},
                          Case{Motion::easeOut(0.2), 0.3781, 0.6846, 0.9065},
                          Case{Motion::easeInOut012(), 0.1292, 0.5, 0.8708}}) {
        const QEasingCurve curve = Motion::easingCurve(c.animation);
        // A plain quadratic ease-in would give 0.0625 here instead of 0.0935, so this tolerance
        // tells the two apart.
        EXPECT_NEAR(curve.valueForProgress(0.25), c.at25, 1e-3);
        EXPECT_NEAR(curve.valueForProgress(0.50), c.at50, 1e-3);
        EXPECT_NEAR(curve.valueForProgress(0.75), c.at75, 1e-3);
    }
}

TEST(Theme, InstallsFusionWithADarkPalette)
{
    // The test only reads the application-wide style, palette and font, so the theme has to be
    // installed before it runs.
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    const QPalette p = QApplication::palette();
    EXPECT_LT(p.color(QPalette::Window).lightness(), 60);
    EXPECT_GT(p.color(QPalette::WindowText).lightness(), 200);
    EXPECT_EQ(p.color(QPalette::Highlight), Palette::accent());
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("Inter"));
    EXPECT_EQ(QApplication::font().pixelSize(), Theme::bodyPixelSize);

    // A plain window paints the dark background.
    QWidget w;
    w.setAutoFillBackground(true);
    w.resize(40, 40);
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.show();
    const QImage img = w.grab().toImage();
    EXPECT_EQ(QColor(img.pixel(20, 20)), Palette::windowBackground());
}

TEST(Typography, MeasuredTextWidthIsWholeAndGrowsWithTheText)
{
    const QFont font = Typography::systemFont(13);
    const double empty = measuredTextWidth(QString(), font);
    const double one = measuredTextWidth(QStringLiteral("Cue 1"), font);
    const double longer = measuredTextWidth(QStringLiteral("Cue 1 · Act one opens"), font);
    EXPECT_EQ(empty, 0.0);
    EXPECT_GT(one, 0.0);
    EXPECT_GT(longer, one);
    // A value equal to its own ceiling is whole. Together with the next check this means widths
    // round up, so a label of this width has room for its text.
    EXPECT_EQ(one, std::ceil(one));
    EXPECT_GE(one, QFontMetricsF(font).horizontalAdvance(QStringLiteral("Cue 1")));
}

TEST(Palette, StyleSheetColourText)
{
    EXPECT_EQ(Palette::cssRgba(QColor(255, 69, 58)), QStringLiteral("rgba(255, 69, 58, 1.000)"));
    // QColor keeps alpha in 16 bits, so 0.5 prints as 0.500. Passing through eight bits would give
    // 128/255 and print 0.502.
    EXPECT_EQ(Palette::cssRgba(Palette::withOpacity(QColor(10, 20, 30), 0.5)), QStringLiteral("rgba(10, 20, 30, 0.500)"));
    EXPECT_EQ(Palette::cssRgba(QColor(0, 0, 0, 0)), QStringLiteral("rgba(0, 0, 0, 0.000)"));
}

}  // namespace LookTest_cpp
