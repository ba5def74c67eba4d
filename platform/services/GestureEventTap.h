#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/Event.h"

namespace platform {

class EventTapSource;

// A session-wide tap on input events of the kinds in its mask, fed by the touchpads
// (TouchpadSource): gesture events (29) carry the touching fingers, the end of a gesture (62) follows
// the last finger lifting. The callback answers the event to pass it on, or nothing to drop it; on
// this system no other program sees touchpad events through us, so dropping only means the tap's
// answer says so. When a touchpad fails or goes away the tap is disabled and its callback hears
// kDisabledByUserInput; enabling it again reopens the touchpads that are there.
//
// The tap delivers nothing until its run-loop source is added to the main loop. Main thread only.
class EventTap : public std::enable_shared_from_this<EventTap> {
public:
    static constexpr uint32_t kGestureBegan = 61;
    static constexpr uint32_t kGestureEnded = 62;
    static constexpr uint32_t kDisabledByTimeout = 0xFFFFFFFE;
    static constexpr uint32_t kDisabledByUserInput = 0xFFFFFFFF;

    using Callback = std::function<std::optional<Event>(uint32_t type, const Event& event)>;

    // Null when no touchpad can be read now (the caller may try again later).
    static std::shared_ptr<EventTap> create(EventMask mask, Callback callback);

    ~EventTap();
    EventTap(const EventTap&) = delete;
    EventTap& operator=(const EventTap&) = delete;

    EventMask mask() const { return mask_; }
    bool isEnabled() const { return enabled_; }
    // Enabling a tap that a device loss disabled reopens the touchpads.
    void setEnabled(bool enabled);

    std::shared_ptr<EventTapSource> makeRunLoopSource();

    // Hands one event to the callback as the touchpads would; answers what passes on. A disabled tap,
    // or a type outside the mask, passes the event untouched without asking the callback; the two
    // disabled notices always reach it.
    std::optional<Event> deliver(uint32_t type, const Event& event);

    // Makes every creation fail, as if no touchpad could be read; for tests of the failure path.
    static void setCreationFailsForTesting(bool fails);
    static int liveCountForTesting();

private:
    struct Passkey {};

public:
    EventTap(Passkey, EventMask mask, Callback callback);

private:
    EventMask mask_;
    Callback callback_;
    bool enabled_ = true;
};

// Connects a tap to the touchpads while it is in the main run loop.
class EventTapSource {
public:
    explicit EventTapSource(std::weak_ptr<EventTap> tap) : tap_(std::move(tap)) {}
    ~EventTapSource();
    EventTapSource(const EventTapSource&) = delete;
    EventTapSource& operator=(const EventTapSource&) = delete;

    void addToMainRunLoop();
    void removeFromMainRunLoop();
    bool isInRunLoop() const { return token_ != 0; }

private:
    std::weak_ptr<EventTap> tap_;
    uint64_t token_ = 0;
};

}  // namespace platform
