/*
 * Tests TouchFrameAssembler, which gathers Linux multitouch events per slot and turns each
 * SYN_REPORT into a TouchFrame. Each touch carries a position normalised to 0..1 and its own
 * phase, and the frame carries a phase for the gesture as a whole. Events between reports only
 * update slot state, and a report made after every finger has lifted gives no frame. The cases
 * also cover out-of-range slots and values, the resync libevdev hands over after SYN_DROPPED, a
 * cap on contacts, and liftAll.
 */
#include "platform/services/TouchFrameAssembler.h"

#include <linux/input.h>

#include <gtest/gtest.h>

namespace {

using platform::AxisRange;
using platform::RawInputEvent;
using platform::TouchFrame;
using platform::TouchFrameAssembler;
namespace touchphase = platform::touchphase;
namespace phase = platform::phase;

// Device ranges for the two axes; y is flipped when normalised.
constexpr AxisRange kX{0, 1000};
constexpr AxisRange kY{0, 500};

// Builders for the raw EV_ABS and EV_SYN events a multitouch device sends.
RawInputEvent slot(int s) { return {EV_ABS, ABS_MT_SLOT, s}; }
RawInputEvent track(int id) { return {EV_ABS, ABS_MT_TRACKING_ID, id}; }
RawInputEvent x(int v) { return {EV_ABS, ABS_MT_POSITION_X, v}; }
RawInputEvent y(int v) { return {EV_ABS, ABS_MT_POSITION_Y, v}; }
RawInputEvent report() { return {EV_SYN, SYN_REPORT, 0}; }

// Feeds every event and gives the frames produced, in order.
std::vector<TouchFrame> feed(TouchFrameAssembler& assembler, const std::vector<RawInputEvent>& events) {
    std::vector<TouchFrame> frames;
    for (const auto& event : events) {
        if (auto frame = assembler.feed(event)) frames.push_back(*frame);
    }
    return frames;
}

TEST(TouchFrameAssemblerTest, ReportsGiveNormalisedFingersWithTheirPhases) {
    TouchFrameAssembler assembler(kX, kY);
    // Traced: x 250 in 0..1000 gives 0.25, and y 100 in 0..500 gives 0.2 from the top, flipped to
    // 1 − 0.2 = 0.8. The third report repeats unchanged state and still gives a frame, with
    // stationary touches.
    auto frames = feed(assembler, {slot(0), track(7), x(250), y(100), slot(1), track(8), x(1000), y(500), report(),
                                   slot(0), x(300), report(),  //
                                   report(),                   // nothing moved
                                   slot(1), track(-1), report(), slot(0), track(-1), report(), report()});
    // Six reports give five frames, because the final report after every finger has lifted gives
    // none.
    ASSERT_EQ(frames.size(), 5u);

    ASSERT_EQ(frames[0].touches.size(), 2u);
    EXPECT_EQ(frames[0].phase, phase::kBegan);
    EXPECT_EQ(frames[0].touches[0].phase, touchphase::kBegan);
    EXPECT_DOUBLE_EQ(frames[0].touches[0].normalizedPosition.x, 0.25);
    EXPECT_DOUBLE_EQ(frames[0].touches[0].normalizedPosition.y, 0.8);  // the device's y grows downwards
    EXPECT_DOUBLE_EQ(frames[0].touches[1].normalizedPosition.x, 1.0);
    EXPECT_DOUBLE_EQ(frames[0].touches[1].normalizedPosition.y, 0.0);

    EXPECT_EQ(frames[1].phase, phase::kChanged);
    EXPECT_EQ(frames[1].touches[0].phase, touchphase::kMoved);
    EXPECT_EQ(frames[1].touches[1].phase, touchphase::kStationary);
    EXPECT_EQ(frames[2].touches[0].phase, touchphase::kStationary);

    // One finger lifts: it is reported ended once, the other stays.
    EXPECT_EQ(frames[3].touchingCount(), 1u);
    EXPECT_EQ(frames[3].touches.size(), 2u);
    // The lifted finger stays in the frame as kEnded, so touches has 2 entries while touchingCount
    // is 1.
    EXPECT_EQ(frames[3].touches[1].phase, touchphase::kEnded);
    EXPECT_EQ(frames[3].touches[1].identity, frames[0].touches[1].identity);

    // The last one lifts: the gesture ends; an empty report after that gives no frame.
    EXPECT_EQ(frames[4].phase, phase::kEnded);
    EXPECT_EQ(frames[4].touchingCount(), 0u);
    EXPECT_EQ(frames[4].touches.size(), 1u);
}

TEST(TouchFrameAssemblerTest, ImpossibleDeviceValuesAreAbsorbed) {
    struct Case {
        const char* name;
        std::vector<RawInputEvent> events;
        size_t frames;
        size_t touching;  // in the last frame
    };
    // Slots 12 and −3 lie outside the ten slots, so their contacts are dropped and the report has
    // nothing to show.
    const Case cases[] = {
        {"slot beyond the slot count", {slot(12), track(1), x(10), y(10), report()}, 0, 0},
        {"negative slot", {slot(-3), track(1), x(10), y(10), report()}, 0, 0},
        {"eleven fingers keep ten", [] {
             std::vector<RawInputEvent> e;
             for (int s = 0; s < 11; ++s) {
                 e.push_back(slot(s));
                 e.push_back(track(100 + s));
                 e.push_back(x(s * 10));
                 e.push_back(y(s * 10));
             }
             e.push_back(report());
             return e;
         }(), 1, 10},
        {"no report, no frame", {slot(0), track(1), x(10), y(10), slot(1), track(2), x(20)}, 0, 0},
        // libevdev's resync after a drop: the events of the report cut short stay (libevdev
        // counts them delivered), its repair lifts slot 0 and puts a finger on slot 1.
        {"a report cut short by a drop is repaired by libevdev's resync",
         {slot(0), track(1), x(10), {EV_SYN, SYN_DROPPED, 0}, slot(0), track(-1), slot(1), track(2), x(20), y(20),
          report()},
         1, 1},
        // Three fingers down, a drop while two of them lift: the resync lifts them, so one finger
        // counts as one and not as three.
        {"lifts handed over in a resync end their contacts",
         {slot(0), track(1), x(10), y(10), slot(1), track(2), x(20), y(20), slot(2), track(3), x(30), y(30), report(),
          {EV_SYN, SYN_DROPPED, 0}, slot(1), track(-1), slot(2), track(-1), report()},
         2, 1},
    };
    // A fresh assembler for each case keeps slot state from leaking between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TouchFrameAssembler assembler(kX, kY);
        auto frames = feed(assembler, c.events);
        ASSERT_EQ(frames.size(), c.frames);
        if (!frames.empty()) {
            EXPECT_EQ(frames.back().touchingCount(), c.touching);
        }
    }
}

