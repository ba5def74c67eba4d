#pragma once

#include <memory>
#include <string>

struct libevdev_uinput;

namespace vntest {

// A touchpad made through /dev/uinput: the kernel lists it under /dev/input like a real one, and
// what it is told to report reaches every reader of its event device. Fingers are laid out as in the
// pinch tests: four at the ends of a cross of half-width r (axis units over 0...kAxis) and a fifth
// at the centre.
class VirtualTouchpad {
public:
    static constexpr int kAxis = 10000;

    // Null, with the reason in `why`, where the machine does not allow one.
    static std::unique_ptr<VirtualTouchpad> create(std::string* why);
    ~VirtualTouchpad();
    VirtualTouchpad(const VirtualTouchpad&) = delete;
    VirtualTouchpad& operator=(const VirtualTouchpad&) = delete;

    // One report of `count` fingers (0 lifts them all).
    void fingers(int count, int r);

private:
    VirtualTouchpad(int fd, libevdev_uinput* device) : fd_(fd), device_(device) {}

    int fd_;
    libevdev_uinput* device_;
    int down_ = 0;
    int nextTrackingId_ = 1;
};

}  // namespace vntest
