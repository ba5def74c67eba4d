#pragma once

#include <string>

namespace platform {

// A font request; the painter resolves it. Weights are CSS-style: 400 regular, 500 medium,
// 600 semibold, 700 bold.
struct Font {
    static constexpr int kRegular = 400;
    static constexpr int kMedium = 500;
    static constexpr int kSemibold = 600;
    static constexpr int kBold = 700;

    std::string family;  // empty: the system's user-interface font
    double pointSize = 13;
    int weight = kRegular;

    static Font system(double pointSize, int weight = kRegular) { return {{}, pointSize, weight}; }

    bool operator==(const Font&) const = default;
};

// Where a line of text sits in its box.
enum class HorizontalAlignment { Natural, Left, Center, Right };
enum class LineBreakMode { WordWrapping, CharWrapping, Clipping, TruncatingHead, TruncatingTail, TruncatingMiddle };

}  // namespace platform
