#pragma once

#include <gtest/gtest.h>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

namespace vntest {

// A test on the manual clock with the main run loop emptied before and after it.
class ManualLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useManual();
        platform::RunLoop::main().resetForTesting();
    }
    void TearDown() override { platform::RunLoop::main().resetForTesting(); }
};

}  // namespace vntest
