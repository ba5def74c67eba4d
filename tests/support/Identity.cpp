/*
 * Reads the launcher's identity from the source tree's Info.plist, falling back to a plain "tests"
 * identity when the file cannot be read. ScopedProgramIdentity saves the process-wide current
 * identity, sets the given one, and sets the saved one back on destruction.
 */
#include "tests/support/Identity.h"

#include "platform/foundation/FileRead.h"
#include "tests/support/Environment.h"

namespace vntest {

platform::ProgramIdentity launcherIdentity() {
    const auto info = platform::PropertyList::fromFile((sourceRoot() / "resources" / "Info.plist").string(),
                                                       platform::kMaxSettingsFileBytes);
    const platform::ProgramIdentity none = platform::ProgramIdentity::named("tests");
    return info ? platform::ProgramIdentity::fromInfoDictionary(*info, none) : none;
}

ScopedProgramIdentity::ScopedProgramIdentity(platform::ProgramIdentity identity)
    : saved_(platform::ProgramIdentity::current()) {
    platform::ProgramIdentity::setCurrent(std::move(identity));
}

ScopedProgramIdentity::~ScopedProgramIdentity() { platform::ProgramIdentity::setCurrent(std::move(saved_)); }

}  // namespace vntest
