/*
 * Follows the desktop's color scheme through the settings portal on the user's session bus and
 * hands it to Appearance::setDesktopScheme. start opens one shared connection, which subscribes to
 * SettingChanged, asks asynchronously for the current value, and hooks into the main run loop as a
 * descriptor source plus a delayed work item for the bus timeout. Each wake-up pumps the bus,
 * which runs the reply and signal handlers, and then rearms events and timeout. Losing the bus, or
 * calling stop, drops the connection and resets the scheme to no preference.
 */
#include "platform/services/AppearancePortal.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/runloop/RunLoop.h"
#include "platform/runloop/WorkItem.h"
#include "platform/ui/Appearance.h"

namespace platform {

namespace {

std::unique_ptr<AppearancePortal>& sharedPortal() {
    // The holder itself is never destroyed, so a portal still running at exit is not torn down
    // during static destruction.
    static auto* portal = new std::unique_ptr<AppearancePortal>();
    return *portal;
}

// The scheme inside a variant holding a uint32, or a variant holding that variant (what the
// older Read method answers); nothing for any other value.
std::optional<Appearance::Scheme> readScheme(sd_bus_message* m) {
    // At most two levels: ReadOne answers v(u), which is read on the first round; Read answers
    // v(v(u)), whose outer variant is entered first.
    for (int depth = 0; depth < 2; ++depth) {
        char type = 0;
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v' || !contents) return std::nullopt;
        if (std::string_view(contents) == "u") {
            uint32_t value = 0;
            if (sd_bus_message_read(m, "v", "u", &value) < 0) return std::nullopt;
            // Values above 2 become the scheme with value 0.
            return static_cast<Appearance::Scheme>(value <= 2 ? value : 0);
        }
        if (std::string_view(contents) != "v" || sd_bus_message_enter_container(m, 'v', "v") < 0) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

struct AppearancePortal::Connection {
    sd_bus* bus = nullptr;
    sd_bus_slot* signal = nullptr;
    sd_bus_slot* call = nullptr;
    FdSourceRef source;
    WorkItemRef timeout;
    bool triedOldRead = false;

    // The run-loop hooks are cancelled first, since both capture this; then the slots are released
    // and the bus is flushed and closed.
    ~Connection() {
        if (source) source->cancel();
        if (timeout) timeout->cancel();
        sd_bus_slot_unref(call);
        sd_bus_slot_unref(signal);
        if (bus) sd_bus_flush_close_unref(bus);
    }

    bool open() {
        if (sd_bus_open_user_with_description(&bus, "appearance") < 0) {
            // Nulled so that the destructor and pump() skip the bus.
            bus = nullptr;
            return false;
        }
        // Matched by path and interface: the portal's unique name may change when it restarts.
        if (sd_bus_match_signal_async(bus, &signal, nullptr, kPortalPath, kSettingsInterface, "SettingChanged",
                                      settingChanged, nullptr, this) < 0 ||
            !ask("ReadOne")) {
            // Whatever was opened is freed by the destructor once start() drops the portal.
            return false;
        }
        // Capturing this is sound while the source lives, because the destructor cancels it.
        source = RunLoop::main().addFdSource(sd_bus_get_fd(bus), POLLIN, [this](short) { pump(); });
        // Sets the poll events and the timeout for the call just sent.
        rearm();
        return true;
    }

    bool ask(const char* method) {
        // sd_bus_slot_unref returns null; dropping an earlier slot cancels its pending call, so no
        // stale answer can arrive.
        call = sd_bus_slot_unref(call);
        return sd_bus_call_method_async(bus, &call, kPortalName, kPortalPath, kSettingsInterface, method, answered,
                                        this, "ss", kAppearanceNamespace, kColorSchemeKey) >= 0;
    }

    static int answered(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Connection*>(userdata);
        if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
            // Portals before version 2 of the interface have only Read.
            if (!self->triedOldRead && sd_bus_error_has_name(error, SD_BUS_ERROR_UNKNOWN_METHOD)) {
                self->triedOldRead = true;
                // A new call from inside the answer to the last one: sent on the next turn.
                RunLoop::main().post([] {
                    if (auto& portal = sharedPortal(); portal && portal->connection_) {
                        portal->connection_->ask("Read");
                        portal->connection_->rearm();
                    }
                });
            }
            // Other errors, and an unknown method after Read was tried, leave the scheme
            // unchanged.
            return 0;
        }
        if (auto scheme = readScheme(reply)) Appearance::setDesktopScheme(*scheme);
        return 0;
    }

    static int settingChanged(sd_bus_message* m, void*, sd_bus_error*) {
        const char* space = nullptr;
        const char* key = nullptr;
        // The signal carries the namespace, the key, then the value in a variant.
        if (sd_bus_message_read(m, "ss", &space, &key) < 0 || !space || !key) return 0;
        if (std::strcmp(space, kAppearanceNamespace) != 0 || std::strcmp(key, kColorSchemeKey) != 0) return 0;
        if (auto scheme = readScheme(m)) Appearance::setDesktopScheme(*scheme);
        return 0;
    }

    void pump() {
        if (!bus) return;
        int r;
        // sd_bus_process returns a positive value while it did work and 0 once idle; it is
        // repeated until idle so that nothing queued waits for the next poll.
        while ((r = sd_bus_process(bus, nullptr)) > 0) {
        }
        if (r < 0) {
            // The session bus went away: what the portal said last no longer holds.
            RunLoop::main().post([] { AppearancePortal::stop(); });
            return;
        }
        rearm();
    }

    void rearm() {
        const int events = sd_bus_get_events(bus);
        if (events >= 0 && source) source->setEvents(static_cast<short>(events));
        if (timeout) timeout->cancel();
        timeout.reset();
        uint64_t until = 0;
        // UINT64_MAX means no timeout is pending, so no work item is needed.
        if (sd_bus_get_timeout(bus, &until) < 0 || until == UINT64_MAX) return;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The bus timeout is an absolute CLOCK_MONOTONIC time in microseconds; e.g. until 5000000
        // at now 4750000 gives a delay of 0.25 s.
        const uint64_t nowMicroseconds = static_cast<uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
        const double delay = until > nowMicroseconds ? static_cast<double>(until - nowMicroseconds) / 1e6 : 0;
        timeout = RunLoop::main().postAfter(delay, [this] {
            // Reset before pump(), whose rearm() would otherwise cancel this running item and
            // replace it.
            timeout.reset();
            pump();
        });
    }
};

AppearancePortal::AppearancePortal() : connection_(std::make_unique<Connection>()) {}

AppearancePortal::~AppearancePortal() = default;

void AppearancePortal::start() {
    auto& portal = sharedPortal();
    if (portal) return;
    portal.reset(new AppearancePortal());
    // A failed open drops the portal, so isRunning() stays false and a later start() can try
    // again.
    if (!portal->connection_->open()) portal.reset();
}

void AppearancePortal::stop() {
    sharedPortal().reset();
    // The scheme is reset even when no portal was running.
    Appearance::setDesktopScheme(Appearance::Scheme::NoPreference);
}

bool AppearancePortal::isRunning() { return sharedPortal() != nullptr; }

}  // namespace platform
