// The display's frame clock on the manual clock: frames lie on one grid of absolute 1/60 s slots
// from the first frame after a quiet spell, whatever each frame costs and however late the timer
// wakes, and a frame that overruns its slot gives the next one up instead of shifting the grid.
// With a simulated server that has Present, the grid takes the phase of the server's refreshes
// from the refresh notices, however late they are reported or come, and no spoiled notice moves it.

#include <gtest/gtest.h>

#include <xcb/present.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/x11/X11FrameClock.h"
#include "tests/support/ManualLoopTest.h"

using platform::Clock;
using platform::RunLoop;
using platform::x11::X11FrameClock;

namespace {

constexpr double kInterval = X11FrameClock::kInterval;
constexpr double kMs = 1e-3;

// A server with Present: its screen refreshes every `interval` (refresh m at m intervals after
// `origin`). Asked for the next refresh, it sends the notice `delivery(i)` after the refresh that
// answer `i` reports, saying the refresh was `reportedLate(i)` later than it was (a simulated refresh
// reported when its timer fired); `spoil` may change an answer before it goes.
class FakeServer {
public:
    static constexpr uint8_t kOpcode = 147;
    static constexpr uint32_t kEventId = 0x600001;
    using Notice = xcb_present_complete_notify_event_t;

    double origin = 0.0073;
    double interval = kInterval;
    std::function<double(int)> reportedLate = [](int) { return 0.0; };
    std::function<double(int)> delivery = [](int) { return 0.1 * kMs; };
    std::function<void(int, Notice&)> spoil;
    platform::x11::X11FrameClock* clock = nullptr;
    uint64_t lastMsc = 0;  // of the last answer sent

    X11FrameClock::Present present() {
        return {kOpcode, kEventId, [this](uint32_t serial) { ask(serial); }};
    }
    double refresh(uint64_t msc) const { return origin + static_cast<double>(msc) * interval; }
    // How far `time` lies from the nearest refresh, negative before it.
    double fromRefresh(double time) const {
        const double since = std::fmod(time - origin, interval);
        return since > interval / 2 ? since - interval : since;
    }

private:
    void ask(uint32_t serial) {
        const int i = answers_++;
        Notice notice{};
        notice.response_type = XCB_GE_GENERIC;
        notice.extension = kOpcode;
        notice.event_type = XCB_PRESENT_EVENT_COMPLETE_NOTIFY;
        notice.kind = XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC;
        notice.event = kEventId;
        notice.serial = serial;
        const uint64_t msc = static_cast<uint64_t>(std::floor((Clock::now() - origin) / interval)) + 1;
        notice.msc = msc;
        notice.ust = static_cast<uint64_t>(std::llround((refresh(msc) + reportedLate(i)) * 1e6));
        if (spoil) spoil(i, notice);
        lastMsc = msc;
        const double sent = refresh(msc) + std::max(reportedLate(i), 0.0) + delivery(i);
        // As the connection hands it over: in a buffer aligned for any event.
        struct alignas(8) Wire {
            unsigned char bytes[sizeof(Notice)];
        } wire;
        std::memcpy(wire.bytes, &notice, sizeof notice);
        RunLoop::main().postAfter(sent - Clock::now(), [this, wire] {
            clock->handleEvent(reinterpret_cast<const xcb_generic_event_t*>(wire.bytes));
        });
    }
    int answers_ = 0;
};

// A display's frame loop as the live display runs it, with no server or with `server`: a frame
// asked for is drawn at once when the clock allows, else at its next tick; each frame begins
// `lateness(i)` after the tick that brought it (the main loop woke late), costs `cost(i)`, and while
// `frames` are left the next one is asked for as an animation does.
class FrameLoop {
public:
    FrameLoop() : clock_(nullptr, 0, [this] { tick(); }) {}
    explicit FrameLoop(FakeServer& server) : clock_(server.present(), [this] { tick(); }) {
        server.clock = &clock_;
    }
    std::function<double(int)> cost = [](int) { return 5 * kMs; };
    std::function<double(int)> lateness = [](int) { return 0.0; };
    std::vector<double> starts;
    // The first frame asked for once the clock knew the server's phase.
    std::optional<size_t> firstOnPhase;

