/*
 * Feeds synthetic pen strokes to the recogniser and checks which shape each one snaps to, then
 * checks the measures by themselves. Two helpers build the strokes in unit coordinates: one
 * samples straight sides between corners, the other an arc. The near misses matter as much as the
 * hits, since a stroke that fits no shape must stay freehand with its points unchanged.
 */
#include "project/StrokeRecognition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace StrokeRecognitionTest_cpp {

using namespace corvallet;

namespace {

// Each side adds its start but not its end, which the next side supplies, so no corner is doubled
// where two sides meet; the very last corner is appended after the loop. Five corners at 8 steps
// give 4 * 8 + 1 = 33 points. The list must not be empty, because last() is called on it.
QList<AnnotationPoint> polyline(std::initializer_list<AnnotationPoint> corners, int stepsPerSide)
{
    QList<AnnotationPoint> points;
    const QList<AnnotationPoint> list(corners);
    for (qsizetype i = 0; i + 1 < list.size(); ++i) {
        for (int s = 0; s < stepsPerSide; ++s) {
            const double t = static_cast<double>(s) / stepsPerSide;
            points.append({list[i].x + (list[i + 1].x - list[i].x) * t, list[i].y + (list[i + 1].y - list[i].y) * t});
        }
    }
    points.append(list.last());
    return points;
}

// Both ends of the sweep are included, hence count - 1 steps and a count of at least 2. 40 points
// over 350 degrees at radius 0.2 end about 0.035 short of the start.
QList<AnnotationPoint> circle(double cx, double cy, double r, int count, double sweepDegrees)
{
    QList<AnnotationPoint> points;
    for (int i = 0; i < count; ++i) {
        const double a = sweepDegrees * M_PI / 180.0 * i / (count - 1);
        points.append({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return points;
}

TEST(StrokeRecognition, ShapesSnap)
{
    struct Case {
        const char* what;
        QList<AnnotationPoint> points;
        AnnotationShape::Kind kind;
    };
    QList<AnnotationPoint> wobble;
    for (int i = 0; i <= 20; ++i)
        wobble.append({0.1 + 0.025 * i, 0.1 + (i % 2 ? 0.004 : 0.0)});
    const auto square = polyline({{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.6}, {0.2, 0.6}, {0.2, 0.2}}, 8);
    auto nearlyClosedSquare = square;
    // Only the last point moves, leaving a gap of 0.03 to the start. That is enough to lose the
    // rectangle, although the rough circle below is accepted with a slightly wider gap.
    nearlyClosedSquare.last() = {0.2, 0.23};
    // This barb is 0.1 long on a shaft of 0.6; the one in longHook is about 0.36 on a shaft of
    // 0.4, too long for an arrowhead.
    const auto hook = polyline({{0.1, 0.5}, {0.7, 0.5}, {0.62, 0.56}}, 10);
    const auto longHook = polyline({{0.1, 0.5}, {0.5, 0.5}, {0.3, 0.8}}, 10);
    const Case cases[] = {
        {"three long points", {{0, 0}, {0.5, 0.5}, {1, 1}}, AnnotationShape::Kind::freehand},
        {"dab", polyline({{0.5, 0.5}, {0.51, 0.505}, {0.505, 0.51}}, 4), AnnotationShape::Kind::freehand},
        {"wobbly drag", wobble, AnnotationShape::Kind::line},
        {"rough circle", circle(0.5, 0.5, 0.2, 40, 350), AnnotationShape::Kind::ellipse},
        {"closed square", square, AnnotationShape::Kind::rect},
        {"nearly closed square", nearlyClosedSquare, AnnotationShape::Kind::freehand},
        {"hooked stroke", hook, AnnotationShape::Kind::arrow},
        {"hook longer than half the shaft", longHook, AnnotationShape::Kind::freehand},
        {"flat closed stroke", polyline({{0.1, 0.5}, {0.8, 0.5}, {0.1, 0.5}}, 10), AnnotationShape::Kind::freehand},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recognizeStroke(c.points).kind(), c.kind) << c.what;

    EXPECT_EQ(recognizeStroke(wobble), AnnotationShape::line(wobble.first(), wobble.last()));
    // As doubles, 0.6 - 0.2 and 0.4 are different values, so the expected sides are written as the
    // subtraction.
    EXPECT_EQ(recognizeStroke(square), AnnotationShape::rect({0.2, 0.2, 0.6 - 0.2, 0.6 - 0.2}));
    // The arrow ends at the corner where the shaft stops, not at the stroke's last point, which is
    // the tip of the barb.
    EXPECT_EQ(recognizeStroke(hook), AnnotationShape::arrow({0.1, 0.5}, {0.7, 0.5}));
    const QList<AnnotationPoint> threePoints{{0, 0}, {0.5, 0.5}, {1, 1}};
    EXPECT_EQ(recognizeStroke(threePoints), AnnotationShape::freehand(threePoints));
}

TEST(StrokeRecognition, Measures)
{
    const double largest = std::numeric_limits<double>::max();
    EXPECT_EQ(strokeStraightness({{0, 0}}), 1);
    // Path length over the distance between the ends: two legs of 0.5 make 1, the ends lie 0.6
    // apart. A closed stroke has distance 0 and gets the largest double instead of a division by
    // zero.
    EXPECT_DOUBLE_EQ(strokeStraightness({{0, 0}, {0.3, 0.4}, {0.6, 0}}), 1.0 / 0.6);
    EXPECT_EQ(strokeStraightness({{0, 0}, {0.5, 0}, {0, 0}}), largest);
    EXPECT_EQ(ellipseFitError({{0, 0}}, {0, 0, 0, 1}), largest);
    EXPECT_NEAR(ellipseFitError(circle(0.5, 0.5, 0.25, 50, 360), {0.25, 0.25, 0.5, 0.5}), 0, 1e-12);

    EXPECT_EQ(simplifyStroke({{0, 0}, {1, 1}}, 0.1).size(), 2);
    // All 21 samples lie on the two sides, so only the ends and the corner remain.
    const auto corner = simplifyStroke(polyline({{0, 0}, {1, 0}, {1, 1}}, 10), 0.05);
    ASSERT_EQ(corner.size(), 3);
    EXPECT_EQ(corner[1], (AnnotationPoint{1, 0}));

    EXPECT_TRUE(looksLikeRectangle({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}));
    EXPECT_TRUE(looksLikeRectangle({{0, 0}, {1, 0.3}, {1, 1}, {0, 1}}));   // corners within 22 degrees
    // The corner at (1, 0) measures about 63 degrees, some 27 off a right angle.
    EXPECT_FALSE(looksLikeRectangle({{0, 0}, {1, 0}, {0.5, 1}, {0, 1}}));
    EXPECT_FALSE(looksLikeRectangle({{0, 0}, {1, 0}, {1, 1}}));
    // The doubled corner makes a side of length zero, which has no direction to measure an angle
    // from.
    EXPECT_FALSE(looksLikeRectangle({{0, 0}, {0, 0}, {1, 1}, {0, 1}}));
}

}  // namespace

}  // namespace StrokeRecognitionTest_cpp
