#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

// A row of page dots, one per page, the current one brighter. The grid has one at the bottom of the
// overlay and every folder one of its own; a click on a dot asks for that page.
class VNPageIndicatorView : public platform::View {
public:
    static constexpr double kDotAlpha = 0.35;
    static constexpr double kCurrentDotAlpha = 0.95;

    explicit VNPageIndicatorView(const platform::Rect& frame = {});

    // Hidden with fewer than two pages.
    void update(int totalPages, int currentPage);
    void layoutDots();
    // Calls `onPageSelected` for the dot under `point` (indicator coordinates); false when no dot
    // is there, the indicator is hidden or there is only one page.
    bool selectDot(platform::Point point);

    void mouseUp(const platform::Event& event) override;
    void resizeSubviews(platform::Size oldSize) override;

    std::vector<std::shared_ptr<platform::View>> dotViews;
    int totalPages = 0;
    int currentPage = 0;
    const double dotSize = 8;
    const double dotSpacing = 10;
    std::function<void(int page)> onPageSelected;

private:
    void removeDots();
};
