#pragma once

#include <gtest/gtest.h>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/EventMonitor.h"
#include "platform/ui/Screen.h"

namespace vntest {

// Manual clock and a clean main loop, application and monitor list for every ui test.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useManual();
        platform::RunLoop::main().resetForTesting();
        platform::Application::shared().resetForTesting();
        platform::EventMonitor::removeAllForTesting();
        platform::Screen::resetForTesting();
    }
    void TearDown() override { platform::RunLoop::main().resetForTesting(); }

    static void advance(double seconds) { platform::RunLoop::main().advance(seconds); }
    static void turn() { platform::RunLoop::main().runUntilIdle(); }
};

}  // namespace vntest