    void animate(int frames) {
        left_ = frames;
        if (clock_.mayDrawNow(Clock::now())) {
            draw();
        } else {
            clock_.requestTick();
        }
    }

private:
    void tick() {
        Clock::setManualTime(Clock::now() + lateness(static_cast<int>(starts.size())));
        draw();
    }
    void draw() {
        const double start = Clock::now();
        const int index = static_cast<int>(starts.size());
        starts.push_back(start);
        Clock::setManualTime(start + cost(index));
        clock_.frameDrawn(start);
        if (!firstOnPhase && clock_.refreshPhase()) firstOnPhase = starts.size();
        if (--left_ > 0) clock_.requestTick();
    }

    int left_ = 0;
    X11FrameClock clock_;
};

class X11FrameClockTest : public vntest::ManualLoopTest {
protected:
    // Each frame's slot (whole intervals after frame `first`) and its lateness past that slot.
    static void expectOnSlots(const FrameLoop& frames, const std::vector<int>& slots, double lateness, size_t first = 0) {
        ASSERT_EQ(frames.starts.size(), first + slots.size());
        for (size_t i = 0; i < slots.size(); ++i) {
            const double slot = frames.starts[first] + slots[i] * kInterval;
            const double late = frames.starts[first + i] - slot;
            // The first frame off its slot says it all: those after it are off too.
            ASSERT_GE(late, -1e-9) << "frame " << first + i << " before its slot " << slots[i];
            ASSERT_LE(late, lateness + 1e-9) << "frame " << first + i << " is " << late / kMs << " ms past slot "
                                             << slots[i];
        }
    }
    static std::vector<int> everySlot(int count, int step = 1) {
        std::vector<int> slots;
        for (int i = 0; i < count; ++i) slots.push_back(i * step);
        return slots;
    }
};

TEST_F(X11FrameClockTest, FramesKeepTheirAbsoluteSlotsWhateverTheyCostAndHoweverLateTheTimerWakes) {
    struct Case {
        const char* name;
        double cost;
        double lateness;
        int step;  // slots per frame
    };
    const Case cases[] = {
        {"cheap frames on time", 2 * kMs, 0, 1},
        {"dear frames that fit their slot", 14 * kMs, 0, 1},
        {"a timer that wakes late every time", 5 * kMs, 0.9 * kMs, 1},
        {"a timer that wakes late and dear frames", 12 * kMs, 2 * kMs, 1},
        {"frames dearer than a slot take every other one", 20 * kMs, 0.5 * kMs, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunLoop::main().advance(1);
        FrameLoop frames;
        frames.cost = [&](int) { return c.cost; };
        // The first frame is drawn at once, not on a tick: only the ticks come late.
        frames.lateness = [&](int) { return c.lateness; };
        frames.animate(240);
        RunLoop::main().advance(10);
        // Four seconds of frames: a drift of the lateness every frame would be far past any slot.
        expectOnSlots(frames, everySlot(240, c.step), c.lateness);
    }
}

TEST_F(X11FrameClockTest, ALateFrameGivesUpTheNextSlotAndTheGridStays) {
    FrameLoop frames;
    // Frame 3 overruns two slots (it ends 40 ms after its start); the ticks wake 1 ms late.
    frames.cost = [](int i) { return i == 3 ? 40 * kMs : 6 * kMs; };
    frames.lateness = [](int) { return 1 * kMs; };
    frames.animate(10);
    RunLoop::main().advance(2);
    expectOnSlots(frames, {0, 1, 2, 3, 6, 7, 8, 9, 10, 11}, 1 * kMs);
}

TEST_F(X11FrameClockTest, AFrameAfterAQuietSpellIsDrawnAtOnceAndStartsANewGrid) {
    FrameLoop frames;
    frames.lateness = [](int) { return 0.4 * kMs; };
    frames.animate(5);
    RunLoop::main().advance(1);
    ASSERT_EQ(frames.starts.size(), 5u);

    // Half a slot off the old grid, after a quiet spell: at once, and the grid starts there.
    Clock::setManualTime(Clock::now() + 0.5 * kInterval);
    const double asked = Clock::now();
    frames.animate(5);
    RunLoop::main().advance(1);
    EXPECT_EQ(frames.starts[5], asked);
    expectOnSlots(frames, everySlot(5), 0.4 * kMs, 5);
}

TEST_F(X11FrameClockTest, AFrameAskedForWithinAnIntervalOfTheLastWaitsForTheNextSlot) {
    FrameLoop frames;
    frames.animate(1);
    RunLoop::main().advance(4 * kMs);
    // The next frame, asked for 4 ms after the last began, is drawn at that frame's next slot.
    frames.animate(3);
    RunLoop::main().advance(1);
    expectOnSlots(frames, {0, 1, 2, 3}, 0);
}

// ---- with a server that has Present

// Frames from `first` on begin within [-early, late] of one of the server's refreshes, and each
// `step` refreshes after the one before (give or take `jitter`): on the server's phase, at the rate.
void expectOnRefreshes(const FrameLoop& frames, const FakeServer& server, size_t first, double early, double late,
                       int step = 1, double jitter = 1.5 * kMs) {
    ASSERT_LT(first, frames.starts.size());
    for (size_t i = first; i < frames.starts.size(); ++i) {
        const double off = server.fromRefresh(frames.starts[i]);
        ASSERT_GE(off, -early - 1e-6) << "frame " << i << " is " << -off / kMs << " ms before a refresh";
        ASSERT_LE(off, late + 1e-6) << "frame " << i << " is " << off / kMs << " ms after a refresh";
        if (i == first) continue;
        const double gap = frames.starts[i] - frames.starts[i - 1];
        ASSERT_NEAR(gap, step * kInterval, jitter) << "gap before frame " << i;
    }
}

TEST_F(X11FrameClockTest, FramesMoveOntoTheServersRefreshesAndStayThereHoweverTheNoticesAreReported) {
    struct Case {
        const char* name;
        double serverInterval;
        std::function<double(int)> reportedLate;
        std::function<double(int)> delivery;
        double cost;
        int step;
        size_t settled;  // the frame from which on the earliest recent notice was on time
        double early;    // how early the earliest notice may say a refresh was
    };
    const auto onTime = [](int) { return 0.0; };
    const auto promptly = [](int) { return 0.1 * kMs; };
    // Nine notices in ten come 1-8 ms after their refresh, as from a busy server whose refreshes
    // are made up by a timer.
    const auto underLoad = [](int i) { return i % 10 == 0 ? 0.0 : (1 + (i * 37 % 70) / 10.0) * kMs; };
    const Case cases[] = {
        {"a screen that reports its refreshes on time", kInterval, onTime, promptly, 5 * kMs, 1, 0, 0},
        {"a simulated refresh reported late under load", kInterval, underLoad, promptly, 5 * kMs, 1, 30, 0},
        {"refreshes of whole microseconds, reported up to 1 ms early by a timer of whole milliseconds", 16.666e-3,
         [](int i) { return -(i * 13 % 10) / 10.0 * kMs; }, promptly, 5 * kMs, 1, 30, 1 * kMs},
        {"notices that come two refreshes after theirs", kInterval, onTime, [](int) { return 2 * kInterval + kMs; },
         5 * kMs, 1, 0, 0},
        {"a server that stops answering", kInterval, onTime, [](int i) { return i < 5 ? 0.1 * kMs : 1e6; }, 5 * kMs, 1,
         0, 0},
        // Its refreshes fall behind the 60 Hz grid by 1 ms a second; the phase follows, as far behind as
        // half a second of them.
        {"a screen of 59.94 refreshes a second", 1001.0 / 60000, underLoad, promptly, 5 * kMs, 1, 30, 0.6 * kMs},
        {"frames dearer than a refresh take every other one", kInterval, underLoad, promptly, 20 * kMs, 2, 30, 0},
    };
    constexpr double kWake = 0.5 * kMs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunLoop::main().advance(1 + 0.37 * kInterval);
        FakeServer server;
        server.interval = c.serverInterval;
        server.reportedLate = c.reportedLate;
        server.delivery = c.delivery;
        FrameLoop frames(server);
        frames.cost = [&](int) { return c.cost; };
        frames.lateness = [&](int) { return kWake; };
        frames.animate(240);
        RunLoop::main().advance(10);
        ASSERT_EQ(frames.starts.size(), 240u);
        // Learnt from the first notice, a frame or few into the animation.
        ASSERT_TRUE(frames.firstOnPhase.has_value());
        ASSERT_LE(*frames.firstOnPhase, 6u);
        const size_t first = std::max(*frames.firstOnPhase, c.settled);
        // Up to then, no gap is a wasted frame or a missed one: at most one moves onto the phase.
        for (size_t i = 1; i <= first; ++i) {
            const double gap = frames.starts[i] - frames.starts[i - 1];
            EXPECT_GE(gap, c.step * kInterval / 2 - 1e-6) << "gap before frame " << i;
            EXPECT_LE(gap, (c.step + 0.5) * kInterval + 1e-6) << "gap before frame " << i;
        }
        // Four seconds: a drift of a fraction of a millisecond a frame would be far off by then.
        expectOnRefreshes(frames, server, first, c.early, kWake + 0.1 * kMs, c.step);
    }
}

TEST_F(X11FrameClockTest, AfterAQuietSpellAFrameIsDrawnAtOnceAndTheNextIsOnTheServersRefreshesAgain) {
    FakeServer server;
    FrameLoop frames(server);
    frames.lateness = [](int) { return 0.3 * kMs; };
    frames.animate(20);
    RunLoop::main().advance(1);
    ASSERT_EQ(frames.starts.size(), 20u);

    // Well off the server's phase, after a quiet spell: at once, and the next frame on the phase
    // (the gap to it a half to one and a half intervals), the ones after it a refresh apart.
    Clock::setManualTime(Clock::now() + 2 + 0.45 * kInterval);
    const double asked = Clock::now();
    frames.animate(20);
    RunLoop::main().advance(1);
    ASSERT_EQ(frames.starts.size(), 40u);
    EXPECT_EQ(frames.starts[20], asked);
    const double gap = frames.starts[21] - frames.starts[20];
    EXPECT_GE(gap, kInterval / 2);
    EXPECT_LE(gap, 1.5 * kInterval);
    expectOnRefreshes(frames, server, 21, 0, 0.4 * kMs);
}

TEST_F(X11FrameClockTest, ANoticeThatIsNotOneOfTheClocksRefreshesOrIsNotSaneDoesNotMoveThePhase) {
    using Notice = FakeServer::Notice;
    struct Case {
        const char* name;
        std::function<void(FakeServer&, Notice&)> spoil;
    };
    // Each spoiled notice says a refresh came 5 ms (or more) before the server's phase: taken, it
    // would pull the frames early.
    constexpr uint64_t kEarlier = 5000;
    const Case cases[] = {
        {"a notice for another event id",
         [](FakeServer&, Notice& n) { n.event = FakeServer::kEventId + 1, n.ust -= kEarlier; }},
        {"an answer to no request of the clock's", [](FakeServer&, Notice& n) { n.serial += 7, n.ust -= kEarlier; }},
        {"a notice of a finished frame, not of a refresh",
         [](FakeServer&, Notice& n) { n.kind = XCB_PRESENT_COMPLETE_KIND_PIXMAP, n.ust -= kEarlier; }},
        {"an event of another extension",
         [](FakeServer&, Notice& n) { n.extension = FakeServer::kOpcode + 1, n.ust -= kEarlier; }},
        {"a count that did not go up (an answer out of order)",
         [](FakeServer& server, Notice& n) {
             n.msc = server.lastMsc;
             n.ust = static_cast<uint64_t>(std::llround(server.refresh(n.msc) * 1e6)) - kEarlier;
         }},
        {"a refresh long before the request", [](FakeServer&, Notice& n) { n.ust -= 40000; }},
        {"a time more than a second before the notice came", [](FakeServer&, Notice& n) { n.ust -= 1234567; }},
        {"a time of 0", [](FakeServer&, Notice& n) { n.ust = 0; }},
        {"a time after the notice came (a count ahead)", [](FakeServer&, Notice& n) { n.ust += 9000, ++n.msc; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunLoop::main().advance(1 + 0.61 * kInterval);
        FakeServer server;
        // The first two notices are sound; after them one in three is spoiled.
        server.spoil = [&](int i, Notice& notice) {
            if (i >= 2 && i % 3 == 1) c.spoil(server, notice);
        };
        FrameLoop frames(server);
        frames.lateness = [](int) { return 0.2 * kMs; };
        frames.animate(120);
        RunLoop::main().advance(10);
        ASSERT_EQ(frames.starts.size(), 120u);
        ASSERT_TRUE(frames.firstOnPhase.has_value());
        expectOnRefreshes(frames, server, *frames.firstOnPhase, 0, 0.3 * kMs, 1, 0.2 * kMs);
    }
}

}  // namespace
