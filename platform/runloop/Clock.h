#pragma once

namespace platform {

// The process-wide time source, in seconds. The live process reads a steady clock; tests switch to a
// manual clock once, at their start, and from then on time only moves when the run loop's advance()
// moves it. Reads are safe from any thread.
class Clock {
public:
    static constexpr double kManualStart = 1000.0;

    static double now();

    static void useManual(double start = kManualStart);
    static void useReal();
    static bool isManual();

    // Manual clock only; ignored while the real clock is in use. Time never moves backwards.
    static void setManualTime(double seconds);
};

}  // namespace platform
