/*
 * Creates a uinput device through libevdev that presents itself as a multitouch button-pad, then
 * waits until its /dev/input node is readable. It writes slot-based multitouch reports after that.
 * fingers compares the requested count with down_, so new fingers get fresh tracking ids and
 * lifted ones get -1. Each call ends with one SYN_REPORT.
 */
#include "tests/support/VirtualTouchpad.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/Wait.h"

namespace vntest {

std::unique_ptr<VirtualTouchpad> VirtualTouchpad::create(std::string* why) {
    const int fd = ::open("/dev/uinput", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (why) *why = std::string("/dev/uinput cannot be opened: ") + std::strerror(errno);
        return nullptr;
    }
    libevdev* dev = libevdev_new();
    libevdev_set_name(dev, "vennic test touchpad");
    libevdev_enable_property(dev, INPUT_PROP_POINTER);
    libevdev_enable_property(dev, INPUT_PROP_BUTTONPAD);
    libevdev_enable_event_code(dev, EV_KEY, BTN_LEFT, nullptr);
    libevdev_enable_event_code(dev, EV_KEY, BTN_TOOL_FINGER, nullptr);
    // The fields are value, minimum, maximum, fuzz, flat and resolution: positions run from 0 to
    // kAxis, there are slots 0 to 9, and tracking ids go up to 65535.
    const input_absinfo axis{0, 0, kAxis, 0, 0, 10};
    const input_absinfo slots{0, 0, 9, 0, 0, 0};
    const input_absinfo ids{0, 0, 65535, 0, 0, 0};
    libevdev_enable_event_code(dev, EV_ABS, ABS_X, &axis);
    libevdev_enable_event_code(dev, EV_ABS, ABS_Y, &axis);
    libevdev_enable_event_code(dev, EV_ABS, ABS_MT_SLOT, &slots);
    libevdev_enable_event_code(dev, EV_ABS, ABS_MT_POSITION_X, &axis);
    libevdev_enable_event_code(dev, EV_ABS, ABS_MT_POSITION_Y, &axis);
    libevdev_enable_event_code(dev, EV_ABS, ABS_MT_TRACKING_ID, &ids);
    libevdev_uinput* device = nullptr;
    const int rc = libevdev_uinput_create_from_device(dev, fd, &device);
    // The description is freed once the uinput device exists; the device is used from then on.
    libevdev_free(dev);
    if (rc != 0) {
        ::close(fd);
        // rc is a negated errno, hence -rc.
        if (why) *why = std::string("the kernel refused a virtual touchpad: ") + std::strerror(-rc);
        return nullptr;
    }
    // The kernel makes the device node on its own time; readers look for it under /dev/input.
    const char* node = libevdev_uinput_get_devnode(device);
    const std::string path = node ? node : "";
    // Waits up to the default real-process timeout for the node to become readable.
    const bool listed = !path.empty() && waitUntil([&] { return ::access(path.c_str(), R_OK) == 0; });
    if (!listed) {
        libevdev_uinput_destroy(device);
        ::close(fd);
        if (why) *why = "the virtual touchpad got no readable device node";
        return nullptr;
    }
    return std::unique_ptr<VirtualTouchpad>(new VirtualTouchpad(fd, device));
}

VirtualTouchpad::~VirtualTouchpad() {
    libevdev_uinput_destroy(device_);
    ::close(fd_);
}

void VirtualTouchpad::fingers(int count, int r) {
    // Slot s sits at the centre plus offsets[s]. For example, with r=500, slot 0 is at (4500,
    // 5000) and slot 4 at the centre (5000, 5000).
    const int offsets[5][2] = {{-r, 0}, {r, 0}, {0, -r}, {0, r}, {0, 0}};
    for (int s = 0; s < 5; ++s) {
        const bool down = s < count;
        const bool was = s < down_;
        // Slots that are neither down now nor were before are not written at all.
        if (!down && !was) continue;
        libevdev_uinput_write_event(device_, EV_ABS, ABS_MT_SLOT, s);
        if (!down) {
            libevdev_uinput_write_event(device_, EV_ABS, ABS_MT_TRACKING_ID, -1);
            continue;
        }
        // Only a new finger gets a fresh id; fingers still down keep theirs and just move. For
        // example, fingers(3, r) then fingers(2, r) keeps the ids of slots 0 and 1 and lifts slot
        // 2.
        if (!was) libevdev_uinput_write_event(device_, EV_ABS, ABS_MT_TRACKING_ID, nextTrackingId_++);
        libevdev_uinput_write_event(device_, EV_ABS, ABS_MT_POSITION_X, kAxis / 2 + offsets[s][0]);
        libevdev_uinput_write_event(device_, EV_ABS, ABS_MT_POSITION_Y, kAxis / 2 + offsets[s][1]);
    }
    libevdev_uinput_write_event(device_, EV_KEY, BTN_TOOL_FINGER, count > 0 ? 1 : 0);
    libevdev_uinput_write_event(device_, EV_SYN, SYN_REPORT, 0);
    down_ = count;
}

}  // namespace vntest
