#pragma once

#include <functional>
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

class StatusItem;

// The desktop's tray, where a live session shows status items instead of a menu bar (the session
// bus's status notifier protocol). It hears of every item and mirrors it; without one installed
// the items live only in their status-bar windows, as in tests. Main thread only.
class StatusItemTray {
public:
    virtual ~StatusItemTray() = default;
    // Created, or the tray was installed while the item already existed. The item's owner sets
    // its image and menu after creating it, so a tray reads them later, not here.
    virtual void itemCreated(StatusItem& item) = 0;
    // Shown or hidden, or given another context menu.
    virtual void itemChanged(StatusItem& item) = 0;
    // The object is going away: forget it.
    virtual void itemDestroyed(StatusItem* item) = 0;

    // Null while none is installed. The caller keeps ownership; installing tells the new tray of
    // every item that exists.
    static StatusItemTray* current();
    static void install(StatusItemTray* tray);
};

// An item in the menu bar: a button (or a custom view) in its own status-bar window at the top
// right of the primary screen, items placed right to left in creation order. Hiding the item
// orders its window out. In a tray, a primary click performs the button's click and a secondary
// click shows the context menu, which the tray draws itself.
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

    // The menu a tray shows on a secondary click. In the menu bar it is never shown by the item:
    // its owner pops it up by hand, as it likes.
    const std::shared_ptr<Menu>& contextMenu() const { return contextMenu_; }
    void setContextMenu(std::shared_ptr<Menu> menu);
    // Runs just before a tray shows the context menu, so its owner can bring the items up to date.
    std::function<void()> onContextMenuWillOpen;

    // Every item alive, in creation order.
    static std::vector<StatusItem*> allItems();

    explicit StatusItem(double length);

private:
    double length_;
    bool visible_ = true;
    std::shared_ptr<StatusBarWindow> window_;
    std::shared_ptr<Button> button_;
    std::shared_ptr<Menu> menu_;
    std::shared_ptr<Menu> contextMenu_;
};

}  // namespace platform
