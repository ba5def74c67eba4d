#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/ui/Event.h"

namespace platform {

class Switch;
class View;

// One entry of a menu: a titled command with an optional key equivalent, a separator, or a custom
// view (a row with its own controls).
class MenuItem {
public:
    MenuItem(std::string title, std::function<void(MenuItem&)> action = {}, std::string keyEquivalent = {});
    static std::shared_ptr<MenuItem> separator();

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
    // Command unless set.
    uint64_t keyEquivalentModifierMask() const { return keyModifiers_; }
    void setKeyEquivalentModifierMask(uint64_t mask) { keyModifiers_ = mask; }
    bool isSeparator() const { return separator_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    bool isOn() const { return on_; }
    void setOn(bool on) { on_ = on; }
    const std::shared_ptr<View>& view() const { return view_; }
    void setView(std::shared_ptr<View> view) { view_ = std::move(view); }

    // Runs the action as choosing the item would; nothing for a separator or a disabled item.
    void performAction();
    // The switch of a row whose view holds one (a switch row shows as a check item where a menu is
    // drawn by others); null otherwise.
    std::shared_ptr<Switch> rowSwitch() const;
    // What choosing the item does: a switch row flips its switch (running the switch's action),
    // any other item runs its action. Nothing for a separator or a disabled item.
    void choose();
    std::function<void(MenuItem&)> onAction;

private:
    std::string title_;
    std::string keyEquivalent_;
    uint64_t keyModifiers_ = modifier::kCommand;
    bool separator_ = false;
    bool enabled_ = true;
    bool hidden_ = false;
    bool on_ = false;
    std::shared_ptr<View> view_;
};

// An ordered list of items that is popped up by hand. The display backend shows it; without one a
// pop-up is only recorded, and tests choose items with performActionForItem().
class Menu {
public:
    explicit Menu(std::string title = {}) : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
    void addItem(std::shared_ptr<MenuItem> item);
    void insertItem(std::shared_ptr<MenuItem> item, size_t index);
    void removeItem(const MenuItem* item);
    void removeAllItems() { items_.clear(); }
    // Null when there is none.
    std::shared_ptr<MenuItem> itemWithTitle(const std::string& title) const;
    // The first enabled item whose key equivalent and modifiers match the key press.
    std::shared_ptr<MenuItem> itemForKeyEquivalent(const Event& event) const;
    // Out-of-range indexes are ignored.
    void performActionForItem(size_t index);

    // The narrowest a shown menu is (a pop-up button's menu is as wide as the button); 0 by default.
    double minimumWidth() const { return minimumWidth_; }
    void setMinimumWidth(double width) { minimumWidth_ = width; }

    // Pops the menu up at `location` in `view`'s coordinates (null: screen coordinates).
    void popUp(Point location, View* view);
    int popUpCount() const { return popUpCount_; }
    Point lastPopUpLocation() const { return lastPopUpLocation_; }
    // Set by the display backend to show a pop-up.
    static void setPopUpPresenter(std::function<void(Menu&, Point screenLocation)> presenter);

private:
    std::string title_;
    std::vector<std::shared_ptr<MenuItem>> items_;
    double minimumWidth_ = 0;
    int popUpCount_ = 0;
    Point lastPopUpLocation_;
};

}  // namespace platform
