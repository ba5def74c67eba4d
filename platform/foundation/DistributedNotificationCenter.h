#pragma once

#include "platform/foundation/NotificationCenter.h"

namespace platform {

// Stands in for the machine-wide centre through which other programs announce events (applications
// registered or removed). There is no such bus here, so it lives inside the process: tests, and any
// part of the launcher that learns of such an event, post to it. As with a real cross-process centre,
// delivery always happens on a later turn of the main loop, never inside post().
class DistributedNotificationCenter {
public:
    static NotificationCenter& defaultCenter();
};

}  // namespace platform
