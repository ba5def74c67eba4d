#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/ui/Event.h"

namespace platform {

struct MonitorToken {
    uint64_t id = 0;
    bool operator==(const MonitorToken&) const = default;
};

// Event monitors. A local monitor sees every event of a matching type that this application
// dispatches, before any window does; it passes the event on (possibly changed) or swallows it by
// answering nothing. A global monitor sees events going to other applications and cannot change
// them; the display backend (or a test) feeds those in. Handlers run on the main thread, in the
// order they were added; removing a monitor from inside a handler is safe.
class EventMonitor {
public:
    using LocalHandler = std::function<std::optional<Event>(const Event&)>;
    using GlobalHandler = std::function<void(const Event&)>;

    static MonitorToken addLocalMonitor(EventMask mask, LocalHandler handler);
    static MonitorToken addGlobalMonitor(EventMask mask, GlobalHandler handler);
    // Unknown or already removed tokens are ignored.
    static void removeMonitor(MonitorToken token);

    // Runs the local monitors over `event`; nothing when one of them swallowed it.
    static std::optional<Event> dispatchLocal(const Event& event);
    // An event that went to another application.
    static void dispatchGlobal(const Event& event);

    static size_t monitorCount();
    static void removeAllForTesting();
};

}  // namespace platform
