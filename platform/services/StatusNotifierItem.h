#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/runloop/RunLoop.h"
#include "platform/ui/StatusItem.h"

struct sd_bus;
struct sd_bus_slot;
struct sd_bus_message;

namespace platform {

class MenuItem;

// One status item in the desktop's tray: a status notifier item on the session bus, with its
// context menu over the bus's menu protocol, so that the panels of the common desktops show it.
// A primary click on it (Activate) performs the item's button click; the panel draws the context
// menu itself from the layout it reads here, and a chosen entry runs the same action as in the
// menu bar. A switch row of the menu (a custom view holding a switch) is offered as a check item.
//
// The item owns the well-known name "org.kde.StatusNotifierItem-<pid>-<n>" while it is shown and
// registers it with the tray's watcher; hidden, it gives the name up, which takes it out of every
// panel. A watcher that starts later is noticed and registered with. Without a session bus or a
// watcher it says so once on standard error and otherwise waits quietly.
//
// The bus connection is read on the main run loop: its descriptor is a source of the loop and its
// timeouts are delayed work, so nothing wakes while nothing arrives. What arrives is checked: a
// call with other arguments than the method takes, or naming an entry the menu does not have, is
// answered with an error and changes nothing.
class StatusNotifierItem {
public:
    static constexpr const char* kItemPath = "/StatusNotifierItem";
    static constexpr const char* kMenuPath = "/MenuBar";
    static constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

    // The program's name (its identity's) names it to the panels, as the item's Id; `instance`
    // numbers the items of one process in their bus names.
    StatusNotifierItem(StatusItem& item, int instance);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // The item was shown, hidden or given another menu.
    void itemChanged();

    const std::string& busName() const { return busName_; }
    // The icon as the panels get it: ARGB32 pixels in network byte order, for each size offered.
    struct Pixmap {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> argb;
    };
    static std::vector<Pixmap> iconPixmaps(const StatusItem& item);
    // The icon theme name of the item's image; empty when the image stands for no themed symbol.
    static std::string iconName(const StatusItem& item);

    // One entry of the menu as the panels see it.
    struct Entry {
        int32_t id = 0;
        bool separator = false;
        std::string label;
        bool enabled = true;
        bool visible = true;
        int toggleState = -1;  // -1: not a check item
        bool operator==(const Entry&) const = default;
    };

private:
    // Method and property handlers of the bus objects, reached through the vtables.
    struct Handlers;
    friend struct Handlers;

    bool connect();
    void disconnect();
    void lost(int error);
    void updateName();
    void registerWithWatcher();
    // Handles everything the connection holds, then waits for the descriptor or the timeout.
    void pump();
    void schedulePump();
    void rearm();

    int32_t idFor(const std::shared_ptr<MenuItem>& item);
    std::shared_ptr<MenuItem> itemFor(int32_t id) const;
    std::vector<Entry> entries();
    // Whether the entries changed since the panels last read them; a change is announced to them
    // unless `announce` is false.
    bool noteLayout(bool announce = true);
    int appendLayout(sd_bus_message* reply, int32_t parent, int depth, const std::vector<std::string>& names);
    int appendProperties(sd_bus_message* reply, const Entry& entry, const std::vector<std::string>& names);
    void activate(int32_t id);
    void menuWillOpen();

    StatusItem* item_;
    std::string id_;
    std::string busName_;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* itemSlot_ = nullptr;
    sd_bus_slot* menuSlot_ = nullptr;
    sd_bus_slot* watcherMatch_ = nullptr;
    sd_bus_slot* nameCall_ = nullptr;
    sd_bus_slot* registerCall_ = nullptr;
    FdSourceRef source_;
    WorkItemRef timeout_;
    bool pumpQueued_ = false;
    bool pumping_ = false;
    bool ownsName_ = false;
    bool wantsName_ = false;
    uint32_t revision_ = 1;
    std::vector<Entry> announced_;
    std::vector<std::pair<std::weak_ptr<MenuItem>, int32_t>> ids_;
    int32_t nextId_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The tray for the whole process: one status notifier item for each status item. Installed by the
// program when it runs on a live desktop; never in tests of the model, which must not reach the
// user's session bus.
class StatusNotifierTray : public StatusItemTray {
public:
    static StatusNotifierTray* install();
    static void uninstall();

    void itemCreated(StatusItem& item) override;
    void itemChanged(StatusItem& item) override;
    void itemDestroyed(StatusItem* item) override;

    StatusNotifierItem* itemFor(const StatusItem& item) const;
    ~StatusNotifierTray() override;

private:
    StatusNotifierTray() = default;
    int instances_ = 0;
    std::map<const StatusItem*, std::unique_ptr<StatusNotifierItem>> items_;
};

}  // namespace platform
