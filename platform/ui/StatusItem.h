#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"

namespace platform {

// The small window in the menu bar that holds one status item's button.
class StatusBarWindow : public Window {
public:
    explicit StatusBarWindow(const Rect& frame);
};

// An item in the menu bar: a button (or a custom view) in its own status-bar window at the top
// right of the primary screen, items placed right to left in creation order. Hiding the item
// orders its window out.
class StatusItem {
public:
    static constexpr double kVariableLength = -1;
    static constexpr double kDefaultWidth = 24;

    static std::shared_ptr<StatusItem> create(double length = kVariableLength);
    ~StatusItem();

    const std::shared_ptr<Button>& button() const { return button_; }
    const std::shared_ptr<StatusBarWindow>& window() const { return window_; }
    // Replaces the button as the content of the item; null puts the button back.
    void setView(std::shared_ptr<View> view);

    bool isVisible() const { return visible_; }
    void setVisible(bool visible);

    // A menu the item pops up itself; the shell pops its menu by hand instead.
    const std::shared_ptr<Menu>& menu() const { return menu_; }
    void setMenu(std::shared_ptr<Menu> menu) { menu_ = std::move(menu); }

    explicit StatusItem(double length);

private:
    double length_;
    bool visible_ = true;
    std::shared_ptr<StatusBarWindow> window_;
    std::shared_ptr<Button> button_;
    std::shared_ptr<Menu> menu_;
};

}  // namespace platform
