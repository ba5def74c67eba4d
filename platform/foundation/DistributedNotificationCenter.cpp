/*
 * Keeps one process-wide centre delivering on later turns, made on first use, never destroyed.
 */
#include "platform/foundation/DistributedNotificationCenter.h"

namespace platform {

NotificationCenter& DistributedNotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter(NotificationCenter::Delivery::NextTurn);
    return *center;
}

}  // namespace platform
