/*
 * Event taps fed by the shared touchpad source. create refuses when forced to fail for tests or
 * when no touchpad is readable. A tap's run-loop source registers a listener that holds only a
 * weak pointer, so a destroyed tap stops receiving events without unregistering. deliver passes
 * events outside the mask unchanged to the caller, but disabled notices always reach the callback
 * and switch the tap off. A live-tap count is kept for tests.
 */
#include "platform/services/GestureEventTap.h"

#include "platform/services/TouchpadSource.h"

namespace platform {

namespace {

bool gCreationFails = false;
int gLiveTaps = 0;

}  // namespace

std::shared_ptr<EventTap> EventTap::create(EventMask mask, Callback callback) {
    if (gCreationFails || !TouchpadSource::shared().canReadATouchpad()) {
        return nullptr;
    }
    return std::make_shared<EventTap>(Passkey{}, mask, std::move(callback));
}

EventTap::EventTap(Passkey, EventMask mask, Callback callback) : mask_(mask), callback_(std::move(callback)) {
    ++gLiveTaps;
}

EventTap::~EventTap() { --gLiveTaps; }

void EventTap::setEnabled(bool enabled) {
    // Only a false-to-true change reopens the touchpads.
    const bool reopen = enabled && !enabled_;
    enabled_ = enabled;
    if (reopen) {
        TouchpadSource::shared().openTouchpads();
    }
}

std::shared_ptr<EventTapSource> EventTap::makeRunLoopSource() {
    return std::make_shared<EventTapSource>(weak_from_this());
}

std::optional<Event> EventTap::deliver(uint32_t type, const Event& event) {
    // Disabled notices reach the callback even when the tap is already off or the mask excludes
    // them.
    const bool disabledNotice = type == kDisabledByTimeout || type == kDisabledByUserInput;
    if (disabledNotice) {
        enabled_ = false;
    } else if (!enabled_ || type >= 64 || (mask_ & (EventMask{1} << type)) == 0) {
        return event;
    }
    if (!callback_) {
        return event;
    }
    return callback_(type, event);
}

void EventTap::setCreationFailsForTesting(bool fails) { gCreationFails = fails; }

int EventTap::liveCountForTesting() { return gLiveTaps; }

EventTapSource::~EventTapSource() { removeFromMainRunLoop(); }

void EventTapSource::addToMainRunLoop() {
    // A token of 0 means not registered, so adding twice registers once.
    if (token_ != 0) {
        return;
    }
    token_ = TouchpadSource::shared().addListener([weak = tap_](uint32_t type, const Event& event) {
        if (auto tap = weak.lock()) {
            // Losing the device is reported as disabled by user input, which also turns the tap
            // off.
            tap->deliver(type == TouchpadSource::kDeviceLost ? EventTap::kDisabledByUserInput : type, event);
        }
    });
}

void EventTapSource::removeFromMainRunLoop() {
    if (token_ != 0) {
        TouchpadSource::shared().removeListener(token_);
        token_ = 0;
    }
}

}  // namespace platform
