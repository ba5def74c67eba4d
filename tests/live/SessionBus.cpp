/*
 * Stands in for the desktop's side of D-Bus in live tests: PrivateSessionBus writes a config, runs
 * a dbus-daemon on a socket in the given folder and waits until it accepts clients; TrayWatcher
 * connects to it, owns the watcher name, records items that register and questions an item's
 * properties and dbusmenu; StandInPortal answers colour-scheme reads of the settings portal and
 * announces changes. Both clients connect when built and leave bus_ null on failure, which every
 * member checks first. Incoming calls and signals reach their handlers when pump() runs
 * sd_bus_process, so a test must pump while it waits for them.
 */
#include "tests/live/SessionBus.h"

#include <signal.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/Wait.h"

namespace vntest {

namespace {

// Bounds both the wait for a new daemon to accept clients and the wait for a stopped one to exit.
constexpr double kStartTimeout = 10.0;
// A call to the launcher waits at most this long for its answer.
constexpr uint64_t kCallTimeoutMicroseconds = 10'000'000;

// Owns one message reference; sd-bus unref functions accept null, so a Message that never received
// one can still be destroyed.
struct Message {
    sd_bus_message* m = nullptr;
    ~Message() { sd_bus_message_unref(m); }
};

// Owns an sd_bus_error filled by a failed call and frees it on scope exit; text() maps an unset
// name or message to an empty string.
struct BusError {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    ~BusError() { sd_bus_error_free(&e); }
    TrayWatcher::Error text() const { return {e.name ? e.name : "", e.message ? e.message : ""}; }
};

// A variant's value as text, for the few types menu properties have; skipped otherwise.
std::string variantText(sd_bus_message* m) {
    // Peeks without consuming, so the matching read takes the whole variant; other types are
    // skipped, and they and failed reads give empty text. An int32 7 becomes "7", a boolean true
    // becomes "true".
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || !contents) return {};
    std::string text;
    if (std::string(contents) == "s") {
        const char* value = nullptr;
        if (sd_bus_message_read(m, "v", "s", &value) >= 0 && value) text = value;
    } else if (std::string(contents) == "b") {
        int value = 0;
        if (sd_bus_message_read(m, "v", "b", &value) >= 0) text = value ? "true" : "false";
    } else if (std::string(contents) == "i") {
        int32_t value = 0;
        if (sd_bus_message_read(m, "v", "i", &value) >= 0) text = std::to_string(value);
    } else {
        sd_bus_message_skip(m, "v");
    }
    return text;
}

// Reads one entry's id and its a{sv} property dictionary, leaving the cursor on the children array
// that follows; returns a negative errno on any failure. A repeated key keeps its last value.
int readEntry(sd_bus_message* m, TrayWatcher::Entry& entry) {
    int r = sd_bus_message_read(m, "i", &entry.id);
    if (r < 0) return r;
    r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) return r;
    // The loop ends with r at 0 once the dictionary has no more entries, and only then is the
    // array itself exited.
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(m, "s", &key) < 0 || !key) return -EBADMSG;
        entry.properties[key] = variantText(m);
        r = sd_bus_message_exit_container(m);
        if (r < 0) return r;
    }
    return r < 0 ? r : sd_bus_message_exit_container(m);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The daemon

bool PrivateSessionBus::installed() {
    // Looks only in these two fixed places, whatever PATH holds.
    return ::access("/usr/bin/dbus-daemon", X_OK) == 0 || ::access("/bin/dbus-daemon", X_OK) == 0;
}

PrivateSessionBus::~PrivateSessionBus() { stop(); }

// Does nothing once stopped, so the destructor after an explicit stop() is a no-op; waits up to
// kStartTimeout for the daemon to exit after SIGTERM.
void PrivateSessionBus::stop() {
    if (!process_) return;
    process_->signal(SIGTERM);
    process_->wait(kStartTimeout);
    process_.reset();
}

