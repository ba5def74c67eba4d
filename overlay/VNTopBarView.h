#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/View.h"

// The strip at the top of the overlay with the search field and the settings button. The grid
// places it and listens to it; the badge on the settings button tells of an available update.
class VNTopBarView : public platform::View {
public:
    static constexpr double kBadgeSide = 8;

    explicit VNTopBarView(const platform::Rect& frame = {});

    std::function<void(const std::string& text)> onSearchChanged;
    std::function<void()> onSearchExit;
    std::function<void()> onGearTapped;

    // The search text as the user sees it now.
    std::string currentSearchText() const { return searchText_; }

    const std::shared_ptr<platform::View> gearBadgeView;

private:
    std::string searchText_;
};
