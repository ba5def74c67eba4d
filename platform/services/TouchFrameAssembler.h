#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/Event.h"

namespace platform {

// One event as a Linux input device reports it.
struct RawInputEvent {
    uint16_t type = 0;
    uint16_t code = 0;
    int32_t value = 0;
};

// The range a device reports for one axis, both ends included.
struct AxisRange {
    int32_t minimum = 0;
    int32_t maximum = 0;
};

// The fingers on the touchpad after one complete report of the device.
struct TouchFrame {
    // Touching fingers (began, moved or stationary) and the fingers lifted in this report (ended).
    std::vector<Touch> touches;
    // Began when the first finger landed, ended when the last one lifted, changed in between.
    uint32_t phase = phase::kNone;
    size_t touchingCount() const;
};

// Turns a multitouch device's slot protocol into frames of touches. Events are gathered until the
// device closes a report with SYN_REPORT; only then is a frame given, with every position normalised
// by the axis ranges to 0...1 (y grows upwards, as the recogniser expects).
//
// Devices are outside input and may misbehave: positions outside the axis range are clamped, slots
// beyond kMaxSlots (or negative) are ignored, a new contact on a slot that still holds one ends the
// old contact first. Events come as libevdev gives them: after SYN_DROPPED its resync events repair
// the slots up to the device's state now, and the SYN_REPORT closing them gives the repaired frame.
// Memory is bounded by the slot count whatever the device sends.
class TouchFrameAssembler {
public:
    static constexpr int kMaxSlots = 10;

    TouchFrameAssembler(AxisRange x, AxisRange y, int slotCount = kMaxSlots, int currentSlot = 0);

    // A frame when `event` completes a report that touches or lifts a finger.
    std::optional<TouchFrame> feed(const RawInputEvent& event);
    // The device is gone: every finger lifts. The ending frame when fingers were down.
    std::optional<TouchFrame> liftAll();

    size_t touchingCount() const;

private:
    struct Slot {
        bool active = false;      // a contact holds the slot now
        bool wasActive = false;   // as of the last frame given
        bool began = false;       // the contact arrived in this report
        bool moved = false;
        bool endedContact = false;  // a contact ended in this report (its identity below)
        uint64_t endedIdentity = 0;
        uint64_t identity = 0;
        Point endedPosition;
        int32_t x = 0;
        int32_t y = 0;
    };

    std::optional<TouchFrame> finishReport();
    Point normalised(const Slot& slot) const;
    void endContact(Slot& slot);

    AxisRange xRange_;
    AxisRange yRange_;
    int slotCount_;
    int current_;
    bool hadTouches_ = false;
    uint64_t nextIdentity_ = 1;
    std::array<Slot, kMaxSlots> slots_{};
};

}  // namespace platform
