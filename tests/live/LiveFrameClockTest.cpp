// The frame clock on a live display: the launcher runs in this process (tests/live/LiveLauncher.h)
// on an Xvfb server of its own, which has the Present extension with refreshes it makes up. A client
// of the test's own asks the server for its refreshes as well: their times are on this process's
// clock, and once an opening has run, the launcher's frame clock has the phase they lie on. (How
// close the frames come to the refreshes is timing, measured by bench_live, not asserted here.)

#include <gtest/gtest.h>

#include <poll.h>
#include <xcb/present.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/runloop/Clock.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11FrameClock.h"
#include "tests/live/LiveLauncher.h"
#include "tests/support/Environment.h"

namespace {

using platform::Clock;
using platform::x11::X11FrameClock;
using vntest::LiveLauncher;

constexpr double kInterval = X11FrameClock::kInterval;
constexpr double kMs = 1e-3;
// How long the test waits for any one answer of the server.
constexpr int kAnswerTimeoutMs = 5000;

// A client of the server's own that asks it for its refreshes, one after another.
class RefreshProbe {
public:
    struct Refresh {
        double askedAt;     // when the request went, on this process's clock
        double answeredAt;  // when its answer came
        double at;          // the refresh, as the server said
        uint64_t msc;
    };

    explicit RefreshProbe(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(connection_)) return;
        const auto* extension = xcb_get_extension_data(connection_, &xcb_present_id);
        if (!extension || !extension->present) return;
        opcode_ = extension->major_opcode;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        eventId_ = xcb_generate_id(connection_);
        xcb_present_select_input(connection_, eventId_, root_, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
        xcb_flush(connection_);
    }
    ~RefreshProbe() { xcb_disconnect(connection_); }
    RefreshProbe(const RefreshProbe&) = delete;
    RefreshProbe& operator=(const RefreshProbe&) = delete;

    bool hasPresent() const { return opcode_ != 0; }

    // The server's next `count` refreshes; fewer when it stopped answering.
    std::vector<Refresh> next(int count) {
        std::vector<Refresh> refreshes;
        // The server sends every client that listens on the root the answers to all requests for
        // it, the launcher's too: the probe's serials are its own event id on.
        for (uint32_t serial = eventId_; serial < eventId_ + static_cast<uint32_t>(count); ++serial) {
            Refresh refresh{};
            refresh.askedAt = Clock::now();
            xcb_present_notify_msc(connection_, root_, serial, 0, 1, 0);
            xcb_flush(connection_);
            if (!waitForAnswer(serial, refresh)) break;
            refreshes.push_back(refresh);
        }
        return refreshes;
    }

private:
    bool waitForAnswer(uint32_t serial, Refresh& refresh) {
        while (true) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const auto* complete = reinterpret_cast<const xcb_present_complete_notify_event_t*>(event);
                const bool answer = (event->response_type & 0x7f) == XCB_GE_GENERIC && complete->extension == opcode_ &&
                                    complete->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY &&
                                    complete->event == eventId_ && complete->serial == serial;
                if (answer) {
                    refresh.answeredAt = Clock::now();
                    refresh.at = static_cast<double>(complete->ust) * 1e-6;
                    refresh.msc = complete->msc;
                }
                std::free(event);
                if (answer) return true;
            }
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            if (xcb_connection_has_error(connection_) || poll(&fd, 1, kAnswerTimeoutMs) <= 0) return false;
        }
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    uint8_t opcode_ = 0;
    uint32_t eventId_ = 0;
};

// How far `time` lies from the grid of 1/60 s through `grid`, negative before it.
double fromGrid(double time, double grid) {
    const double since = std::fmod(time - grid, kInterval);
    const double wrapped = since < 0 ? since + kInterval : since;
    return wrapped > kInterval / 2 ? wrapped - kInterval : wrapped;
}

TEST(LiveFrameClockTest, AfterAnOpeningTheFrameClockHasThePhaseOfTheServersRefreshes) {
    if (const std::string why = vntest::LiveSession::unavailable(); !why.empty()) GTEST_SKIP() << why;
    LiveLauncher launcher(vntest::sourceRoot() / "examples");
    ASSERT_TRUE(launcher.error().empty()) << launcher.error();
    const X11FrameClock* clock = launcher.display().frameClock();
    ASSERT_NE(clock, nullptr);
    RefreshProbe probe(launcher.server().display());
    ASSERT_EQ(clock->usesPresent(), probe.hasPresent());
    if (!probe.hasPresent()) GTEST_SKIP() << "this Xvfb has no Present extension";

    const LiveLauncher::Show show = launcher.show();
    ASSERT_TRUE(show.complete);
    const std::optional<double> phase = clock->refreshPhase();
    ASSERT_TRUE(phase.has_value()) << "no refresh notice was taken during the opening";

    const std::vector<RefreshProbe::Refresh> refreshes = probe.next(60);
    ASSERT_EQ(refreshes.size(), 60u);
    double grid = refreshes.front().at - static_cast<double>(refreshes.front().msc) * kInterval;
    for (size_t i = 0; i < refreshes.size(); ++i) {
        const RefreshProbe::Refresh& r = refreshes[i];
        // The server's times are this process's clock: each refresh lies after the request for it
        // (a made-up one may be said to be up to a millisecond early) and before its answer.
        EXPECT_GE(r.at, r.askedAt - 1.5 * kMs) << "refresh " << i;
        EXPECT_LE(r.at, r.answeredAt) << "refresh " << i;
        if (i > 0) {
            EXPECT_GT(r.msc, refreshes[i - 1].msc);
        }
        // A refresh reported late only lies later: the earliest is the grid.
        grid = std::min(grid, r.at - static_cast<double>(r.msc) * kInterval);
    }
    // Xvfb makes its refreshes up on a timer of whole milliseconds, so each of its reports may lie up
    // to a millisecond off the true grid: the clock learnt from the opening's few, the probe from 60,
    // and on a busy machine the two lower bounds can stand a little over a millisecond apart. Off
    // the server's phase, the clock could be anywhere in the 16.7 ms of a refresh.
    EXPECT_NEAR(fromGrid(*phase, grid), 0, 2 * kMs) << "the clock's phase is off the server's refreshes";
}

}  // namespace
