#include "shell/VNUpdateManager.h"

#include <memory>

namespace {

std::unique_ptr<VNUpdateManager>& sharedManager() {
    // Lives to the end of the process, like every shared instance of the shell.
    static auto* manager = new std::unique_ptr<VNUpdateManager>();
    return *manager;
}

}  // namespace

VNUpdateManager& VNUpdateManager::shared() {
    auto& manager = sharedManager();
    if (!manager) manager.reset(new VNUpdateManager());
    return *manager;
}

void VNUpdateManager::resetSharedForTesting() { sharedManager().reset(); }

void VNUpdateManager::startIfNeeded() { ++startRequests_; }