bool PrivateSessionBus::start(const std::filesystem::path& folder) {
    // The address is recorded before launching, so address() names the socket even when start
    // fails.
    const std::filesystem::path socket = folder / "bus";
    address_ = "unix:path=" + socket.string();
    // No service folders: a name nobody owns stays unowned, whatever the machine has installed.
    const std::string config = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>)" + address_ + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    // The temporary ofstream is flushed and closed at the end of this statement, before the daemon
    // reads the file.
    std::ofstream(folder / "bus.conf") << config;
    process_ = std::make_unique<Child>(
        "dbus-daemon",
        std::vector<std::string>{"--config-file=" + (folder / "bus.conf").string(), "--nofork", "--nopidfile"},
        folder / "dbus.log");
    if (!process_->started()) return false;
    // Each attempt opens and closes a throwaway client connection; a daemon that has exited ends
    // the wait early by returning true, and the final poll() check turns that into failure, as
    // does the timeout.
    return waitUntil(
        [&] {
            if (process_->poll()) return true;
            sd_bus* probe = nullptr;
            if (sd_bus_new(&probe) < 0) return false;
            sd_bus_set_address(probe, address_.c_str());
            sd_bus_set_bus_client(probe, 1);
            const bool up = sd_bus_start(probe) >= 0;
            sd_bus_flush_close_unref(probe);
            return up;
        },
        kStartTimeout) &&
           !process_->poll();
}

// ---------------------------------------------------------------------------------------------
// The watcher

const sd_bus_vtable* TrayWatcher::vtable() {
    // A function-local static, so the table outlives every object it is registered on.
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", registerItem, 0),
        SD_BUS_VTABLE_END,
    };
    return table;
}

// Dispatched from sd_bus_process in pump(); records the service string as sent, duplicates
// included, then replies with no values.
int TrayWatcher::registerItem(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char* service = nullptr;
    if (sd_bus_message_read(m, "s", &service) < 0) return -EINVAL;
    static_cast<TrayWatcher*>(userdata)->registrations_.emplace_back(service ? service : "");
    return sd_bus_reply_method_return(m, "");
}

// Bus-client mode makes sd_bus_start greet the daemon and take a unique name; on any failure bus_
// ends null, which every member checks.
TrayWatcher::TrayWatcher(const std::string& address) {
    if (sd_bus_new(&bus_) < 0) {
        bus_ = nullptr;
        return;
    }
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    if (sd_bus_start(bus_) < 0) {
        bus_ = sd_bus_flush_close_unref(bus_);
        return;
    }
    // Sets the 10 s default used by every synchronous call on this connection, including
    // sd_bus_call with a zero timeout.
    sd_bus_set_method_call_timeout(bus_, kCallTimeoutMicroseconds);
}

// The vtable slot and signal match are released before the connection they belong to is flushed
// and closed.
TrayWatcher::~TrayWatcher() {
    sd_bus_slot_unref(layoutMatch_);
    sd_bus_slot_unref(slot_);
    sd_bus_flush_close_unref(bus_);
}

bool TrayWatcher::own() {
    if (!bus_) return false;
    // The object is exported before the name is requested, so a call arriving as soon as the name
    // is owned finds it.
    if (sd_bus_add_object_vtable(bus_, &slot_, "/StatusNotifierWatcher", kName, vtable(), this) < 0) return false;
    return sd_bus_request_name(bus_, kName, 0) >= 0;
}

bool TrayWatcher::watchLayoutUpdates() {
    if (!bus_) return false;
    // Captureless, so it converts to the plain function pointer sd-bus expects; it counts the
    // signal and returns 0 so other handlers still see it.
    const auto counted = [](sd_bus_message*, void* userdata, sd_bus_error*) {
        ++static_cast<TrayWatcher*>(userdata)->layoutUpdates_;
        return 0;
    };
    // Null sender and path match LayoutUpdated from any menu on the bus.
    return sd_bus_match_signal(bus_, &layoutMatch_, nullptr, nullptr, "com.canonical.dbusmenu", "LayoutUpdated",
                               counted, this) >= 0;
}

void TrayWatcher::pump() {
    if (!bus_) return;
    // Dispatches until sd_bus_process reports nothing left (0) or an error (negative).
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
}

bool TrayWatcher::waitForRegistrations(size_t count, double seconds) {
    return waitUntil(
        [&] {
            pump();
            // At least `count`, so more registrations than asked for still count as success.
            return registrations_.size() >= count;
        },
        seconds);
}

