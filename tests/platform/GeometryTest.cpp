/*
 * Checks Rect, Point, EdgeInsets and Transform. Rect containment is half-open, so a point on a
 * shared edge belongs to one rect only. Insets and intersections clamp to empty rather than
 * invert. Transform composes in call order, and a transform that cannot be inverted inverts to
 * identity instead.
 */
#include <gtest/gtest.h>

#include "platform/base/Geometry.h"
#include "platform/base/Transform.h"

using platform::EdgeInsets;
using platform::Point;
using platform::Rect;
using platform::Transform;

TEST(Geometry, ContainsIsHalfOpenSoNeighbouringRectsNeverShareAPoint) {
    const Rect left(0, 0, 10, 10);
    const Rect right(10, 0, 10, 10);
    const Point edge(10, 5);
    EXPECT_FALSE(left.contains(edge));
    EXPECT_TRUE(right.contains(edge));
    EXPECT_TRUE(left.contains(Point(0, 0)));
    EXPECT_FALSE(left.contains(Point(5, 10)));
    EXPECT_TRUE(Rect(10, 10, -10, -10).contains(Point(0, 0))) << "negative sizes are standardised";
}

TEST(Geometry, InsetsIntersectionsAndUnions) {
    const Rect r(0, 0, 100, 50);
    // y grows upwards: the bottom inset moves the origin up, the top inset only trims the height.
    EXPECT_EQ(r.inset(EdgeInsets{10, 1, 2, 3}), Rect(1, 2, 96, 38));
    // Insetting 60 from each side of a width of 100 would leave 100 - 120 = -20; the width is
    // clamped at 0 instead.
    EXPECT_EQ(r.insetBy(60, 0).width(), 0) << "over-insetting collapses, it does not invert";
    EXPECT_EQ(r.intersection(Rect(90, 40, 20, 20)), Rect(90, 40, 10, 10));
    EXPECT_TRUE(r.intersection(Rect(100, 0, 5, 5)).isEmpty()) << "touching edges do not overlap";
    EXPECT_EQ(r.unionWith(Rect(-5, 10, 5, 60)), Rect(-5, 0, 105, 70));
    EXPECT_DOUBLE_EQ(r.midX(), 50);
    EXPECT_DOUBLE_EQ(r.maxY(), 50);
}

TEST(Transform, ScaleAboutAPointKeepsThatPointAndConcatAppliesInOrder) {
    const Point centre(50, 20);
    const Transform grow = Transform::scale(1.05, 1.05, centre);
    EXPECT_EQ(grow.apply(centre), centre);
    EXPECT_NEAR(grow.apply(Point(150, 20)).x, 155, 1e-9);

    // concat applies the receiver first. Scale then move takes (1, 1) to (2, 2) and then to (12,
    // 2). Move then scale takes (1, 1) to (11, 1) and then to (22, 2).
    const Transform scaleThenMove = Transform::scale(2).concat(Transform::translation(10, 0));
    EXPECT_EQ(scaleThenMove.apply(Point(1, 1)), Point(12, 2));
    const Transform moveThenScale = Transform::translation(10, 0).concat(Transform::scale(2));
    EXPECT_EQ(moveThenScale.apply(Point(1, 1)), Point(22, 2));

    const Point p = grow.inverted().apply(grow.apply(Point(3, 4)));
    EXPECT_NEAR(p.x, 3, 1e-9);
    EXPECT_NEAR(p.y, 4, 1e-9);
    // Scale 0 has a zero determinant, so it has no inverse; inverted() returns the identity
    // instead.
    EXPECT_TRUE(Transform::scale(0).inverted().isIdentity()) << "a singular transform does not invert into NaNs";
    EXPECT_EQ(Transform::scale(2, 3).apply(Rect(1, 1, 2, 2)), Rect(2, 3, 4, 6));
}
