#pragma once

#include <functional>

#include "platform/runloop/WorkItem.h"
#include "platform/ui/Event.h"

namespace platform::x11 {

// Turns the server's scroll motion into scroll events. A mouse wheel gives whole notches without
// precise deltas or phases (one line a notch); a touchpad gives precise deltas in points inside a
// gesture: the first movement begins it, the following ones change it, and a pause of
// kGestureEndDelay ends it with an event of its own, since X reports no lift of the fingers.
// Deltas follow the layer's convention: positive y moves the content down (scrolling up).
class ScrollTranslator {
public:
    static constexpr double kGestureEndDelay = 0.12;
    // Points of precise scrolling for one scroll increment of a touchpad.
    static constexpr double kPointsPerIncrement = 10;

    // Receives each finished event; the translator fills in the scroll fields only.
    using Sink = std::function<void(Event)>;
    explicit ScrollTranslator(Sink sink) : sink_(std::move(sink)) {}
    ~ScrollTranslator();
    ScrollTranslator(const ScrollTranslator&) = delete;
    ScrollTranslator& operator=(const ScrollTranslator&) = delete;

    // Movement in scroll increments, as the server counts them (positive: down or right).
    // `base` carries the window, location and modifiers of the movement.
    void scroll(double incrementsX, double incrementsY, bool fromTouchpad, const Event& base);
    // Ends a running touchpad gesture at once (the pointer left the window).
    void endGesture();
    bool inGesture() const { return inGesture_; }

private:
    void scheduleEnd();

    Sink sink_;
    bool inGesture_ = false;
    Event last_;
    WorkItemRef endItem_;
};

}  // namespace platform::x11
