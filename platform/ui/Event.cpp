/*
 * Implements the event helpers: type tests, touch filtering, factories that stamp each new event
 * with the clock's time, and the shared pointer position. That position lives in one
 * function-local static. mouseLocation refreshes it from the live backend when there is one.
 * Otherwise it keeps the last value set by setMouseLocation, or falls back to the first screen's
 * centre. Only the factories fill buttonNumber and the scroll flags; other fields keep the
 * struct's defaults.
 */
#include "platform/ui/Event.h"

#include <optional>

#include "platform/runloop/Clock.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/Screen.h"

namespace platform {

namespace {

// Empty until it is first read or set; the reset below empties it again.
std::optional<Point>& storedMouseLocation() {
    static std::optional<Point> location;
    return location;
}

}  // namespace

// Scroll wheel and gesture types are not mouse events here.
bool Event::isMouse() const {
    switch (type) {
        case EventType::LeftMouseDown:
        case EventType::LeftMouseUp:
        case EventType::RightMouseDown:
        case EventType::RightMouseUp:
        case EventType::MouseMoved:
        case EventType::LeftMouseDragged:
        case EventType::RightMouseDragged:
        case EventType::OtherMouseDown:
        case EventType::OtherMouseUp:
        case EventType::OtherMouseDragged:
            return true;
        default:
            return false;
    }
}

bool Event::isKey() const {
    return type == EventType::KeyDown || type == EventType::KeyUp || type == EventType::FlagsChanged;
}

// `phases` is a mask. touchphase::kTouching keeps Began, Moved and Stationary touches; kAny keeps
// all of them.
std::vector<Touch> Event::touchesMatching(uint32_t phases) const {
    std::vector<Touch> result;
    for (const auto& touch : touches) {
        if (touch.phase & phases) {
            result.push_back(touch);
        }
    }
    return result;
}

Event Event::mouse(EventType type, Point locationInWindow, Window* window, int clickCount, uint64_t modifiers) {
    Event e;
    e.type = type;
    e.timestamp = Clock::now();
    e.locationInWindow = locationInWindow;
    e.window = window;
    e.clickCount = clickCount;
    e.modifierFlags = modifiers;
    switch (type) {
        case EventType::RightMouseDown:
        case EventType::RightMouseUp:
        // Left-button types keep the default 0; right is 1 and the "other" button is taken as the
        // middle one.
        case EventType::RightMouseDragged: e.buttonNumber = 1; break;
        case EventType::OtherMouseDown:
        case EventType::OtherMouseUp:
        case EventType::OtherMouseDragged: e.buttonNumber = kMiddleButton; break;
        default: break;
    }
    return e;
}

Event Event::key(EventType type, uint16_t keyCode, std::string characters, uint64_t modifiers, Window* window) {
    Event e;
    e.type = type;
    e.timestamp = Clock::now();
    e.keyCode = keyCode;
    // Copied before the move below; swapping the two lines would leave the unmodified characters
    // empty.
    e.charactersIgnoringModifiers = characters;
    e.characters = std::move(characters);
    e.modifierFlags = modifiers;
    e.window = window;
    return e;
}

Event Event::scroll(double deltaX, double deltaY, Point locationInWindow, Window* window) {
    Event e;
    e.type = EventType::ScrollWheel;
    e.timestamp = Clock::now();
    e.scrollingDeltaX = deltaX;
    e.scrollingDeltaY = deltaY;
    e.locationInWindow = locationInWindow;
    e.window = window;
    return e;
}

Event Event::trackpadScroll(double deltaX, double deltaY, uint32_t scrollPhase, uint32_t scrollMomentumPhase,
                            Point locationInWindow, Window* window) {
    // Starts from a wheel event and marks the deltas precise. A pure momentum event passes kNone
    // as scrollPhase.
    Event e = scroll(deltaX, deltaY, locationInWindow, window);
    e.hasPreciseScrollingDeltas = true;
    e.phase = scrollPhase;
    e.momentumPhase = scrollMomentumPhase;
    return e;
}

Point Event::mouseLocation() {
    auto& stored = storedMouseLocation();
    // A live display knows where the pointer really is; ask it at the moment of the call.
    if (auto* backend = DisplayBackend::current()) {
        if (auto live = backend->pointerLocation()) {
            stored = *live;
        }
    }
    // The fallback is stored, so it stays put until something moves the pointer. With no screens
    // it is (0, 0).
    if (!stored) {
        const auto screens = Screen::screens();
        stored = screens.empty() ? Point{} : screens.front()->frame().center();
    }
    return *stored;
}

void Event::setMouseLocation(Point location) { storedMouseLocation() = location; }

void Event::resetMouseLocationForTesting() { storedMouseLocation().reset(); }

}  // namespace platform
