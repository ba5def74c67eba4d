#pragma once

// Looks for newer versions of the launcher. Start-up only asks it to start; nothing is checked yet,
// so starting keeps no timer and touches no settings.
class VNUpdateManager {
public:
    static VNUpdateManager& shared();
    // Replaces the shared manager with a fresh one (no start requests counted).
    static void resetSharedForTesting();

    void startIfNeeded();

    int startRequestCountForTesting() const { return startRequests_; }

private:
    VNUpdateManager() = default;

    int startRequests_ = 0;
};
