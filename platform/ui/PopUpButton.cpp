/*
 * Implements a pop-up button as a View that holds item titles and a selected index. Each click
 * builds a fresh Menu whose items call back into chooseItemAtIndex(). That method is the only
 * place that runs onAction, so selecting from code stays silent. intrinsicContentSize() measures
 * every title at the control size's point size. Drawing is handed to controldrawing.
 */
#include "platform/ui/PopUpButton.h"

#include <algorithm>

#include "platform/base/Weak.h"
#include "platform/paint/ControlDrawing.h"
#include "platform/paint/ViewDrawing.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TextField.h"

namespace platform {

namespace {

// Room for the title's margin and the up-and-down arrows on the right.
constexpr double kTitleInset = 10;
// Together with kTitleInset this adds 28 points to the widest title.
constexpr double kArrowWidth = 18;

// Small gives 20 and Mini gives 16. Regular, or any value outside the enum, falls through to 24.
double heightFor(ControlSize size) {
    switch (size) {
    case ControlSize::Small:
        return 20;
    case ControlSize::Mini:
        return 16;
    case ControlSize::Regular:
        break;
    }
    return 24;
}

// Small gives 11 and Mini gives 9. Regular and any other value fall through to 13.
double pointSizeFor(ControlSize size) {
    switch (size) {
    case ControlSize::Small:
        return 11;
    case ControlSize::Mini:
        return 9;
    case ControlSize::Regular:
        break;
    }
    return 13;
}

}  // namespace

void PopUpButton::addItemWithTitle(const std::string& title) {
    titles_.push_back(title);
    // The first item added becomes selected, and later additions leave the selection as it is.
    if (selected_ < 0) selected_ = 0;
}

void PopUpButton::addItemsWithTitles(const std::vector<std::string>& titles) {
    for (const auto& title : titles) addItemWithTitle(title);
}

void PopUpButton::selectItemAtIndex(int index) {
    // An index out of range clears the selection to -1 instead of being ignored.
    selected_ = index >= 0 && index < static_cast<int>(titles_.size()) ? index : -1;
    setNeedsDisplay();
}

std::string PopUpButton::titleOfSelectedItem() const {
    return selected_ >= 0 && selected_ < static_cast<int>(titles_.size()) ? titles_[static_cast<size_t>(selected_)]
                                                                          : std::string();
}

void PopUpButton::chooseItemAtIndex(int index) {
    // A disabled button or a bad index changes nothing and runs no action.
    if (!enabled_ || index < 0 || index >= static_cast<int>(titles_.size())) return;
    selectItemAtIndex(index);
    if (onAction) onAction(*this);
}

Size PopUpButton::intrinsicContentSize() const {
    double widest = 0;
    // Titles are measured at the control size's point size, not at font_'s own size.
    Font font = font_;
    font.pointSize = pointSizeFor(controlSize_);
    for (const auto& title : titles_) {
        Label measure(title);
        measure.setFont(font);
        widest = std::max(widest, measure.fittingSize().width);
    }
    // Example: a widest title of 60 gives 88 x 24 at Regular size.
    return {widest + kTitleInset + kArrowWidth, heightFor(controlSize_)};
}

void PopUpButton::mouseDown(const Event& event) {
    if (!enabled_) return;
    // Each click replaces the previous menu, and menu_ keeps the new one alive while it is shown.
    menu_ = std::make_shared<Menu>();
    // shared_from_this requires a shared_ptr to own the button.
    auto self = std::static_pointer_cast<PopUpButton>(shared_from_this());
    for (size_t i = 0; i < titles_.size(); ++i) {
        const int index = static_cast<int>(i);
        menu_->addItem(std::make_shared<MenuItem>(
            titles_[i], weakly(std::weak_ptr<PopUpButton>(self), [index](PopUpButton& b, MenuItem&) {
                b.chooseItemAtIndex(index);
            })));
        // The current choice carries the check mark.
        menu_->items().back()->setOn(index == selected_);
    }
    // The menu is never narrower than the button.
    menu_->setMinimumWidth(bounds().width());
    // The menu opens over the button, at its lower left.
    menu_->popUp(Point{0, 0}, this);
}

void PopUpButton::drawContent(ViewDrawing& drawing, const Rect& bounds) { controldrawing::drawPopUpButton(drawing.cairo(), drawing.textLayouts(), *this, bounds); }

}  // namespace platform
