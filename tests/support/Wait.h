#pragma once

#include <functional>

namespace vntest {

// Child processes and the files they write run on their own time, so a test that waits for them
// polls, with a bound. Everything inside the test process runs on the manual clock instead and never
// needs this.
inline constexpr double kRealProcessTimeout = 10.0;

// Polls `done` until it holds or `timeoutSeconds` of real time have passed; whether it held.
bool waitUntil(const std::function<bool()>& done, double timeoutSeconds = kRealProcessTimeout);

}  // namespace vntest
