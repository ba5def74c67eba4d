#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "tests/live/LiveDisplay.h"
#include "tests/support/AppTreeFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Environment.h"

namespace vntest {

// What every test and benchmark of the live display starts from: an application tree of its own
// (the environment pointed at its folders), a launcher profile for the live display (see
// prepareLiveProfile), no session bus, and an Xvfb server of its own on a display nobody else
// uses, named in DISPLAY. All of it goes with the object, the server first.
class LiveSession {
public:
    // Why the live display cannot be tried on this machine; empty when it can.
    static std::string unavailable();

    LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // Starts the server with one screen of `width` by `height` at `depth` bits a pixel; false when
    // it did not come up.
    bool start(int width, int height, int depth = 24);

    AppTreeFixture& tree() { return tree_; }
    const AppTreeFixture& tree() const { return tree_; }
    ScopedEnvironment& env() { return env_; }
    XvfbServer& xvfb() { return xvfb_; }

private:
    AppTreeFixture tree_;
    ScopedEnvironment env_;
    XvfbServer xvfb_;
};

// A test of the launcher on a live display: skipped where Xvfb is missing, else a LiveSession with
// a server of the fixture's screen size, started before the test. The launcher and the trigger
// the test starts in `server` and `trigger` are ended (by their pids) after it.
class LiveTest : public ::testing::Test {
protected:
    LiveTest(int width, int height) : screen_(width, height) {}

    void SetUp() override;
    void TearDown() override;

    std::optional<LiveSession> session;
    // The session's tree and server.
    AppTreeFixture* tree = nullptr;
    XvfbServer* xvfb = nullptr;
    // Settings of the test's own, restored before the session's.
    ScopedEnvironment env;
    std::unique_ptr<Child> server;
    std::unique_ptr<Child> trigger;

private:
    std::pair<int, int> screen_;
};

}  // namespace vntest
