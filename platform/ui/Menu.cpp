/*
 * Keeps a menu's items in order, matches key presses against their key equivalents, and hands
 * pop-ups to one presenter function shared by every Menu. MenuItem::choose flips a switch found in
 * the item's custom view, or else runs the item's action. Menu::performActionForItem always runs
 * the action directly, even for a switch row. popUp turns a view-relative point into screen
 * coordinates and records the count and location before calling the presenter, so without a
 * presenter a pop-up only updates those two values.
 */
#include "platform/ui/Menu.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/Switch.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// A function-local static exists from first use, whatever order statics are initialised in;
// setPopUpPresenter replaces it for all menus at once.
std::function<void(Menu&, Point)>& presenter() {
    static std::function<void(Menu&, Point)> p;
    return p;
}

std::string lowered(std::string s) {
    // The cast through unsigned char keeps tolower defined for bytes above 127; the comparison is
    // byte by byte.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Only these four modifiers take part in matching; any other bits are masked off on both sides, so
// they neither block a match nor make one.
constexpr uint64_t kShortcutModifiers = modifier::kCommand | modifier::kControl | modifier::kOption | modifier::kShift;

}  // namespace

MenuItem::MenuItem(std::string title, std::function<void(MenuItem&)> action, std::string keyEquivalent)
    : onAction(std::move(action)), title_(std::move(title)), keyEquivalent_(std::move(keyEquivalent)) {}

std::shared_ptr<MenuItem> MenuItem::separator() {
    auto item = std::make_shared<MenuItem>("");
    item->separator_ = true;
    return item;
}

void MenuItem::performAction() {
    if (separator_ || !enabled_) {
        return;
    }
    // Calling a copy keeps the callable alive even if the action reassigns or clears this item's
    // onAction while it runs.
    if (auto action = onAction) {
        action(*this);
    }
}

// Depth-first search from the item's view, which may itself be the Switch; the first switch popped
// is returned.
std::shared_ptr<Switch> MenuItem::rowSwitch() const {
    std::vector<std::shared_ptr<View>> pending;
    if (view_) pending.push_back(view_);
    while (!pending.empty()) {
        auto view = pending.back();
        pending.pop_back();
        if (auto toggle = std::dynamic_pointer_cast<Switch>(view)) return toggle;
        for (const auto& child : view->subviews()) pending.push_back(child);
    }
    return nullptr;
}

void MenuItem::choose() {
    if (separator_ || !enabled_) return;
    if (auto toggle = rowSwitch()) {
        toggle->performClick();
    } else {
        performAction();
    }
}

void Menu::addItem(std::shared_ptr<MenuItem> item) {
    if (item) {
        items_.push_back(std::move(item));
    }
}

void Menu::insertItem(std::shared_ptr<MenuItem> item, size_t index) {
    if (item) {
        // An index past the end is clamped to size(), so the item is appended.
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())), std::move(item));
    }
}

void Menu::removeItem(const MenuItem* item) {
    // Removes every entry holding that pointer, duplicates included.
    items_.erase(std::remove_if(items_.begin(), items_.end(), [&](const auto& i) { return i.get() == item; }), items_.end());
}

std::shared_ptr<MenuItem> Menu::itemWithTitle(const std::string& title) const {
    for (const auto& item : items_) {
        if (item->title() == title) {
            return item;
        }
    }
    return nullptr;
}

std::shared_ptr<MenuItem> Menu::itemForKeyEquivalent(const Event& event) const {
    if (event.type != EventType::KeyDown || event.charactersIgnoringModifiers.empty()) {
        return nullptr;
    }
    const std::string pressed = lowered(event.charactersIgnoringModifiers);
    for (const auto& item : items_) {
        if (item->isSeparator() || !item->isEnabled() || item->keyEquivalent().empty()) {
            continue;
        }
        // Example: an item "S" with the default Command mask matches Command+s, but not
        // Command+Shift+s, because the Shift bit differs.
        if (lowered(item->keyEquivalent()) == pressed &&
            (event.modifierFlags & kShortcutModifiers) == (item->keyEquivalentModifierMask() & kShortcutModifiers)) {
            return item;
        }
    }
    return nullptr;
}

void Menu::performActionForItem(size_t index) {
    if (index < items_.size()) {
        // The local copy keeps the item alive if its action removes it from this menu.
        auto item = items_[index];
        item->performAction();
    }
}

void Menu::popUp(Point location, View* view) {
    Point onScreen = location;
    if (view) {
        // The point goes to the view's window coordinates, then the window's origin is added; a
        // view with no window skips that second step.
        onScreen = view->convertPointTo(location, nullptr);
        if (Window* window = view->window()) {
            onScreen = onScreen + window->frame().origin;
        }
    }
    // Recorded whether or not a presenter is set.
    ++popUpCount_;
    lastPopUpLocation_ = onScreen;
    if (auto show = presenter()) {
        show(*this, onScreen);
    }
}

void Menu::setPopUpPresenter(std::function<void(Menu&, Point)> p) { presenter() = std::move(p); }

}  // namespace platform
