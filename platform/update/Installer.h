#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/update/ArchiveUnpacker.h"

namespace platform::update {

// What to install where. Paths inside the prefix are relative to it.
struct InstallRequest {
    std::string archivePath;
    std::string prefix;
    // The folder of the program's Info.plist, whose version the new copy must carry.
    std::string bundleFolder;
    // The program's own data folder: everything in it is the program's. It holds the manifest.
    std::string dataFolder;
    // The feed's version of the update, and the version running now.
    std::string expectedVersion;
    std::string runningVersion;
    UnpackLimits limits;
};

// Installs an update archive into a prefix shared with other programs, whole or not at all.
//
// The archive is unpacked into a hidden staging folder inside the prefix (so every move stays on one
// file system) and checked there: the new copy's own Info.plist must name the feed's version, and
// that version must be newer than the running one. Only then does anything in the prefix change.
//
// What may be replaced is the program's own: the files listed in the manifest ("installed-files"
// in the data folder, written by the build's install and by every update) and everything in the data
// folder. A path of the archive that is not in the prefix is added; a folder of the archive that
// meets a folder holding files of other programs (bin, share) is entered, never replaced; anything
// else that exists and is not the program's refuses the whole update. Files of the old manifest
// that the new copy lacks are taken away.
//
// The switch is a series of renames of whole entries, each old entry moved aside into the staging
// folder before its new one takes its place, and the plan of them written there first. A failure
// puts every old entry back. A process killed half-way leaves its staging folder, and the next start
// (removeLeftovers) reads the plan and puts the old version back; so the prefix holds the old
// version or the new one, never a mixture. Runs on any thread; blocks while it works.
class Installer {
public:
    static constexpr const char* kManifestFileName = "installed-files";

    // True when the new version is in place; else false with the reason in *error, and the old
    // version as it was.
    static bool install(const InstallRequest& request, std::string* error,
                        const std::atomic<bool>* cancelled = nullptr);

    // Puts back what an install of an ended process left half-done in `prefix` and removes its
    // staging folder; a staging folder of a running process is left alone.
    static void removeLeftovers(const std::string& prefix);

    // The name of a private folder for this process: "<stem><pid>-XXXXXX", a mkdtemp pattern.
    static std::string privateFolderPattern(const std::string& stem);
    // Whether `name`, made from `stem` by privateFolderPattern, belongs to a process that has ended.
    // Such folders made before they carried a process number count as ended after an hour.
    static bool isLeftover(const std::string& folder, const std::string& stem);
    // The stem of the staging folders: ".<product folder>-update-".
    static std::string stagingStem();

    // What a test makes of the install's step `step` (each rename in the prefix is one): go on, stop
    // dead as a killed process would, or fail as a refused rename would.
    enum class TestStep { proceed, stop, fail };
    static void setStepHookForTesting(std::function<TestStep(int step)> hook);
};

}  // namespace platform::update
