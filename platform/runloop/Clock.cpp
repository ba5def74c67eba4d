/*
 * Switches the process time source between a steady clock and a manual value, kept in atomics
 * readable from any thread.
 */
#include "platform/runloop/Clock.h"

#include <atomic>
#include <chrono>

namespace platform {

namespace {
std::atomic<bool> gManual{false};
std::atomic<double> gManualNow{Clock::kManualStart};
}  // namespace

double Clock::now() {
    if (gManual.load(std::memory_order_acquire)) {
        return gManualNow.load(std::memory_order_acquire);
    }
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Clock::useManual(double start) {
    gManualNow.store(start, std::memory_order_release);
    // Set after the start value is stored, so a reader that sees the flag also sees that value.
    gManual.store(true, std::memory_order_release);
}

void Clock::useReal() {
    gManual.store(false, std::memory_order_release);
}

bool Clock::isManual() {
    return gManual.load(std::memory_order_acquire);
}

void Clock::setManualTime(double seconds) {
    if (!isManual()) {
        return;
    }
    double current = gManualNow.load(std::memory_order_acquire);
    // Only raises the time: a failed exchange reloads current, and the loop ends once it is at
    // least seconds.
    while (seconds > current && !gManualNow.compare_exchange_weak(current, seconds, std::memory_order_acq_rel)) {
    }
}

}  // namespace platform
