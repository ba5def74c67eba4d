/*
 * Checks drawnSymbolImage: each known symbol name gives a square image of the requested point size
 * at two pixels a point, inked only in the requested colour and described by its name, while an
 * unknown name or a zero size gives no image.
 */
#include <gtest/gtest.h>

#include "platform/paint/SymbolImage.h"

namespace {

using platform::Color;

TEST(PaintSymbolImageTest, KnownSymbolsAreDrawnInTheirColourAndOthersGiveNothing) {
    for (const char* name : {"chevron.right", "arrow.clockwise", "arrow.triangle.2.circlepath"}) {
        const auto image = platform::drawnSymbolImage(name, 14, Color::rgb(1, 0, 0));
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->size(), (platform::Size{14, 14})) << name;
        // 14 points at two pixels a point gives 28 pixels across.
        EXPECT_EQ(image->pixelWidth(), 28) << name;
        int inked = 0;
        bool onlyRed = true;
        for (int y = 0; y < image->pixelHeight(); ++y) {
            for (int x = 0; x < image->pixelWidth(); ++x) {
                const uint32_t p = image->pixelAt(x, y);
                // Red, green, blue, alpha from the top byte down.
                if ((p & 0xff) == 0) continue;
                ++inked;
                // With alpha in the low byte, green and blue sit at bits 16 and 8; either being
                // set means some colour other than pure red.
                if (((p >> 16) & 0xff) != 0 || ((p >> 8) & 0xff) != 0) onlyRed = false;
            }
        }
        EXPECT_GT(inked, 20) << name;
        EXPECT_TRUE(onlyRed) << name;
        EXPECT_EQ(image->accessibilityDescription(), name);
    }
    EXPECT_FALSE(platform::drawnSymbolImage("gearshape", 14, Color::black()));
    EXPECT_FALSE(platform::drawnSymbolImage("chevron.right", 0, Color::black()));
}

}  // namespace
