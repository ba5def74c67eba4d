#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"

namespace platform {

class Window;

// Event type numbers of the desktop the launcher was designed for, so that masks written as numbers
// (1 << type) keep their meaning.
enum class EventType : int {
    LeftMouseDown = 1,
    LeftMouseUp = 2,
    RightMouseDown = 3,
    RightMouseUp = 4,
    MouseMoved = 5,
    LeftMouseDragged = 6,
    RightMouseDragged = 7,
    KeyDown = 10,
    KeyUp = 11,
    FlagsChanged = 12,
    ScrollWheel = 22,
    OtherMouseDown = 25,
    OtherMouseUp = 26,
    OtherMouseDragged = 27,
    Gesture = 29,
    Magnify = 30,
    Swipe = 31,
    SmartMagnify = 32,
};

using EventMask = uint64_t;

constexpr EventMask eventMaskFor(EventType type) { return EventMask{1} << static_cast<int>(type); }
constexpr EventMask kEventMaskAny = ~EventMask{0};

// Modifier flags. The X11 backend maps Ctrl, Shift, Alt and Super onto these bits.
namespace modifier {
constexpr uint64_t kCapsLock = 1u << 16;
constexpr uint64_t kShift = 1u << 17;
constexpr uint64_t kControl = 1u << 18;
constexpr uint64_t kOption = 1u << 19;
constexpr uint64_t kCommand = 1u << 20;
constexpr uint64_t kNumericPad = 1u << 21;
constexpr uint64_t kFunction = 1u << 23;
}  // namespace modifier

// Virtual key codes: the numbers the launcher's key handling compares against. The X11 backend
// translates keysyms into them.
namespace keycode {
constexpr uint16_t kReturn = 36;
constexpr uint16_t kTab = 48;
constexpr uint16_t kSpace = 49;
constexpr uint16_t kDelete = 51;
constexpr uint16_t kEscape = 53;
constexpr uint16_t kHome = 115;
constexpr uint16_t kForwardDelete = 117;
constexpr uint16_t kEnd = 119;
constexpr uint16_t kKeypadEnter = 76;
constexpr uint16_t kLeftArrow = 123;
constexpr uint16_t kRightArrow = 124;
constexpr uint16_t kDownArrow = 125;
constexpr uint16_t kUpArrow = 126;
}  // namespace keycode

constexpr int kMiddleButton = 2;

// Scroll and gesture phases, as bits (a phase mask may hold several).
namespace phase {
constexpr uint32_t kNone = 0;
constexpr uint32_t kBegan = 1;
constexpr uint32_t kStationary = 2;
constexpr uint32_t kChanged = 4;
constexpr uint32_t kEnded = 8;
constexpr uint32_t kCancelled = 16;
constexpr uint32_t kMayBegin = 32;
}  // namespace phase

// Phases of one finger on the trackpad.
namespace touchphase {
constexpr uint32_t kBegan = 1;
constexpr uint32_t kMoved = 2;
constexpr uint32_t kStationary = 4;
constexpr uint32_t kEnded = 8;
constexpr uint32_t kCancelled = 16;
constexpr uint32_t kTouching = kBegan | kMoved | kStationary;
constexpr uint32_t kAny = ~0u;
}  // namespace touchphase

struct Touch {
    uint64_t identity = 0;
    uint32_t phase = touchphase::kBegan;
    // On the trackpad, both coordinates 0...1.
    Point normalizedPosition;
    bool isResting = false;
};

// One input event, a plain value. Only the fields of its kind are meaningful.
struct Event {
    EventType type = EventType::MouseMoved;
    double timestamp = 0;
    // The window it is for; null for events that belong to no window of this application.
    Window* window = nullptr;
    // In the window's base coordinates (y upwards).
    Point locationInWindow;
    uint64_t modifierFlags = 0;

    // Mouse
    int clickCount = 0;
    // 0 the left button, 1 the right, 2 the middle, more for further buttons.
    int buttonNumber = 0;

    // Keys
    uint16_t keyCode = 0;
    std::string characters;
    std::string charactersIgnoringModifiers;
    bool isARepeat = false;

    // Scroll wheel and trackpad scrolling. Precise deltas are in points (trackpad), else in lines
    // (wheel). `phase` is that of the fingers on the trackpad; `momentumPhase` that of the scrolling
    // which goes on after they lifted. A wheel event has neither.
    double scrollingDeltaX = 0;
    double scrollingDeltaY = 0;
    bool hasPreciseScrollingDeltas = false;
    uint32_t phase = phase::kNone;
    uint32_t momentumPhase = phase::kNone;

    // Gestures
    double magnification = 0;
    std::vector<Touch> touches;

    EventMask mask() const { return eventMaskFor(type); }
    bool isMouse() const;
    bool isKey() const;
    std::vector<Touch> touchesMatching(uint32_t phases) const;

    static Event mouse(EventType type, Point locationInWindow, Window* window = nullptr, int clickCount = 1,
                       uint64_t modifiers = 0);
    static Event key(EventType type, uint16_t keyCode, std::string characters, uint64_t modifiers = 0,
                     Window* window = nullptr);
    // A notch of a mouse wheel: line deltas, no phase.
    static Event scroll(double deltaX, double deltaY, Point locationInWindow, Window* window = nullptr);
    // Two-finger scrolling on a trackpad: pixel deltas with the gesture's phase, or after the fingers
    // lifted, with its momentum phase (and no phase).
    static Event trackpadScroll(double deltaX, double deltaY, uint32_t phase, uint32_t momentumPhase,
                                Point locationInWindow, Window* window = nullptr);

    // The pointer position in global screen coordinates. It starts at the centre of the first
    // screen; tests and the display backend move it.
    static Point mouseLocation();
    static void setMouseLocation(Point location);
    static void resetMouseLocationForTesting();
};

}  // namespace platform
