#include "tests/support/Wait.h"

#include <chrono>
#include <thread>

namespace vntest {

namespace {

// Short against a process start, long enough not to busy the machine that runs the other tests.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

}  // namespace

bool waitUntil(const std::function<bool()>& done, double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(kPollInterval);
    }
    return done();
}

}  // namespace vntest
