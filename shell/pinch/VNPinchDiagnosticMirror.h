#pragma once

#include <functional>
#include <string>

#include "platform/ui/Event.h"

// A mirror of the touch recogniser's state kept for the printed diagnostic lines: whether four or
// more fingers are tracked, whether the gesture began or ended, and the finger count. A line is
// printed only when it differs from the last one.
class VNPinchDiagnosticMirror {
public:
    explicit VNPinchDiagnosticMirror(std::function<void(const std::string&)> print) : print_(std::move(print)) {}

    void update(const platform::Event& event);
    void reset();

    int field0x10() const { return field0x10_; }
    int field0x88() const { return field0x88_; }
    int field0x90() const { return field0x90_; }
    int touchCount() const { return touchCount_; }
    const std::string& lastLine() const { return lastLine_; }

private:
    void log(const std::string& tag);

    std::function<void(const std::string&)> print_;
    int field0x10_ = 4;
    int field0x88_ = 2;
    int field0x90_ = 8;
    int touchCount_ = 0;
    std::string lastLine_;
};
