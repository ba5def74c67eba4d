/*
 * Collects a multitouch device's slot events into per-slot state and, at each SYN_REPORT, turns
 * that state into one frame of touches. feed uses ABS_MT_SLOT to pick the current slot and writes
 * tracking ids and positions into it. finishReport walks the slots, lists ended touches and then
 * live ones, and clears the per-report flags so the next report starts fresh. endContact records a
 * lift so that finishReport reports it once, and liftAll sends every slot through it. hadTouches_
 * carries across reports and decides whether a frame began, changed or ended.
 */
#include "platform/services/TouchFrameAssembler.h"

#include <algorithm>

#include <linux/input.h>

namespace platform {

namespace {

// Clamps first, then maps into 0...1; for example, range 0..1000 gives 250 → 0.25, and 1200 clamps
// to 1000 → 1.0. A range whose maximum is not above its minimum gives 0 instead of dividing by
// zero or a negative span.
double normalise(int32_t value, const AxisRange& range) {
    if (range.maximum <= range.minimum) {
        return 0;
    }
    const int32_t clamped = std::clamp(value, range.minimum, range.maximum);
    return static_cast<double>(clamped - range.minimum) / static_cast<double>(range.maximum - range.minimum);
}

}  // namespace

// Only touches whose phase carries a touching bit are counted, so the ended touches of a lift
// frame count as zero.
size_t TouchFrame::touchingCount() const {
    return static_cast<size_t>(std::count_if(touches.begin(), touches.end(),
                                             [](const Touch& t) { return (t.phase & touchphase::kTouching) != 0; }));
}

// The slot count is clamped to 1...kMaxSlots so every index stays inside slots_. A starting slot
// outside that range sends events nowhere until an ABS_MT_SLOT picks a valid slot.
TouchFrameAssembler::TouchFrameAssembler(AxisRange x, AxisRange y, int slotCount, int currentSlot)
    : xRange_(x), yRange_(y), slotCount_(std::clamp(slotCount, 1, kMaxSlots)), current_(currentSlot) {
    if (current_ < 0 || current_ >= slotCount_) {
        current_ = -1;
    }
}

// For example, y range 0..500 with y = 100 normalises to 0.2, which becomes 0.8.
Point TouchFrameAssembler::normalised(const Slot& slot) const {
    // The device's y grows downwards; the recogniser's positions grow upwards.
    return {normalise(slot.x, xRange_), 1.0 - normalise(slot.y, yRange_)};
}

// A contact is reported as ended only if the last frame showed it (wasActive); one that began and
// lifted within a single report vanishes without a touch. The position is captured now because the
// next contact on this slot overwrites x and y.
void TouchFrameAssembler::endContact(Slot& slot) {
    if (!slot.active) {
        return;
    }
    slot.active = false;
    if (slot.wasActive) {
        slot.endedContact = true;
        slot.endedIdentity = slot.identity;
        slot.endedPosition = normalised(slot);
    }
    slot.began = false;
    slot.moved = false;
}

std::optional<TouchFrame> TouchFrameAssembler::feed(const RawInputEvent& event) {
    if (event.type == EV_SYN) {
        // After SYN_DROPPED, libevdev hands over the events that bring what it delivered so far in
        // line with the device as it is now (lifts included), closed by a SYN_REPORT: they apply
        // like any others, so nothing is thrown away.
        if (event.code == SYN_REPORT) {
            return finishReport();
        }
        return std::nullopt;
    }
    // Key and button events carry no slot data and are ignored.
    if (event.type != EV_ABS) {
        return std::nullopt;
    }
    if (event.code == ABS_MT_SLOT) {
        // A slot number outside the range drops the following events until a valid slot is
        // selected.
        current_ = (event.value >= 0 && event.value < slotCount_) ? event.value : -1;
        return std::nullopt;
    }
    if (current_ < 0) {
        return std::nullopt;
    }
    Slot& slot = slots_[static_cast<size_t>(current_)];
    switch (event.code) {
    case ABS_MT_TRACKING_ID:
        if (event.value < 0) {
            endContact(slot);
        } else {
            // A new contact on a slot that still holds one: the old one has ended.
            endContact(slot);
            slot.active = true;
            slot.began = true;
            // Identities come from this counter rather than from the device's tracking id, so a
            // reused tracking id still yields a new identity.
            slot.identity = nextIdentity_++;
        }
        break;
    case ABS_MT_POSITION_X:
        // Once set, moved stays true for the rest of the report; a position equal to the stored
        // one does not count as movement.
        slot.moved = slot.moved || slot.x != event.value;
        slot.x = event.value;
        break;
    case ABS_MT_POSITION_Y:
        slot.moved = slot.moved || slot.y != event.value;
        slot.y = event.value;
        break;
    default:
        break;
    }
    return std::nullopt;
}

std::optional<TouchFrame> TouchFrameAssembler::finishReport() {
    TouchFrame frame;
    bool changed = false;
    for (int i = 0; i < slotCount_; ++i) {
        Slot& slot = slots_[static_cast<size_t>(i)];
        // The ended touch comes before the slot's live contact, so a slot reused within one report
        // gives the old lift and then the new begin.
        if (slot.endedContact) {
            Touch touch;
            touch.identity = slot.endedIdentity;
            touch.phase = touchphase::kEnded;
            touch.normalizedPosition = slot.endedPosition;
            frame.touches.push_back(touch);
            changed = true;
        }
        if (slot.active) {
            Touch touch;
            touch.identity = slot.identity;
            touch.phase = slot.began ? touchphase::kBegan : (slot.moved ? touchphase::kMoved : touchphase::kStationary);
            touch.normalizedPosition = normalised(slot);
            frame.touches.push_back(touch);
            // Stationary touches add a touch to the frame but do not count as a change.
            changed = changed || slot.began || slot.moved;
        }
        // This snapshot is what endContact checks in the next report to decide whether a lift is
        // reported.
        slot.wasActive = slot.active;
        slot.began = false;
        slot.moved = false;
        slot.endedContact = false;
    }
    const bool touching = frame.touchingCount() > 0;
    // No frame is given only when nothing touches now, nothing touched in the last frame, and
    // nothing changed. While fingers are down, every report gives a frame, even one with only
    // stationary touches.
    if (!touching && !hadTouches_ && !changed) {
        return std::nullopt;
    }
    if (touching) {
        // For example: a finger lands → began; it moves → changed; it lifts → ended, carrying the
        // ended touch.
        frame.phase = hadTouches_ ? phase::kChanged : phase::kBegan;
    } else {
        frame.phase = phase::kEnded;
    }
    hadTouches_ = touching;
    return frame;
}

std::optional<TouchFrame> TouchFrameAssembler::liftAll() {
    for (int i = 0; i < slotCount_; ++i) {
        endContact(slots_[static_cast<size_t>(i)]);
    }
    // When the last frame had no touches, the marks endContact left are cleared and no frame is
    // given, so a later report cannot show these lifts.
    if (!hadTouches_) {
        for (auto& slot : slots_) {
            slot.endedContact = false;
            slot.wasActive = false;
        }
        return std::nullopt;
    }
    return finishReport();
}

// Counts the slots active right now, which can differ from the last frame while a report is still
// being gathered.
size_t TouchFrameAssembler::touchingCount() const {
    return static_cast<size_t>(
        std::count_if(slots_.begin(), slots_.begin() + slotCount_, [](const Slot& s) { return s.active; }));
}

}  // namespace platform
