#pragma once

#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "platform/ui/EventMonitor.h"
#include "platform/ui/Screen.h"
#include "tests/support/ManualLoopTest.h"

namespace vntest {

// Manual clock and a clean main loop, application and monitor list for every ui test.
class UiTest : public ManualLoopTest {
protected:
    void SetUp() override {
        ManualLoopTest::SetUp();
        platform::Application::shared().resetForTesting();
        platform::EventMonitor::removeAllForTesting();
        platform::Screen::resetForTesting();
    }

    static void advance(double seconds) { platform::RunLoop::main().advance(seconds); }
    static void turn() { platform::RunLoop::main().runUntilIdle(); }
};

}  // namespace vntest
