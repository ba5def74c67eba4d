#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include "tests/support/ChildProcess.h"

namespace vntest {

// A session bus of the test's own: a dbus-daemon listening on a socket in `folder`, with a
// configuration that activates no services, so nothing of the machine's answers on it. Stopped
// (by its pid) when the object goes.
class PrivateSessionBus {
public:
    static bool installed();

    PrivateSessionBus() = default;
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // False when the daemon did not come up in time.
    bool start(const std::filesystem::path& folder);
    // Ends the daemon, as a session bus that goes away.
    void stop();
    // "unix:path=..."
    const std::string& address() const { return address_; }

private:
    std::unique_ptr<Child> process_;
    std::string address_;
};

// A desktop's tray, as far as a status item sees it: the watcher the item registers with, and the
// calls a panel makes on the item. Everything is read and answered on the test's thread: the item
// lives in another process, so a call may wait for its answer.
class TrayWatcher {
public:
    static constexpr const char* kName = "org.kde.StatusNotifierWatcher";

    // One entry of a menu layout: its id and its properties, each as text ("true"/"false" for
    // flags, digits for numbers).
    struct Entry {
        int id = 0;
        std::map<std::string, std::string> properties;
    };
    struct Error {
        std::string name;
        std::string message;
    };

    explicit TrayWatcher(const std::string& address);
    ~TrayWatcher();
    TrayWatcher(const TrayWatcher&) = delete;
    TrayWatcher& operator=(const TrayWatcher&) = delete;

    bool connected() const { return bus_ != nullptr; }
    // Takes the watcher's name; from then on registrations are recorded.
    bool own();
    // Handles what has arrived.
    void pump();
    // Waits (bounded) for the count of registrations to reach `count`.
    bool waitForRegistrations(size_t count, double seconds);
    // The services registered, in order.
    const std::vector<std::string>& registrations() const { return registrations_; }
    // Counts the menu layout changes that items announce from now on (pump() to see them).
    bool watchLayoutUpdates();
    int layoutUpdates() const { return layoutUpdates_; }
    // Whether `name` has an owner on the bus.
    bool hasOwner(const std::string& name);

    // The item's properties, as a panel reads them.
    std::optional<std::string> stringProperty(const std::string& service, const std::string& name);
    std::optional<bool> boolProperty(const std::string& service, const std::string& name);
    std::optional<std::string> objectProperty(const std::string& service, const std::string& name);
    // IconPixmap: width, height and byte count of each pixmap, and how many of its pixels are opaque.
    struct Pixmap {
        int width = 0, height = 0;
        size_t bytes = 0;
        size_t opaquePixels = 0;
        // Opaque pixels of a colour, not a grey.
        size_t colouredPixels = 0;
    };
    std::optional<std::vector<Pixmap>> pixmaps(const std::string& service);

    // The menu's entries under its root, in order; nothing when the call failed.
    std::optional<std::vector<Entry>> layout(const std::string& service, const std::string& menuPath);
    // Calls a method of the item or its menu; the error, if the call failed. callItem passes two
    // numbers (the click's position), sendEvent a menu event with an empty string as its data.
    std::optional<Error> callItem(const std::string& service, const std::string& path, const std::string& interface,
                                  const std::string& method, int first, int second);
    std::optional<Error> sendEvent(const std::string& service, const std::string& menuPath, int id,
                                   const std::string& event);
    std::optional<Error> callWithString(const std::string& service, const std::string& path,
                                        const std::string& interface, const std::string& method,
                                        const std::string& argument);
    // Asks the menu for the properties named, through GetLayout (the whole menu) or
    // GetGroupProperties (every entry); the error, if the call failed.
    std::optional<Error> askForProperties(const std::string& service, const std::string& menuPath,
                                          const std::string& method, const std::vector<std::string>& names);

private:
    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    std::vector<std::string> registrations_;
    sd_bus_slot* layoutMatch_ = nullptr;
    int layoutUpdates_ = 0;

    static int registerItem(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static const sd_bus_vtable* vtable();
};

// The desktop's settings portal, as far as a program's appearance sees it: the Settings interface
// with the colour scheme of "org.freedesktop.appearance", answered and announced on the test's
// thread (pump() handles what arrived).
class StandInPortal {
public:
    // `readOne`: whether it offers ReadOne (version 2) besides the older Read.
    StandInPortal(const std::string& address, uint32_t colorScheme, bool readOne = true);
    ~StandInPortal();
    StandInPortal(const StandInPortal&) = delete;
    StandInPortal& operator=(const StandInPortal&) = delete;

    // Takes the portal's name; false when that failed.
    bool own();
    void pump();
    int fd() const;
    // Changes the scheme and announces it with SettingChanged.
    bool setColorScheme(uint32_t colorScheme);
    // Announces a setting of another namespace or key, which must change nothing.
    bool announce(const std::string& space, const std::string& key, uint32_t value);
    int reads() const { return reads_; }

private:
    static int read(sd_bus_message* m, void* userdata, sd_bus_error* error);
    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    uint32_t colorScheme_;
    bool readOne_;
    int reads_ = 0;
};

}  // namespace vntest