bool TrayWatcher::hasOwner(const std::string& name) {
    if (!bus_) return false;
    Message reply;
    BusError error;
    // Asks the bus driver; a failed call is reported as unowned.
    if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &error.e, &reply.m, "s", name.c_str()) < 0) {
        return false;
    }
    int owned = 0;
    return sd_bus_message_read(reply.m, "b", &owned) >= 0 && owned;
}

std::optional<std::string> TrayWatcher::stringProperty(const std::string& service, const std::string& name) {
    char* value = nullptr;
    BusError error;
    if (!bus_ || sd_bus_get_property_string(bus_, service.c_str(), "/StatusNotifierItem",
                                            "org.kde.StatusNotifierItem", name.c_str(), &error.e, &value) < 0) {
        return std::nullopt;
    }
    // sd_bus_get_property_string hands back a malloc'd string, released once it is copied into
    // text.
    std::string text = value;
    std::free(value);
    return text;
}

std::optional<std::string> TrayWatcher::objectProperty(const std::string& service, const std::string& name) {
    Message reply;
    BusError error;
    // The Menu property is an object path, so the variant is requested with type o.
    if (!bus_ || sd_bus_get_property(bus_, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                     name.c_str(), &error.e, &reply.m, "o") < 0) {
        return std::nullopt;
    }
    const char* path = nullptr;
    // The reply comes positioned inside the property's variant.
    if (sd_bus_message_read(reply.m, "o", &path) < 0 || !path) return std::nullopt;
    return std::string(path);
}

std::optional<bool> TrayWatcher::boolProperty(const std::string& service, const std::string& name) {
    int value = 0;
    BusError error;
    // 'b' stores the boolean as an int, nonzero meaning true.
    if (!bus_ || sd_bus_get_property_trivial(bus_, service.c_str(), "/StatusNotifierItem",
                                             "org.kde.StatusNotifierItem", name.c_str(), &error.e, 'b', &value) < 0) {
        return std::nullopt;
    }
    return value != 0;
}

std::optional<std::vector<TrayWatcher::Pixmap>> TrayWatcher::pixmaps(const std::string& service) {
    Message reply;
    BusError error;
    if (!bus_ || sd_bus_get_property(bus_, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                     "IconPixmap", &error.e, &reply.m, "a(iiay)") < 0) {
        return std::nullopt;
    }
    std::vector<Pixmap> list;
    if (sd_bus_message_enter_container(reply.m, 'a', "(iiay)") < 0) return std::nullopt;
    int r;
    // Each struct is width, height, then the byte array; the pixel counts are accumulated per
    // pixmap.
    while ((r = sd_bus_message_enter_container(reply.m, 'r', "iiay")) > 0) {
        Pixmap pixmap;
        const void* bytes = nullptr;
        if (sd_bus_message_read(reply.m, "ii", &pixmap.width, &pixmap.height) < 0) return std::nullopt;
        if (sd_bus_message_read_array(reply.m, 'y', &bytes, &pixmap.bytes) < 0) return std::nullopt;
        const auto* argb = static_cast<const uint8_t*>(bytes);
        // Network byte order: alpha first.
        for (size_t i = 0; i + 3 < pixmap.bytes; i += 4) {
            // A pixel counts as opaque when alpha is 0xFF, and as coloured when it is also opaque
            // with R, G and B not all equal: FF 40 80 C0 counts as both, FF 80 80 80 only as
            // opaque, 7F 40 80 C0 as neither; a trailing partial pixel is ignored.
            pixmap.opaquePixels += argb[i] == 0xFF;
            pixmap.colouredPixels += argb[i] == 0xFF && (argb[i + 1] != argb[i + 2] || argb[i + 2] != argb[i + 3]);
        }
        if (sd_bus_message_exit_container(reply.m) < 0) return std::nullopt;
        list.push_back(pixmap);
    }
    if (r < 0) return std::nullopt;
    return list;
}

