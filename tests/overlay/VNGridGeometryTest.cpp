#include "overlay/model/VNGridGeometry.h"

#include <gtest/gtest.h>

#include <array>

#include "overlay/model/VNDefine.h"

namespace {

using platform::Rect;
using platform::Size;

constexpr double kTolerance = 1e-9;

void expectRect(const Rect& actual, const Rect& expected, const std::string& what) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, kTolerance) << what;
    EXPECT_NEAR(actual.origin.y, expected.origin.y, kTolerance) << what;
    EXPECT_NEAR(actual.size.width, expected.size.width, kTolerance) << what;
    EXPECT_NEAR(actual.size.height, expected.size.height, kTolerance) << what;
}

TEST(GridGeometry, LayoutMetricsFollowTheViewSize) {
    struct Case {
        Size bounds;
        double side;
    };
    // A usual wide screen is limited by its height; a huge view by the maximum; a narrow one by
    // the minimum.
    for (Case c : {Case{{1440, 900}, 83.6}, Case{{1920, 1080}, 112}, Case{{4000, 3000}, 112},
                   Case{{400, 900}, 8}, Case{{300, 300}, 8}, Case{{800, 900}, 400.0 / 7}}) {
        VNLayoutMetrics metrics;
        EXPECT_TRUE(VNGridGeometry::updateLayoutMetrics(metrics, c.bounds));
        EXPECT_NEAR(metrics.normalIconSide, c.side, kTolerance) << c.bounds.width << "x" << c.bounds.height;
        EXPECT_EQ(metrics.lastBoundsSize, c.bounds);
    }
}

TEST(GridGeometry, LayoutMetricsIgnoreEmptyAndRepeatedSizes) {
    VNLayoutMetrics metrics;
    EXPECT_EQ(metrics.normalIconSide, 112);
    EXPECT_EQ(metrics.lastBoundsSize, Size());
    EXPECT_FALSE(VNGridGeometry::updateLayoutMetrics(metrics, {0, 900}));
    EXPECT_FALSE(VNGridGeometry::updateLayoutMetrics(metrics, {1440, -1}));
    EXPECT_EQ(metrics.normalIconSide, 112);

    ASSERT_TRUE(VNGridGeometry::updateLayoutMetrics(metrics, {1440, 900}));
    metrics.normalIconSide = 50;  // proves that a second call with the same size computes nothing
    EXPECT_FALSE(VNGridGeometry::updateLayoutMetrics(metrics, {1440, 900}));
    EXPECT_EQ(metrics.normalIconSide, 50);
}

struct ScreenCase {
    Size bounds;
    double side;
    std::array<double, 7> columnX;
    std::array<double, 5> rowY;
};

class GridGeometryScreens : public testing::TestWithParam<ScreenCase> {};

TEST_P(GridGeometryScreens, EveryTileOfPageZero) {
    const ScreenCase& c = GetParam();
    ASSERT_NEAR(VNGridGeometry::tileSide(c.bounds), c.side, kTolerance);
    VNGridGeometry geometry(c.bounds, c.side);
    for (int k = 0; k < kPageCapacity; ++k) {
        Rect expected(c.columnX[k % 7], c.rowY[k / 7], c.side, c.side);
        expectRect(geometry.slotFrame(std::vector<int>{0}, k, false), expected, "tile " + std::to_string(k));
    }
}

TEST_P(GridGeometryScreens, FolderSlotOnTheSecondPage) {
    const ScreenCase& c = GetParam();
    VNGridGeometry geometry(c.bounds, c.side);
    // Flat index 40 under starts [0, 35] is the sixth tile of page 1, one screen width further on.
    double f = c.side * 49 / 60;
    double inset = (c.side - f) / 2;
    Rect expected(c.columnX[5] + c.bounds.width + inset, c.rowY[0] + inset, f, f);
    expectRect(geometry.slotFrame(std::vector<int>{0, 35}, 40, true), expected, "folder");
}

INSTANTIATE_TEST_SUITE_P(
    Screens, GridGeometryScreens,
    testing::Values(
        // 1440x900: side (900 - 482) / 5; the centred rows would rise above the top bar's gap, so
        // the top is held at 900 - 118 = 782 and the bottom row rests exactly on the band.
        ScreenCase{{1440, 900}, 83.6, {247.4, 391.0, 534.6, 678.2, 821.8, 965.4, 1109.0},
                   {698.4, 554.8, 411.2, 267.6, 124.0}},
        // 1920x1080: the side is clamped to 112 and the centred, raised rows top out at 959.
        ScreenCase{{1920, 1080}, 112, {388, 560, 732, 904, 1076, 1248, 1420}, {847, 675, 503, 331, 159}}));

TEST(GridGeometry, TopBarAndPageDots) {
    expectRect(VNGridGeometry::topBarFrame({1440, 900}), Rect(0, 802, 1440, 56), "top bar");
    expectRect(VNGridGeometry::pageIndicatorFrame({1440, 900}), Rect(0, 24, 1440, 16), "dots");
}

TEST(GridGeometry, ScrollPositionClampsAndSnapsToNearestPage) {
    VNGridGeometry geometry({1000, 800}, 80);
    struct Case {
        double offset;
        int pages;
        double clamped;
        int page;
    };
    for (Case c : {Case{50, 3, 0, 0}, Case{-499, 3, -499, 0}, Case{-500, 3, -500, 1}, Case{-1500, 3, -1500, 2},
                   Case{-5000, 3, -2000, 2}, Case{-700, 1, 0, 0}, Case{-700, 0, 0, 0}}) {
        auto position = geometry.clampedPosition(c.offset, c.pages);
        EXPECT_EQ(position.scrollOffsetX, c.clamped) << c.offset;
        EXPECT_EQ(position.currentPage, c.page) << c.offset;
    }
    expectRect(geometry.pagesContainerFrame(-1000, 3), Rect(-1000, 0, 3000, 800), "container");
    expectRect(geometry.pagesContainerFrame(0, 0), Rect(0, 0, 1000, 800), "container of no pages");

    // A zero-width view still has a page width of 1 for snapping.
    VNGridGeometry empty({0, 0}, 80);
    EXPECT_EQ(empty.clampedPosition(-1.5, 4).currentPage, 2);
}

}  // namespace
