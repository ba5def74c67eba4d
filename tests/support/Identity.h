#pragma once

#include "platform/foundation/ProgramIdentity.h"

namespace vntest {

// The launcher's identity, read from the source tree's resources/Info.plist as the launcher reads
// its own at start-up. Every test program runs as the launcher (tests/main/TestMain.cpp).
platform::ProgramIdentity launcherIdentity();

// Sets the program's identity for the life of the object and puts the earlier one back after.
class ScopedProgramIdentity {
public:
    explicit ScopedProgramIdentity(platform::ProgramIdentity identity);
    ~ScopedProgramIdentity();
    ScopedProgramIdentity(const ScopedProgramIdentity&) = delete;
    ScopedProgramIdentity& operator=(const ScopedProgramIdentity&) = delete;

private:
    platform::ProgramIdentity saved_;
};

}  // namespace vntest
