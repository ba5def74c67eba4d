/*
 * Shows a StatusItem in desktop panels by publishing it on the user session bus through sd-bus. It
 * serves a StatusNotifierItem object for the icon, title and clicks, and a dbusmenu object for the
 * context menu. StatusNotifierTray keeps one StatusNotifierItem per StatusItem. Each one connects,
 * serves both objects and watches for the tray's watcher, then on a later run-loop turn takes its
 * bus name and registers with the watcher. pump and rearm drive the connection from the main
 * RunLoop. Menu entries are rebuilt from the context menu on each request, and ids, revision_ and
 * announced_ keep panels in step. Actions run on posted turns, guarded by alive_.
 */
#include "platform/services/StatusNotifierItem.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/foundation/ProgramIdentity.h"
#include "platform/services/ProgramIcon.h"
#include "platform/services/SymbolImage.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Switch.h"

namespace platform {

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// The bus name is this prefix plus the pid and the instance number. For pid 4321 and instance 2 it
// is "org.kde.StatusNotifierItem-4321-2", so items in one process, or in different processes,
// never ask for the same name.
constexpr const char* kItemNamePrefix = "org.kde.StatusNotifierItem-";
// The error name returned for every malformed request and every unknown entry id.
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
// A menu entry has about a dozen properties; a caller naming more than this is not a panel.
constexpr size_t kMaxPropertyNames = 64;
// Only this dbusmenu event name runs an entry; other events are answered and otherwise ignored.
constexpr const char* kClickedEvent = "clicked";
// The menu protocol's version this side speaks.
constexpr uint32_t kMenuVersion = 3;
// The icon sizes offered to panels that draw the pixmap rather than the themed icon.
constexpr int kPixmapSides[] = {16, 22, 24, 32, 48};
// A template image's shape is filled with this grey in the pixmap: it reads on dark and light panels.
constexpr uint8_t kTemplateGrey = 0xB0;

// Each of these is said once per process, however often the condition comes back.
bool gToldNoBus = false;
bool gToldNoWatcher = false;
bool gToldBusLost = false;

// The flag is set before printing, so later calls for the same condition print nothing.
void tellOnce(bool& told, const std::string& message) {
    if (told) return;
    told = true;
    std::fprintf(stderr, "tray: %s\n", message.c_str());
    std::fflush(stderr);
}

// Uses the same clock as the absolute deadline that sd_bus_get_timeout reports, so rearm can
// subtract the two directly.
uint64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Example: 3 s and 250000000 ns give 3250000 µs.
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// The menu protocol reads an underscore as the mark of an access key; a title's own is doubled.
std::string menuLabel(const std::string& title) {
    // Example: "Save_As" becomes "Save__As", which the panel shows as Save_As with no access key.
    std::string label;
    for (char c : title) {
        label += c;
        if (c == '_') label += '_';
    }
    return label;
}

// An empty list of names means every property is wanted, as in the menu requests' names argument.
bool wanted(const std::vector<std::string>& names, const char* name) {
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// sd-bus calls return negative error numbers; the sign is dropped so both forms read the same.
std::string errorText(int error) { return std::strerror(error < 0 ? -error : error); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Bus handlers

struct StatusNotifierItem::Handlers {
    // The userdata is the StatusNotifierItem that connect passed with each vtable, the match and
    // the async calls.
    static StatusNotifierItem& self(void* userdata) { return *static_cast<StatusNotifierItem*>(userdata); }

    // org.kde.StatusNotifierItem

    static int getString(sd_bus_message* reply, const std::string& value) {
        return sd_bus_message_append(reply, "s", value.c_str());
    }
    static int category(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return getString(reply, "ApplicationStatus");
    }
    static int id(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                  sd_bus_error*) {
        return getString(reply, self(userdata).id_);
    }
    // The title comes from the image's accessibility description if it has one, else from the
    // button's title, else from the program's display name.
    static std::string titleOf(const StatusNotifierItem& item) {
        const auto& button = item.item_->button();
        if (button && button->image() && !button->image()->accessibilityDescription().empty()) {
            return button->image()->accessibilityDescription();
        }
        if (button && !button->title().empty()) return button->title();
        return ProgramIdentity::current().displayName;
    }
    static int title(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                     sd_bus_error*) {
        return getString(reply, titleOf(self(userdata)));
    }
    static int status(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return getString(reply, "Active");
    }
    static int windowId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                        sd_bus_error*) {
        // No window is tied to the item.
        return sd_bus_message_append(reply, "i", 0);
    }
    static int iconName(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                        sd_bus_error*) {
        return getString(reply, StatusNotifierItem::iconName(*self(userdata).item_));
    }
    static int emptyString(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                           sd_bus_error*) {
        return getString(reply, "");
    }
    // Writes an array of (width, height, bytes) structs and stops at the first failure. An empty
    // vector still writes a valid empty array, which noPixmap and toolTip use.
    static int appendPixmaps(sd_bus_message* reply, const std::vector<Pixmap>& pixmaps) {
        int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
        for (const auto& pixmap : pixmaps) {
            if (r < 0) return r;
            r = sd_bus_message_open_container(reply, 'r', "iiay");
            if (r >= 0) r = sd_bus_message_append(reply, "ii", pixmap.width, pixmap.height);
            if (r >= 0) r = sd_bus_message_append_array(reply, 'y', pixmap.argb.data(), pixmap.argb.size());
            if (r >= 0) r = sd_bus_message_close_container(reply);
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    static int iconPixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                          sd_bus_error*) {
        return appendPixmaps(reply, StatusNotifierItem::iconPixmaps(*self(userdata).item_));
    }
    static int noPixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                        sd_bus_error*) {
        return appendPixmaps(reply, {});
    }
    static int toolTip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                       sd_bus_error*) {
        // The tooltip struct holds the icon name, an empty pixmap list, the title as heading and
        // an empty body.
        int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
        if (r >= 0) r = sd_bus_message_append(reply, "s", StatusNotifierItem::iconName(*self(userdata).item_).c_str());
        if (r >= 0) r = appendPixmaps(reply, {});
        if (r >= 0) r = sd_bus_message_append(reply, "ss", titleOf(self(userdata)).c_str(), "");
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    static int itemIsMenu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                          sd_bus_error*) {
        // A primary click is the item's own action; the menu belongs to the secondary click.
        return sd_bus_message_append(reply, "b", 0);
    }
    static int menuPath(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                        sd_bus_error*) {
        return sd_bus_message_append(reply, "o", kMenuPath);
    }

    // alive_ is reset when the item is destroyed, so the posted click is skipped once the notifier
    // is gone. The reply is sent now, before the click runs.
    static int activate(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto& item = self(userdata);
        // After the answer, on a turn of its own: the click may open windows or end the program.
        std::weak_ptr<bool> alive = item.alive_;
        StatusItem* statusItem = item.item_;
        RunLoop::main().post([alive, statusItem] {
            if (alive.expired()) return;
            if (const auto& button = statusItem->button()) button->performClick();
        });
        return sd_bus_reply_method_return(m, "");
    }
    // menuWillOpen runs before the menu is read, so the owner can still change it. Nothing is
    // shown without a display backend or a known pointer location.
    static int contextMenu(sd_bus_message* m, void* userdata, sd_bus_error*) {
        // A panel that cannot draw the menu asks the program to show it: at the pointer, which is
        // where the click was, after the answer.
        auto& item = self(userdata);
        std::weak_ptr<bool> alive = item.alive_;
        StatusNotifierItem* raw = &item;
        RunLoop::main().post([alive, raw] {
            if (alive.expired()) return;
            raw->menuWillOpen();
            const auto& menu = raw->item_->contextMenu();
            auto* display = DisplayBackend::current();
            const auto pointer = display ? display->pointerLocation() : std::nullopt;
            if (menu && pointer) menu->popUp(*pointer, nullptr);
        });
        return sd_bus_reply_method_return(m, "");
    }
    // SecondaryActivate and Scroll get an empty reply and have no effect.
    static int ignored(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

    // com.canonical.dbusmenu

    static int version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "u", kMenuVersion);
    }
    static int textDirection(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                             sd_bus_error*) {
        return getString(reply, "ltr");
    }
    static int menuStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                          sd_bus_error*) {
        return getString(reply, "normal");
    }
    static int themePath(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                         sd_bus_error*) {
        // Appends an empty string array: no extra icon theme folders.
        return sd_bus_message_append(reply, "as", 0);
    }

    // Read one at a time and only up to a menu's worth: any process on the bus may send a list of
    // any length, and reading it whole costs more the longer it is.
    static int readNames(sd_bus_message* m, std::vector<std::string>& names) {
        // A list of exactly kMaxPropertyNames names is accepted; only a further name after that
        // yields -E2BIG.
        int r = sd_bus_message_enter_container(m, 'a', "s");
        if (r < 0) return r;
        const char* name = nullptr;
        while ((r = sd_bus_message_read(m, "s", &name)) > 0) {
            if (names.size() == kMaxPropertyNames) return -E2BIG;
            names.emplace_back(name);
        }
        if (r < 0) return r;
        return sd_bus_message_exit_container(m);
    }

    // The parent and depth are read first, then the names. A reply the handler builds itself
    // allows a missing parent, reported as -ENOENT by appendLayout, to become an InvalidArgs error
    // instead of a failed reply.
    static int getLayout(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto& item = self(userdata);
        int32_t parent = 0, depth = 0;
        std::vector<std::string> names;
        int r = sd_bus_message_read(m, "ii", &parent, &depth);
        if (r >= 0) r = readNames(m, names);
        if (r == -E2BIG) return sd_bus_error_set(error, kInvalidArgs, "too many property names");
        if (r < 0) return sd_bus_error_set(error, kInvalidArgs, "GetLayout takes (i parent, i depth, as names)");
        // The caller reads the layout as it is now; no need to announce it to it.
        item.noteLayout(false);
        sd_bus_message* reply = nullptr;
        r = sd_bus_message_new_method_return(m, &reply);
        if (r < 0) return r;
        r = sd_bus_message_append(reply, "u", item.revision_);
        if (r >= 0) r = item.appendLayout(reply, parent, depth, names);
        if (r == -ENOENT) {
            sd_bus_message_unref(reply);
            return sd_bus_error_set(error, kInvalidArgs, "no such menu entry");
        }
        // A null bus sends the reply on the connection the message came from.
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    static int getGroupProperties(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto& item = self(userdata);
        const int32_t* ids = nullptr;
        size_t size = 0;
        std::vector<std::string> names;
        // The array arrives as raw bytes, so size counts bytes. Three ids give 12 bytes, and 12 /
        // sizeof(int32_t) = 3.
        int r = sd_bus_message_read_array(m, 'i', reinterpret_cast<const void**>(&ids), &size);
        if (r >= 0) r = readNames(m, names);
        if (r == -E2BIG) return sd_bus_error_set(error, kInvalidArgs, "too many property names");
        if (r < 0) return sd_bus_error_set(error, kInvalidArgs, "GetGroupProperties takes (ai ids, as names)");
        const std::vector<int32_t> wantedIds(ids, ids + size / sizeof(int32_t));
        // The reply follows the menu's order, not the order of the ids asked for.
        const auto entries = item.entries();
        sd_bus_message* reply = nullptr;
        r = sd_bus_message_new_method_return(m, &reply);
        if (r < 0) return r;
        r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
        for (const Entry& entry : entries) {
            if (r < 0) break;
            // An empty list asks for every entry; ids the menu does not have are left out.
            if (!wantedIds.empty() && std::find(wantedIds.begin(), wantedIds.end(), entry.id) == wantedIds.end()) {
                continue;
            }
            r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
            if (r >= 0) r = sd_bus_message_append(reply, "i", entry.id);
            if (r >= 0) r = item.appendProperties(reply, entry, names);
            if (r >= 0) r = sd_bus_message_close_container(reply);
        }
        if (r >= 0) r = sd_bus_message_close_container(reply);
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    // Each property must exist for that entry. A label on a separator, or a toggle on an entry
    // without a switch, gets InvalidArgs, as does an unknown property name.
    static int getProperty(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto& item = self(userdata);
        int32_t id = 0;
        const char* name = nullptr;
        if (sd_bus_message_read(m, "is", &id, &name) < 0) {
            return sd_bus_error_set(error, kInvalidArgs, "GetProperty takes (i id, s name)");
        }
        for (const Entry& entry : item.entries()) {
            if (entry.id != id) continue;
            sd_bus_message* reply = nullptr;
            int r = sd_bus_message_new_method_return(m, &reply);
            if (r < 0) return r;
            const std::string property = name;
            if (property == "label" && !entry.separator) r = sd_bus_message_append(reply, "v", "s", entry.label.c_str());
            else if (property == "type") r = sd_bus_message_append(reply, "v", "s", entry.separator ? "separator" : "standard");
            else if (property == "enabled") r = sd_bus_message_append(reply, "v", "b", entry.enabled);
            else if (property == "visible") r = sd_bus_message_append(reply, "v", "b", entry.visible);
            else if (property == "toggle-type" && entry.toggleState >= 0) r = sd_bus_message_append(reply, "v", "s", "checkmark");
            else if (property == "toggle-state" && entry.toggleState >= 0) r = sd_bus_message_append(reply, "v", "i", entry.toggleState);
            else {
                sd_bus_message_unref(reply);
                return sd_bus_error_set(error, kInvalidArgs, "the entry has no such property");
            }
            if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
            sd_bus_message_unref(reply);
            return r;
        }
        return sd_bus_error_set(error, kInvalidArgs, "no such menu entry");
    }

    // The data variant is skipped and the timestamp is read only so that every argument is
    // consumed; neither is used.
    static int readEvent(sd_bus_message* m, int32_t& id, std::string& event) {
        const char* name = nullptr;
        int r = sd_bus_message_read(m, "is", &id, &name);
        if (r < 0) return r;
        event = name ? name : "";
        r = sd_bus_message_skip(m, "v");
        if (r < 0) return r;
        uint32_t timestamp = 0;
        return sd_bus_message_read(m, "u", &timestamp);
    }

    // Id 0 is the root and passes the check; activate then does nothing unless itemFor finds an
    // entry for it.
    static int event(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto& item = self(userdata);
        int32_t id = 0;
        std::string name;
        if (readEvent(m, id, name) < 0) {
            return sd_bus_error_set(error, kInvalidArgs, "Event takes (i id, s event, v data, u timestamp)");
        }
        if (id != 0 && !item.itemFor(id)) return sd_bus_error_set(error, kInvalidArgs, "no such menu entry");
        if (name == kClickedEvent) item.activate(id);
        return sd_bus_reply_method_return(m, "");
    }

    // Each event struct is entered in turn until entering returns 0 at the end of the array.
    // Clicks on known entries are run as they are read. Ids the menu lacks are gathered and sent
    // back as the reply's one list.
    static int eventGroup(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto& item = self(userdata);
        std::vector<int32_t> unknown;
        int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
        while (r >= 0) {
            r = sd_bus_message_enter_container(m, 'r', "isvu");
            if (r <= 0) break;
            int32_t id = 0;
            std::string name;
            r = readEvent(m, id, name);
            if (r >= 0) r = sd_bus_message_exit_container(m);
            if (r < 0) break;
            if (id != 0 && !item.itemFor(id)) unknown.push_back(id);
            else if (name == kClickedEvent) item.activate(id);
        }
        if (r >= 0) r = sd_bus_message_exit_container(m);
        if (r < 0) return sd_bus_error_set(error, kInvalidArgs, "EventGroup takes (a(isvu) events)");
        return replyWithIdLists(m, {&unknown});
    }

    // An answer of one or more lists of entry ids.
    static int replyWithIdLists(sd_bus_message* m, std::initializer_list<const std::vector<int32_t>*> lists) {
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(m, &reply);
        if (r < 0) return r;
        for (const auto* list : lists) {
            if (r >= 0) r = sd_bus_message_append_array(reply, 'i', list->data(), list->size() * sizeof(int32_t));
        }
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    // The root id 0 is always known, even with no menu.
    static bool known(StatusNotifierItem& item, int32_t id) { return id == 0 || item.itemFor(id) != nullptr; }

    // Only the root gets menuWillOpen. The answer is true only when noteLayout, with its default
    // argument, found the layout changed, which tells the panel to fetch it again.
    static int aboutToShow(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto& item = self(userdata);
        int32_t id = 0;
        if (sd_bus_message_read(m, "i", &id) < 0) return sd_bus_error_set(error, kInvalidArgs, "AboutToShow takes (i id)");
        if (!known(item, id)) return sd_bus_error_set(error, kInvalidArgs, "no such menu entry");
        if (id == 0) item.menuWillOpen();
        // && stops early, so noteLayout runs only for the root and only after menuWillOpen has had
        // its chance to change the menu.
        return sd_bus_reply_method_return(m, "b", id == 0 && item.noteLayout());
    }

    static int aboutToShowGroup(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto& item = self(userdata);
        const int32_t* ids = nullptr;
        size_t size = 0;
        if (sd_bus_message_read_array(m, 'i', reinterpret_cast<const void**>(&ids), &size) < 0) {
            return sd_bus_error_set(error, kInvalidArgs, "AboutToShowGroup takes (ai ids)");
        }
        std::vector<int32_t> updates, unknown;
        // Every unknown id goes into the second list; the root adds 0 to the first list when its
        // layout changed.
        for (size_t i = 0; i < size / sizeof(int32_t); ++i) {
            if (!known(item, ids[i])) {
                unknown.push_back(ids[i]);
            } else if (ids[i] == 0) {
                item.menuWillOpen();
                if (item.noteLayout()) updates.push_back(0);
            }
        }
        return replyWithIdLists(m, {&updates, &unknown});
    }

    // Replies to the program's own requests.

    static int nameReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto& item = self(userdata);
        item.nameCall_ = sd_bus_slot_unref(item.nameCall_);
        if (sd_bus_message_is_method_error(m, nullptr)) {
            const sd_bus_error* error = sd_bus_message_get_error(m);
            std::fprintf(stderr, "tray: cannot own %s on the session bus: %s\n", item.busName_.c_str(),
                         error && error->message ? error->message : "unknown error");
            return 0;
        }
        uint32_t result = 0;
        if (sd_bus_message_read(m, "u", &result) < 0) return 0;
        // 1: primary owner, 4: already the owner.
        item.ownsName_ = result == 1 || result == 4;
        if (!item.wantsName_) {
            // Hidden while the request was on its way.
            item.updateName();
        } else if (item.ownsName_) {
            item.registerWithWatcher();
        }
        return 0;
    }

    // A missing watcher is reported once. The item keeps its name, so watcherChanged can register
    // it when a watcher appears.
    static int registerReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto& item = self(userdata);
        item.registerCall_ = sd_bus_slot_unref(item.registerCall_);
        if (sd_bus_message_is_method_error(m, nullptr)) {
            const sd_bus_error* error = sd_bus_message_get_error(m);
            if (error && (sd_bus_error_has_name(error, "org.freedesktop.DBus.Error.ServiceUnknown") ||
                          sd_bus_error_has_name(error, "org.freedesktop.DBus.Error.NameHasNoOwner"))) {
                tellOnce(gToldNoWatcher, "no tray on the session bus (no " + std::string(kWatcherName) +
                                             "); the status item shows when a tray starts");
            } else {
                std::fprintf(stderr, "tray: the tray refused the status item: %s\n",
                             error && error->message ? error->message : "unknown error");
            }
        }
        return 0;
    }

    // NameOwnerChanged carries the name, its old owner and its new owner. A non-empty new owner
    // for the watcher name means a watcher just appeared.
    static int watcherChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto& item = self(userdata);
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !name || !after) return 0;
        // A tray that starts (or restarts) after the item knows nothing of it yet.
        if (std::strcmp(name, kWatcherName) == 0 && *after && item.ownsName_ && item.wantsName_) {
            item.registerWithWatcher();
        }
        return 0;
    }

    // The objects' tables for the bus.
    static const sd_bus_vtable* itemVTable() {
        // The table is static because sd-bus keeps pointing at it for as long as the object is
        // served. Every handler gets this item as userdata.
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Category", "s", category, 0, 0),
            SD_BUS_PROPERTY("Id", "s", id, 0, 0),
            SD_BUS_PROPERTY("Title", "s", title, 0, 0),
            SD_BUS_PROPERTY("Status", "s", status, 0, 0),
            SD_BUS_PROPERTY("WindowId", "i", windowId, 0, 0),
            SD_BUS_PROPERTY("IconThemePath", "s", emptyString, 0, 0),
            SD_BUS_PROPERTY("IconName", "s", iconName, 0, 0),
            SD_BUS_PROPERTY("IconPixmap", "a(iiay)", iconPixmap, 0, 0),
            SD_BUS_PROPERTY("OverlayIconName", "s", emptyString, 0, 0),
            SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", noPixmap, 0, 0),
            SD_BUS_PROPERTY("AttentionIconName", "s", emptyString, 0, 0),
            SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", noPixmap, 0, 0),
            SD_BUS_PROPERTY("AttentionMovieName", "s", emptyString, 0, 0),
            SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", toolTip, 0, 0),
            SD_BUS_PROPERTY("ItemIsMenu", "b", itemIsMenu, 0, 0),
            SD_BUS_PROPERTY("Menu", "o", menuPath, 0, 0),
            SD_BUS_METHOD("ContextMenu", "ii", "", contextMenu, 0),
            SD_BUS_METHOD("Activate", "ii", "", activate, 0),
            SD_BUS_METHOD("SecondaryActivate", "ii", "", ignored, 0),
            SD_BUS_METHOD("Scroll", "is", "", ignored, 0),
            SD_BUS_SIGNAL("NewTitle", "", 0),
            SD_BUS_SIGNAL("NewIcon", "", 0),
            SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
            SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
            SD_BUS_SIGNAL("NewToolTip", "", 0),
            SD_BUS_SIGNAL("NewStatus", "s", 0),
        SD_BUS_VTABLE_END,
        };
        return table;
    }

    static const sd_bus_vtable* menuVTable() {
        // The dbusmenu object at kMenuPath. The three signals are declared here, and noteLayout
        // emits LayoutUpdated.
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Version", "u", version, 0, 0),
            SD_BUS_PROPERTY("TextDirection", "s", textDirection, 0, 0),
            SD_BUS_PROPERTY("Status", "s", menuStatus, 0, 0),
            SD_BUS_PROPERTY("IconThemePath", "as", themePath, 0, 0),
            SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", getLayout, 0),
            SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", getGroupProperties, 0),
            SD_BUS_METHOD("GetProperty", "is", "v", getProperty, 0),
            SD_BUS_METHOD("Event", "isvu", "", event, 0),
            SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", eventGroup, 0),
            SD_BUS_METHOD("AboutToShow", "i", "b", aboutToShow, 0),
            SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", aboutToShowGroup, 0),
            SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
            SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
            SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
        SD_BUS_VTABLE_END,
        };
        return table;
    }
};


