#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/runloop/ScopedTimer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

// The strip at the top of the overlay: a rounded search capsule in the middle (magnifier and text
// field) and, near the right edge, the settings button with a small red badge that tells of a known
// update. The bar only presents and reports: the search text, the exit request and the gear click go
// to closures its owner sets.
class VNTopBarView : public platform::View {
public:
    static constexpr double kBadgeSide = 8;
    static constexpr double kCapsuleHeight = 28;
    static constexpr double kCapsuleMaxWidth = 260;
    static constexpr double kGearSide = 22;
    static constexpr double kGearRightInset = 40;
    static constexpr double kGearRaise = 10;
    static constexpr double kBadgeOverlap = 4.8;
    // While the field is edited its text is read this often, so that text an input method is still
    // composing, which sends no change report, reaches the search too.
    static constexpr double kLiveSearchPollInterval = 0.03;

    explicit VNTopBarView(const platform::Rect& frame = {});
    ~VNTopBarView() override;

    std::function<void(const std::string& text)> onSearchChanged;
    std::function<void()> onSearchExit;
    std::function<void()> onGearTapped;

    const std::shared_ptr<platform::View> searchContainer;
    const std::shared_ptr<platform::ImageView> searchIconView;
    const std::shared_ptr<platform::TextField> searchField;
    const std::shared_ptr<platform::Button> gearButton;
    const std::shared_ptr<platform::View> gearBadgeView;
    platform::ScopedTimer liveSearchPollTimer;
    std::string lastPolledSearchQuery;

    void layout() override;
    void resizeSubviews(platform::Size oldSize) override;
    void gearTapped();

    // The field's editor text while it is edited (with text being composed), else its string value.
    std::string currentSearchText() const;

    void startLiveSearchPolling();
    void pollLiveSearchQuery();

private:
    void setupViews();
    void reportSearchText();
};