std::optional<std::vector<TrayWatcher::Entry>> TrayWatcher::layout(const std::string& service,
                                                                   const std::string& menuPath) {
    Message reply;
    BusError error;
    // GetLayout with parent 0, depth -1 and an empty property list, which asks for every level and
    // every property.
    if (!bus_ || sd_bus_call_method(bus_, service.c_str(), menuPath.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                    &error.e, &reply.m, "iias", 0, -1, 0) < 0) {
        return std::nullopt;
    }
    uint32_t revision = 0;
    TrayWatcher::Entry root;
    // The reply is a revision then the root struct; the root's own properties go into a throwaway
    // entry.
    if (sd_bus_message_read(reply.m, "u", &revision) < 0) return std::nullopt;
    if (sd_bus_message_enter_container(reply.m, 'r', "ia{sv}av") < 0) return std::nullopt;
    if (readEntry(reply.m, root) < 0) return std::nullopt;
    if (sd_bus_message_enter_container(reply.m, 'a', "v") < 0) return std::nullopt;
    std::vector<Entry> entries;
    int r;
    // Each child is a variant holding a struct; its grandchildren are skipped, so only top-level
    // entries are returned, and both the struct and the variant are exited before the next child.
    while ((r = sd_bus_message_enter_container(reply.m, 'v', "(ia{sv}av)")) > 0) {
        Entry entry;
        if (sd_bus_message_enter_container(reply.m, 'r', "ia{sv}av") < 0) return std::nullopt;
        if (readEntry(reply.m, entry) < 0) return std::nullopt;
        if (sd_bus_message_skip(reply.m, "av") < 0) return std::nullopt;
        if (sd_bus_message_exit_container(reply.m) < 0 || sd_bus_message_exit_container(reply.m) < 0) {
            return std::nullopt;
        }
        entries.push_back(std::move(entry));
    }
    if (r < 0) return std::nullopt;
    return entries;
}

std::optional<TrayWatcher::Error> TrayWatcher::callItem(const std::string& service, const std::string& path,
                                                        const std::string& interface, const std::string& method,
                                                        int first, int second) {
    // Returns nullopt when the call was answered normally and an Error when it failed, so callers
    // assert false for success; a missing bus yields the name "no bus".
    if (!bus_) return Error{"no bus", ""};
    Message reply;
    BusError error;
    if (sd_bus_call_method(bus_, service.c_str(), path.c_str(), interface.c_str(), method.c_str(), &error.e, &reply.m,
                           "ii", first, second) < 0) {
        return error.text();
    }
    return std::nullopt;
}

std::optional<TrayWatcher::Error> TrayWatcher::sendEvent(const std::string& service, const std::string& menuPath,
                                                         int id, const std::string& event) {
    if (!bus_) return Error{"no bus", ""};
    Message reply;
    BusError error;
    // Event takes the id, the event name, a variant of data (here an empty string) and a timestamp
    // of 0.
    if (sd_bus_call_method(bus_, service.c_str(), menuPath.c_str(), "com.canonical.dbusmenu", "Event", &error.e,
                           &reply.m, "isvu", id, event.c_str(), "s", "", 0u) < 0) {
        return error.text();
    }
    return std::nullopt;
}

std::optional<TrayWatcher::Error> TrayWatcher::callWithString(const std::string& service, const std::string& path,
                                                              const std::string& interface, const std::string& method,
                                                              const std::string& argument) {
    if (!bus_) return Error{"no bus", ""};
    Message reply;
    BusError error;
    // Sends one string argument whatever the method's real signature, which lets a test send
    // arguments of the wrong kind.
    if (sd_bus_call_method(bus_, service.c_str(), path.c_str(), interface.c_str(), method.c_str(), &error.e, &reply.m,
                           "s", argument.c_str()) < 0) {
        return error.text();
    }
    return std::nullopt;
}

