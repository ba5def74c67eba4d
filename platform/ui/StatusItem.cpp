/*
 * Places status items in the menu bar, each in its own borderless status-bar window, and reports
 * them to an optional tray. Three function-local statics hold the shared state: a creation counter
 * that picks each window's slot, the list of live items, and the installed tray. Creating,
 * changing and destroying an item update the list and then notify the tray. Installing a tray
 * replays itemCreated for every live item.
 */
#include "platform/ui/StatusItem.h"

#include <algorithm>

#include "platform/ui/Screen.h"

namespace platform {

namespace {

int& itemCount() {
    // Counts every item ever created; destroying an item does not lower it, so each new item takes
    // the next slot to the left.
    static int count = 0;
    return count;
}

std::vector<StatusItem*>& liveItems() {
    static std::vector<StatusItem*> items;
    return items;
}

StatusItemTray*& installedTray() {
    static StatusItemTray* tray = nullptr;
    return tray;
}

// Right to left from the top right corner of the primary screen.
Rect slotFrame(int index, double width) {
    const auto screen = Screen::primaryScreen();
    const Rect area = screen ? screen->frame() : Rect{0, 0, Screen::kDefaultWidth, Screen::kDefaultHeight};
    // Example: slot 2 at width 24 on a screen 1440 wide starting at x 0 gives x 1368.
    const double x = area.maxX() - (index + 1) * width;
    // The slot's y is measured down from the top edge because y grows upwards.
    return {x, area.maxY() - Screen::kMenuBarHeight, width, Screen::kMenuBarHeight};
}

}  // namespace

StatusBarWindow::StatusBarWindow(const Rect& frame) : Window(frame, windowstyle::kBorderless) {
    setLevel(windowlevel::kStatusBar);
    setOpaque(false);
    setBackgroundColor(Color::clear());
    setHasShadow(false);
}

StatusItemTray* StatusItemTray::current() { return installedTray(); }

void StatusItemTray::install(StatusItemTray* tray) {
    installedTray() = tray;
    if (tray) {
        // Iterates over a copy, so a tray that creates or destroys items inside itemCreated does
        // not disturb the loop.
        for (StatusItem* item : std::vector<StatusItem*>(liveItems())) tray->itemCreated(*item);
    }
}

std::shared_ptr<StatusItem> StatusItem::create(double length) {
    auto item = std::make_shared<StatusItem>(length);
    // The constructor does not order the window in; only create() calls orderFront.
    item->window_->orderFront();
    return item;
}

std::vector<StatusItem*> StatusItem::allItems() { return liveItems(); }

StatusItem::StatusItem(double length) : length_(length) {
    // A non-positive length, such as kVariableLength, gets the default width of 24.
    const double width = length_ > 0 ? length_ : kDefaultWidth;
    window_ = std::make_shared<StatusBarWindow>(slotFrame(itemCount()++, width));
    button_ = std::make_shared<Button>(Rect{0, 0, width, Screen::kMenuBarHeight});
    button_->setBordered(false);
    button_->setAutoresizingMask(autoresizing::kWidthSizable | autoresizing::kHeightSizable);
    window_->contentView()->addSubview(button_);
    liveItems().push_back(this);
    // The item is listed before the tray hears of it, so allItems() already includes it during
    // itemCreated.
    if (auto* tray = StatusItemTray::current()) tray->itemCreated(*this);
}

StatusItem::~StatusItem() {
    // The item leaves the list before the tray is told, so allItems() no longer includes it during
    // itemDestroyed.
    std::erase(liveItems(), this);
    if (auto* tray = StatusItemTray::current()) tray->itemDestroyed(this);
    if (window_) {
        window_->close();
    }
}

void StatusItem::setView(std::shared_ptr<View> view) {
    auto content = window_->contentView();
    // Iterates over a copy of the subviews, since removing each one changes the list being walked.
    for (const auto& child : std::vector<std::shared_ptr<View>>(content->subviews())) {
        child->removeFromSuperview();
    }
    if (!view) {
        view = button_;
    }
    // The new view fills the window's content bounds.
    view->setFrame(content->bounds());
    content->addSubview(view);
}

void StatusItem::setVisible(bool visible) {
    visible_ = visible;
    if (visible) {
        window_->orderFront();
    } else {
        window_->orderOut();
    }
    if (auto* tray = StatusItemTray::current()) tray->itemChanged(*this);
}

void StatusItem::setContextMenu(std::shared_ptr<Menu> menu) {
    contextMenu_ = std::move(menu);
    if (auto* tray = StatusItemTray::current()) tray->itemChanged(*this);
}

}  // namespace platform
