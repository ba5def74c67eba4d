#include "shell/VNUpdateManager.h"

VNUpdateManager& VNUpdateManager::shared() {
    // Lives to the end of the process, like every shared instance of the shell.
    static VNUpdateManager* manager = new VNUpdateManager();
    return *manager;
}

void VNUpdateManager::startIfNeeded() { ++startRequests_; }