std::optional<TrayWatcher::Error> TrayWatcher::askForProperties(const std::string& service, const std::string& menuPath,
                                                                const std::string& method,
                                                                const std::vector<std::string>& names) {
    if (!bus_) return Error{"no bus", ""};
    Message call;
    // Built by hand so the names array can be any length; GetLayout gets parent 0 and depth -1,
    // GetGroupProperties an empty id list, before the names.
    if (sd_bus_message_new_method_call(bus_, &call.m, service.c_str(), menuPath.c_str(), "com.canonical.dbusmenu",
                                       method.c_str()) < 0) {
        return Error{"no message", ""};
    }
    const int r = method == "GetLayout" ? sd_bus_message_append(call.m, "ii", 0, -1)
                                        : sd_bus_message_append(call.m, "ai", 0);
    if (r < 0 || sd_bus_message_open_container(call.m, 'a', "s") < 0) return Error{"no message", ""};
    for (const auto& name : names) {
        if (sd_bus_message_append(call.m, "s", name.c_str()) < 0) return Error{"no message", ""};
    }
    if (sd_bus_message_close_container(call.m) < 0) return Error{"no message", ""};
    Message reply;
    BusError error;
    // A zero timeout means the connection's default, 10 s here.
    if (sd_bus_call(bus_, call.m, 0, &error.e, &reply.m) < 0) return error.text();
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The settings portal

namespace {

// The portal's well-known name, object path, interface, and the one namespace and key it answers.
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";

}  // namespace

// Connects like TrayWatcher but keeps sd-bus's own call timeout; readOne decides whether ReadOne
// is offered.
StandInPortal::StandInPortal(const std::string& address, uint32_t colorScheme, bool readOne)
    : colorScheme_(colorScheme), readOne_(readOne) {
    if (sd_bus_new(&bus_) < 0) {
        bus_ = nullptr;
        return;
    }
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    if (sd_bus_start(bus_) < 0) bus_ = sd_bus_flush_close_unref(bus_);
}

StandInPortal::~StandInPortal() {
    sd_bus_slot_unref(slot_);
    sd_bus_flush_close_unref(bus_);
}

int StandInPortal::read(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto* self = static_cast<StandInPortal*>(userdata);
    // Serves both Read and ReadOne: ReadOne is refused as unknown when readOne_ is false, and any
    // namespace or key but appearance/color-scheme gets NotFound without counting as a read.
    const bool one = std::string(sd_bus_message_get_member(m)) == "ReadOne";
    if (one && !self->readOne_) {
        return sd_bus_error_set(error, SD_BUS_ERROR_UNKNOWN_METHOD, "No such method ReadOne");
    }
    const char* space = nullptr;
    const char* key = nullptr;
    if (sd_bus_message_read(m, "ss", &space, &key) < 0) return -EINVAL;
    if (std::string(space) != kAppearance || std::string(key) != kColorScheme) {
        return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
    }
    ++self->reads_;
    Message reply;
    // Replies are built by hand because Read needs a variant inside a variant: for a scheme of 1,
    // Read answers v(v(u 1)) and ReadOne v(u 1).
    int r = sd_bus_message_new_method_return(m, &reply.m);
    // Read wraps the value in one more variant than ReadOne does.
    if (r >= 0 && one) r = sd_bus_message_append(reply.m, "v", "u", self->colorScheme_);
    if (r >= 0 && !one) r = sd_bus_message_append(reply.m, "v", "v", "u", self->colorScheme_);
    if (r >= 0) r = sd_bus_send(nullptr, reply.m, nullptr);
    // Returns the send result; a non-negative value tells sd-bus the call was answered.
    return r;
}

bool StandInPortal::own() {
    // SettingChanged is declared alongside both read methods, which unprivileged callers may use.
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Read", "ss", "v", read, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("ReadOne", "ss", "v", read, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
        SD_BUS_VTABLE_END,
    };
    if (!bus_) return false;
    if (sd_bus_add_object_vtable(bus_, &slot_, kPortalPath, kSettingsInterface, table, this) < 0) return false;
    return sd_bus_request_name(bus_, kPortalName, 0) >= 0;
}

void StandInPortal::pump() {
    if (!bus_) return;
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
}

// For callers that wait on the connection themselves; -1 when unconnected.
int StandInPortal::fd() const { return bus_ ? sd_bus_get_fd(bus_) : -1; }

bool StandInPortal::announce(const std::string& space, const std::string& key, uint32_t value) {
    if (!bus_) return false;
    const int r = sd_bus_emit_signal(bus_, kPortalPath, kSettingsInterface, "SettingChanged", "ssv", space.c_str(),
                                     key.c_str(), "u", value);
    // Flushed at once so the signal leaves without waiting for a later pump().
    sd_bus_flush(bus_);
    return r >= 0;
}

bool StandInPortal::setColorScheme(uint32_t colorScheme) {
    // Stored before announcing so a read that follows the signal gets the new value.
    colorScheme_ = colorScheme;
    return announce(kAppearance, kColorScheme, colorScheme);
}

}  // namespace vntest
