/*
 * Keeps every event monitor in one function-local registry: a vector in order of addition plus a
 * counter for ids. Ids start at 1 and are never reused, so a stale token cannot remove a newer
 * monitor, and the default token 0 matches none. Dispatch first takes a snapshot of the matching
 * ids, then looks each one up again before running it. Monitors removed along the way are skipped.
 * Monitors added along the way do not see the current event.
 */
#include "platform/ui/EventMonitor.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

struct Monitor {
    uint64_t id;
    EventMask mask;
    bool local;
    EventMonitor::LocalHandler localHandler;
    EventMonitor::GlobalHandler globalHandler;
};

struct Registry {
    std::vector<Monitor> monitors;
    uint64_t nextId = 1;
};

Registry& registry() {
    static Registry r;
    return r;
}

// The pointer is valid only until the vector changes, so callers copy what they need before
// running any handler.
const Monitor* find(uint64_t id) {
    for (const auto& m : registry().monitors) {
        if (m.id == id) {
            return &m;
        }
    }
    return nullptr;
}

// Ids of the matching monitors now; each is looked up again before it runs, so a monitor removed
// by an earlier handler is skipped.
std::vector<uint64_t> matching(const Event& event, bool local) {
    std::vector<uint64_t> ids;
    for (const auto& m : registry().monitors) {
        if (m.local == local && (m.mask & event.mask())) {
            ids.push_back(m.id);
        }
    }
    return ids;
}

}  // namespace

MonitorToken EventMonitor::addLocalMonitor(EventMask mask, LocalHandler handler) {
    const uint64_t id = registry().nextId++;
    registry().monitors.push_back({id, mask, true, std::move(handler), nullptr});
    return {id};
}

MonitorToken EventMonitor::addGlobalMonitor(EventMask mask, GlobalHandler handler) {
    const uint64_t id = registry().nextId++;
    registry().monitors.push_back({id, mask, false, nullptr, std::move(handler)});
    return {id};
}

void EventMonitor::removeMonitor(MonitorToken token) {
    auto& list = registry().monitors;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Monitor& m) { return m.id == token.id; }), list.end());
}

std::optional<Event> EventMonitor::dispatchLocal(const Event& event) {
    std::optional<Event> current = event;
    for (uint64_t id : matching(event, true)) {
        const Monitor* monitor = find(id);
        // The mask is checked again against the current event, because an earlier handler may have
        // changed its type. A KeyDown rewritten as a KeyUp skips monitors that only asked for
        // KeyDown.
        if (!monitor || !monitor->localHandler || !(monitor->mask & current->mask())) {
            continue;
        }
        // Copy: the handler may remove its own monitor.
        auto handler = monitor->localHandler;
        current = handler(*current);
        if (!current) {
            // Swallowed: later monitors and the window never see it.
            return std::nullopt;
        }
    }
    return current;
}

void EventMonitor::dispatchGlobal(const Event& event) {
    for (uint64_t id : matching(event, false)) {
        const Monitor* monitor = find(id);
        if (!monitor || !monitor->globalHandler) {
            continue;
        }
        // Copied for the same reason as in dispatchLocal. Global handlers all receive the original
        // event; none can change or stop it.
        auto handler = monitor->globalHandler;
        handler(event);
    }
}

size_t EventMonitor::monitorCount() { return registry().monitors.size(); }

void EventMonitor::removeAllForTesting() { registry().monitors.clear(); }

}  // namespace platform