TEST(TouchFrameAssemblerTest, PositionsOutsideTheRangeAreClampedAndADegenerateAxisReadsZero) {
    TouchFrameAssembler assembler(kX, {5, 5});
    // x −400 clamps to 0 and 5000 clamps to 1; the flat y range 5..5 reads 0 for any value, which
    // the flip turns into 1.
    auto frames = feed(assembler, {slot(0), track(1), x(-400), y(9999), slot(1), track(2), x(5000), y(-1), report()});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_DOUBLE_EQ(frames[0].touches[0].normalizedPosition.x, 0.0);
    EXPECT_DOUBLE_EQ(frames[0].touches[1].normalizedPosition.x, 1.0);
    for (const auto& touch : frames[0].touches) {
        EXPECT_DOUBLE_EQ(touch.normalizedPosition.y, 1.0);  // 1 - 0 on the flat axis
    }
}

TEST(TouchFrameAssemblerTest, ANewContactOnAnOccupiedSlotEndsTheOldOne) {
    TouchFrameAssembler assembler(kX, kY);
    // track(2) with no slot event reuses the current slot 0, so in one frame the old contact ends
    // and a new identity begins.
    auto frames = feed(assembler, {slot(0), track(1), x(10), y(10), report(), track(2), x(900), report()});
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(frames[1].touches.size(), 2u);
    EXPECT_EQ(frames[1].touches[0].phase, touchphase::kEnded);
    EXPECT_EQ(frames[1].touches[0].identity, frames[0].touches[0].identity);
    EXPECT_EQ(frames[1].touches[1].phase, touchphase::kBegan);
    EXPECT_NE(frames[1].touches[1].identity, frames[0].touches[0].identity);
    EXPECT_EQ(frames[1].touchingCount(), 1u);
}

TEST(TouchFrameAssemblerTest, AFloodOfEventsWithoutReportsStaysBounded) {
    // The third argument caps the slots at 5, so events for slots 5 and 6 from i % 7 are dropped;
    // each track event replaces its slot's contact, so touchingCount stays at five without any
    // report.
    TouchFrameAssembler assembler(kX, kY, 5);
    std::vector<RawInputEvent> flood;
    for (int i = 0; i < 200000; ++i) {
        flood.push_back(slot(i % 7));
        flood.push_back(track(i));
        flood.push_back(x(i % 1000));
    }
    EXPECT_TRUE(feed(assembler, flood).empty());
    EXPECT_EQ(assembler.touchingCount(), 5u);
    auto frames = feed(assembler, {report()});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].touchingCount(), 5u);
}

TEST(TouchFrameAssemblerTest, LiftingEverythingEndsTheGestureOnce) {
    TouchFrameAssembler assembler(kX, kY);
    // With nothing touching, liftAll gives no frame.
    EXPECT_FALSE(assembler.liftAll());
    feed(assembler, {slot(0), track(1), x(10), y(10), slot(1), track(2), x(20), y(20), report()});
    auto ending = assembler.liftAll();
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->phase, phase::kEnded);
    EXPECT_EQ(ending->touches.size(), 2u);
    // A second liftAll finds nothing left to end, so the gesture ends only once.
    EXPECT_FALSE(assembler.liftAll());
}

}  // namespace