// ---------------------------------------------------------------------------------------------
// Life

StatusNotifierItem::StatusNotifierItem(StatusItem& item, int instance)
    : item_(&item),
      id_(ProgramIdentity::current().name),
      busName_(std::string(kItemNamePrefix) + std::to_string(getpid()) + "-" + std::to_string(instance)) {
    // If connect fails, bus_ stays null and every later call returns early on that.
    if (!connect()) return;
    // The owner gives the item its image, menu and visibility right after creating it: take the
    // name on the next turn, when they are there.
    schedulePump();
}

// Clearing the flag comes before the alive_ member itself is destroyed, which expires the weak
// pointers that posted work checks.
StatusNotifierItem::~StatusNotifierItem() {
    *alive_ = false;
    disconnect();
}

// Opens the user bus, serves both objects, then adds the watcher match asynchronously. If any step
// fails, disconnect undoes the steps already done. Finally the bus socket is watched from the main
// run loop.
bool StatusNotifierItem::connect() {
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user_with_description(&bus, "status item");
    if (r < 0) {
        tellOnce(gToldNoBus, "no session bus (" + errorText(r) + "); the status item is not shown");
        return false;
    }
    bus_ = bus;
    r = sd_bus_add_object_vtable(bus_, &itemSlot_, kItemPath, kItemInterface, Handlers::itemVTable(), this);
    if (r >= 0) r = sd_bus_add_object_vtable(bus_, &menuSlot_, kMenuPath, kMenuInterface, Handlers::menuVTable(), this);
    if (r >= 0) {
        const std::string match = std::string("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                              "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
                                  kWatcherName + "'";
        // arg0 limits the match to ownership changes of the watcher's name.
        r = sd_bus_add_match_async(bus_, &watcherMatch_, match.c_str(), Handlers::watcherChanged, nullptr, this);
    }
    if (r < 0) {
        std::fprintf(stderr, "tray: cannot offer the status item on the session bus: %s\n", errorText(r).c_str());
        disconnect();
        return false;
    }
    const int fd = sd_bus_get_fd(bus_);
    // POLLIN is only the start; rearm sets the events sd-bus actually asks for after each pump.
    source_ = RunLoop::main().addFdSource(fd, POLLIN, [this](short) { pump(); });
    return true;
}

// The run-loop source and timer are cancelled first, so no callback pumps a closing bus. The slots
// are released before the bus is closed. Each field is reset, so a second call finds nothing left
// to do.
void StatusNotifierItem::disconnect() {
    if (source_) source_->cancel();
    source_.reset();
    if (timeout_) timeout_->cancel();
    timeout_.reset();
    nameCall_ = sd_bus_slot_unref(nameCall_);
    registerCall_ = sd_bus_slot_unref(registerCall_);
    watcherMatch_ = sd_bus_slot_unref(watcherMatch_);
    menuSlot_ = sd_bus_slot_unref(menuSlot_);
    itemSlot_ = sd_bus_slot_unref(itemSlot_);
    if (bus_) {
        // What is still queued (the name given back) goes out before the connection closes.
        sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
    }
    ownsName_ = false;
}

// Ends the connection after sd-bus reported an error; the item stays hidden until the notifier is
// created again.
void StatusNotifierItem::lost(int error) {
    tellOnce(gToldBusLost, "the session bus went away (" + errorText(error) + "); the status item is gone");
    disconnect();
}

// A menu change is announced at once. schedulePump then re-reads visibility through updateName,
// and several changes in one turn share one queued pump.
void StatusNotifierItem::itemChanged() {
    if (!bus_) return;
    noteLayout();
    schedulePump();
}

// wantsName_ follows visibility. Only one name request is in flight at a time. Releasing sends no
// reply handler, and ownsName_ is cleared at once.
void StatusNotifierItem::updateName() {
    if (!bus_) return;
    wantsName_ = item_->isVisible();
    // A request on its way is answered first; its answer looks at what is wanted then.
    if (nameCall_) return;
    if (wantsName_ && !ownsName_) {
        const int r = sd_bus_request_name_async(bus_, &nameCall_, busName_.c_str(), 0, Handlers::nameReply, this);
        if (r < 0) std::fprintf(stderr, "tray: cannot ask for %s: %s\n", busName_.c_str(), errorText(r).c_str());
    } else if (!wantsName_ && ownsName_) {
        // Without its name the item leaves every panel; the watcher drops it.
        ownsName_ = false;
        const int r = sd_bus_release_name_async(bus_, nullptr, busName_.c_str(), nullptr, nullptr);
        if (r < 0) std::fprintf(stderr, "tray: cannot give up %s: %s\n", busName_.c_str(), errorText(r).c_str());
    }
}

// Dropping the previous call's slot means its reply no longer reaches registerReply. The watcher's
// name serves as both the destination and the interface.
void StatusNotifierItem::registerWithWatcher() {
    if (!bus_) return;
    registerCall_ = sd_bus_slot_unref(registerCall_);
    const int r = sd_bus_call_method_async(bus_, &registerCall_, kWatcherName, kWatcherPath, kWatcherName,
                                           "RegisterStatusNotifierItem", Handlers::registerReply, this, "s",
                                           busName_.c_str());
    if (r < 0) std::fprintf(stderr, "tray: cannot reach the tray: %s\n", errorText(r).c_str());
}

// ---------------------------------------------------------------------------------------------
// The run loop

void StatusNotifierItem::schedulePump() {
    // pumpQueued_ lets at most one posted pump wait at a time.
    if (pumpQueued_ || !bus_) return;
    pumpQueued_ = true;
    std::weak_ptr<bool> alive = alive_;
    RunLoop::main().post([this, alive] {
        if (alive.expired()) return;
        pumpQueued_ = false;
        updateName();
        pump();
    });
}

// pumping_ stops a nested pump from inside a handler. sd_bus_process returns a positive value
// while it did work and 0 when idle, and a negative value means the connection failed.
void StatusNotifierItem::pump() {
    if (!bus_ || pumping_) return;
    pumping_ = true;
    int r = 0;
    // Handlers may post work (a click's action); they never re-enter the connection.
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    pumping_ = false;
    if (r < 0) {
        lost(r);
        return;
    }
    rearm();
}

// The events can change between pumps, for example when outgoing data is queued, so they are set
// again each time. The deadline is absolute monotonic time, and UINT64_MAX means none: until - now
// = 250000 µs gives a delay of 0.25 s, and a past deadline gives 0.
void StatusNotifierItem::rearm() {
    if (!bus_) return;
    const int events = sd_bus_get_events(bus_);
    if (events < 0) {
        lost(events);
        return;
    }
    const short wantedEvents = static_cast<short>(events);
    if (source_) source_->setEvents(wantedEvents);
    if (timeout_) timeout_->cancel();
    timeout_.reset();
    uint64_t until = 0;
    if (sd_bus_get_timeout(bus_, &until) >= 0 && until != UINT64_MAX) {
        const uint64_t now = monotonicMicroseconds();
        const double delay = until > now ? static_cast<double>(until - now) / 1e6 : 0;
        std::weak_ptr<bool> alive = alive_;
        timeout_ = RunLoop::main().postAfter(delay, [this, alive] {
            if (alive.expired()) return;
            timeout_.reset();
            pump();
        });
    }
}

// ---------------------------------------------------------------------------------------------
// The menu

int32_t StatusNotifierItem::idFor(const std::shared_ptr<MenuItem>& item) {
    // Entries whose MenuItem has gone are pruned first. A live item keeps its id for as long as it
    // exists, and a new item takes nextId_, which only grows, so ids are never reused.
    std::erase_if(ids_, [](const auto& pair) { return pair.first.expired(); });
    for (const auto& [weak, id] : ids_) {
        if (weak.lock() == item) return id;
    }
    ids_.emplace_back(item, nextId_);
    return nextId_++;
}

// ids_ can still hold an item that was taken out of the menu; that id then finds nothing.
std::shared_ptr<MenuItem> StatusNotifierItem::itemFor(int32_t id) const {
    const auto& menu = item_->contextMenu();
    if (!menu) return nullptr;
    for (const auto& [weak, known] : ids_) {
        if (known != id) continue;
        auto item = weak.lock();
        // Only an entry that is still in the menu can be chosen.
        if (item && std::find(menu->items().begin(), menu->items().end(), item) != menu->items().end()) return item;
    }
    return nullptr;
}

// Builds the flat snapshot the menu requests answer from, and gives ids to new items along the
// way. Separators carry no label, enabled state or toggle. An entry with a row switch is enabled
// only if both the item and the switch are.
std::vector<StatusNotifierItem::Entry> StatusNotifierItem::entries() {
    std::vector<Entry> list;
    const auto& menu = item_->contextMenu();
    if (!menu) return list;
    for (const auto& item : menu->items()) {
        Entry entry;
        entry.id = idFor(item);
        entry.separator = item->isSeparator();
        entry.visible = !item->isHidden();
        if (!entry.separator) {
            entry.label = menuLabel(item->title());
            entry.enabled = item->isEnabled();
            if (auto toggle = item->rowSwitch()) {
                entry.toggleState = toggle->isOn() ? 1 : 0;
                entry.enabled = entry.enabled && toggle->isEnabled();
            }
        }
        list.push_back(std::move(entry));
    }
    return list;
}

// Compares the current snapshot with the one last noted. Any difference bumps revision_. The
// signal goes out only when announce is set and the item owns its name, and schedulePump flushes
// it. The return value tells whether anything changed.
bool StatusNotifierItem::noteLayout(bool announce) {
    auto now = entries();
    if (now == announced_) return false;
    announced_ = std::move(now);
    ++revision_;
    if (announce && bus_ && ownsName_) {
        // The second argument, 0, names the root as the part of the menu that changed.
        sd_bus_emit_signal(bus_, kMenuPath, kMenuInterface, "LayoutUpdated", "ui", revision_, 0);
        schedulePump();
    }
    return true;
}

int StatusNotifierItem::appendProperties(sd_bus_message* reply, const Entry& entry,
                                         const std::vector<std::string>& names) {
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    // Each property is skipped after the first failure, and also when the caller's names leave it
    // out.
    const auto add = [&](const char* name, const char* type, auto value) {
        if (r < 0 || !wanted(names, name)) return;
        r = sd_bus_message_append(reply, "{sv}", name, type, value);
    };
    // The root only says that it has a submenu. enabled and visible are sent only when false; the
    // true case is left to the panel's default.
    if (entry.id == 0) {
        add("children-display", "s", "submenu");
    } else if (entry.separator) {
        add("type", "s", "separator");
        if (!entry.visible) add("visible", "b", 0);
    } else {
        add("label", "s", entry.label.c_str());
        if (!entry.enabled) add("enabled", "b", 0);
        if (!entry.visible) add("visible", "b", 0);
        if (entry.toggleState >= 0) {
            add("toggle-type", "s", "checkmark");
            add("toggle-state", "i", entry.toggleState);
        }
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

// Parent 0 uses a default-built Entry as the root. Any other parent must be an entry of the menu,
// and is returned without children.
int StatusNotifierItem::appendLayout(sd_bus_message* reply, int32_t parent, int depth,
                                     const std::vector<std::string>& names) {
    const auto list = entries();
    Entry root;
    const Entry* top = &root;
    if (parent != 0) {
        const auto it = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.id == parent; });
        // getLayout turns this into an InvalidArgs error.
        if (it == list.end()) return -ENOENT;
        top = &*it;
    }
    int r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_append(reply, "i", top->id);
    if (r >= 0) r = appendProperties(reply, *top, names);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "v");
    // The menu is flat: only the root has children, and a depth of 0 asks for none.
    if (parent == 0 && depth != 0) {
        for (const Entry& entry : list) {
            if (r < 0) break;
            // Each child is a variant holding (id, properties, empty children array).
            r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
            if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
            if (r >= 0) r = sd_bus_message_append(reply, "i", entry.id);
            if (r >= 0) r = appendProperties(reply, entry, names);
            if (r >= 0) r = sd_bus_message_append(reply, "av", 0);
            if (r >= 0) r = sd_bus_message_close_container(reply);
            if (r >= 0) r = sd_bus_message_close_container(reply);
        }
    }
    // The first close ends the children array and the second ends the root struct.
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

// The weak pointer makes a MenuItem removed before the turn do nothing. The layout is noted again
// after choose, because the action may flip a switch or rename entries. That step is skipped once
// the notifier is gone.
void StatusNotifierItem::activate(int32_t id) {
    auto item = itemFor(id);
    if (!item) return;
    // After the answer, on a turn of its own, as a chosen menu entry runs: the action may open a
    // window or end the program.
    std::weak_ptr<MenuItem> weak = item;
    std::weak_ptr<bool> alive = alive_;
    RunLoop::main().post([this, weak, alive] {
        auto chosen = weak.lock();
        if (!chosen) return;
        chosen->choose();
        if (!alive.expired()) noteLayout();
    });
}

void StatusNotifierItem::menuWillOpen() {
    // The callback is copied before it is called.
    if (auto willOpen = item_->onContextMenuWillOpen) willOpen();
}

// ---------------------------------------------------------------------------------------------
// The icon

std::string StatusNotifierItem::iconName(const StatusItem& item) {
    const auto& button = item.button();
    if (!button || !button->image() || button->image()->symbolName().empty()) return {};
    const auto names = SymbolImage::themeNames(button->image()->symbolName());
    return names.empty() ? std::string() : names.front();
}

// Converts each image to width, height and ARGB bytes. Premultiplied (64,0,0,128) becomes alpha
// 128 and red 64*255/128 = 127. A template shape keeps its alpha and gets kTemplateGrey in every
// channel. The loop stops at the shorter of the two buffers, so bytes it does not reach stay zero.
std::vector<StatusNotifierItem::Pixmap> StatusNotifierItem::iconPixmaps(const StatusItem& item) {
    std::vector<Pixmap> pixmaps;
    const auto& button = item.button();
    const ImageRef source = button ? button->image() : nullptr;
    if (!source || source->isEmpty()) return pixmaps;
    std::vector<ImageRef> images;
    bool shape = source->isTemplate() || button->imageIsTemplate();
    if (!source->symbolName().empty()) {
        // A panel without the symbol's themed icon draws the pixmaps: the program's own icon, in
        // its colours, drawn at each size (sharp where a scaled copy would blur); the symbol
        // itself when the program has no icon.
        for (int side : kPixmapSides) {
            if (auto image = programIcon(side, 1)) images.push_back(image);
        }
        if (!images.empty()) {
            // The program icon has its own colours, so it is never flattened to the template grey.
            shape = false;
        } else {
            for (int side : kPixmapSides) {
                if (auto image = SymbolImage::named(source->symbolName(), {}, side, 1)) images.push_back(image);
            }
        }
    }
    // With no symbol, or no sized image drawn, the source image is the only pixmap.
    if (images.empty()) images.push_back(source);
    for (const auto& image : images) {
        Pixmap pixmap;
        pixmap.width = image->pixelWidth();
        pixmap.height = image->pixelHeight();
        pixmap.argb.resize(static_cast<size_t>(pixmap.width) * pixmap.height * 4);
        const auto& rgba = image->pixels();
        for (size_t i = 0; i + 3 < rgba.size() && i + 3 < pixmap.argb.size(); i += 4) {
            const uint8_t alpha = rgba[i + 3];
            pixmap.argb[i] = alpha;
            for (int c = 0; c < 3; ++c) {
                // Straight colour for the panel: the image holds it premultiplied.
                pixmap.argb[i + 1 + c] = shape  ? kTemplateGrey
                                         : alpha ? static_cast<uint8_t>(std::min(255, rgba[i + c] * 255 / alpha))
                                                 : 0;
            }
        }
        pixmaps.push_back(std::move(pixmap));
    }
    return pixmaps;
}

// ---------------------------------------------------------------------------------------------
// The tray

namespace {

// One tray per process, kept in a function-local static.
std::unique_ptr<StatusNotifierTray>& sharedTray() {
    static std::unique_ptr<StatusNotifierTray> tray;
    return tray;
}

}  // namespace

// The old tray is uninstalled first, so its items are dropped before the new one takes over.
StatusNotifierTray* StatusNotifierTray::install() {
    uninstall();
    sharedTray().reset(new StatusNotifierTray());
    StatusItemTray::install(sharedTray().get());
    return sharedTray().get();
}

void StatusNotifierTray::uninstall() {
    if (!sharedTray()) return;
    // The global registration is cleared only if it still points at this tray.
    if (StatusItemTray::current() == sharedTray().get()) StatusItemTray::install(nullptr);
    sharedTray().reset();
}

StatusNotifierTray::~StatusNotifierTray() = default;

void StatusNotifierTray::itemCreated(StatusItem& item) {
    if (items_.count(&item)) return;
    // A second call for the same item is ignored. instances_ only counts up, so each notifier gets
    // its own bus name.
    items_[&item] = std::make_unique<StatusNotifierItem>(item, ++instances_);
}

void StatusNotifierTray::itemChanged(StatusItem& item) {
    if (auto* notifier = itemFor(item)) notifier->itemChanged();
}

// Erasing destroys the notifier, which disconnects and so gives its name back.
void StatusNotifierTray::itemDestroyed(StatusItem* item) { items_.erase(item); }

StatusNotifierItem* StatusNotifierTray::itemFor(const StatusItem& item) const {
    const auto it = items_.find(&item);
    return it == items_.end() ? nullptr : it->second.get();
}

}  // namespace platform
