#include "platform/runloop/WorkItem.h"

namespace platform {

void WorkItem::perform() {
    if (ran_ || isCancelled()) {
        return;
    }
    ran_ = true;
    // Moved out first so a block that drops the last reference to its own item stays alive while it runs.
    auto block = std::move(block_);
    block_ = nullptr;
    if (block) {
        block();
    }
}

}  // namespace platform
